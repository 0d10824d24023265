/*
 * Pins the exact wording of the note about tickets left waiting: a count of 1 takes the singular
 * noun and verb, 2 and 1500 the plural, and the count is printed without separators.
 */
#include "transfer/driver.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

TEST(TicketsWaitNoteTest, SaysOneTicketAndManyTicketsInGoodEnglish) {
  const struct {
    std::size_t count;
    const char* note;
  } cases[] = {
      {1, "1 more ticket waits in C:\\IN for the next run (a run moves at most 1000 pairs)"},
      {2, "2 more tickets wait in C:\\IN for the next run (a run moves at most 1000 pairs)"},
      {1500, "1500 more tickets wait in C:\\IN for the next run (a run moves at most 1000 pairs)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(TicketsWaitNote(c.count, "C:\\IN"), c.note);
  }
}

}  // namespace
}  // namespace vostrel
