// The text of the run's record of moves: what is written comes back, a last
// line that a kill cut short is no pair, and anything else spoilt is no
// record at all.
#include <gtest/gtest.h>

#include "platform/files/moves_record.h"

namespace vostrel {
namespace {

NotedMove Sample(bool copied) {
  NotedMove m;
  m.copied = copied;
  m.ticket = "a b%\r\n\x01\xff.tic";  // names of any bytes but '/' and NUL
  m.ticket_aside = ".vostrel-aaaaaaaaaaaa." + m.ticket + ".aside";
  m.ticket_file = {{7, 0, 42}, 120, 1600000000, 999999999};
  m.data = "A.ZIP";
  m.data_aside = ".vostrel-bbbbbbbbbbbb.A.ZIP.aside";
  m.data_file = {{7, 3, 43}, 1 << 20, 1600000001, 0};
  m.to_ticket = m.ticket;
  m.to_data = "a.zip";
  m.data_there = copied ? NotedFile{{8, 0, 44}, 1 << 20, 1600000001, 0} : m.data_file;
  if (copied) m.ticket_temp = ".vostrel-cccccccccccc.tmp";
  return m;
}

std::string Text(const std::vector<NotedMove>& moves) {
  std::string text = FormatMovesHeading({"/srv/in", {7, 0, 2}}, {"out dir", {8, 0, 3}});
  for (const NotedMove& m : moves) text += FormatNotedMove(m);
  return text;
}

TEST(MovesRecord, WhatIsWrittenIsReadBackAndALineCutShortIsNoPair) {
  const std::string text = Text({Sample(false), Sample(true)});
  std::optional<MovesRecord> record = ParseMovesRecord(text);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->from.path, "/srv/in");
  EXPECT_EQ(record->to.path, "out dir");
  EXPECT_EQ(record->to.id, (FileId{8, 0, 3}));
  EXPECT_EQ(record->moves, (std::vector<NotedMove>{Sample(false), Sample(true)}));
  // A kill during the last pair's write: the pairs before it stand.
  for (std::size_t cut = text.size() - 1; cut > text.size() - FormatNotedMove(Sample(true)).size(); --cut) {
    std::optional<MovesRecord> first = ParseMovesRecord(text.substr(0, cut));
    ASSERT_TRUE(first) << cut;
    EXPECT_EQ(first->moves, std::vector<NotedMove>{Sample(false)}) << cut;
  }
  EXPECT_TRUE(ParseMovesRecord(Text({}))) << "a heading alone: no pair noted yet";
}

TEST(MovesRecord, ASpoiltLineOrHeadingIsNoRecord) {
  const std::string good = Text({Sample(false), Sample(true)});
  const std::string line = FormatNotedMove(Sample(false));
  struct Case {
    const char* what;
    std::string text;
  };
  NotedMove with_slash = Sample(false);
  with_slash.data = "../A.ZIP";
  NotedMove dot = Sample(false);
  dot.to_ticket = "..";
  NotedMove temp_by_link = Sample(false);
  temp_by_link.ticket_temp = ".vostrel-cccccccccccc.tmp";
  const Case cases[] = {
      {"no heading", good.substr(good.find('\n') + 1)},
      {"another version", "vostrel moves 2" + good.substr(good.find(' ', 14))},
      {"a name with a slash", Text({with_slash})},
      {"a name that is a directory's", Text({dot})},
      {"a temporary copy for a move by second names", Text({temp_by_link})},
      {"a line of other words", Text({}) + "move link x\n" + line},
      {"a line garbled in the middle", Text({Sample(false)}) + "rename\n" + line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParseMovesRecord(c.text));
  }
}

}  // namespace
}  // namespace vostrel
