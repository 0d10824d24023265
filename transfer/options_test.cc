/*
 * Runs ParseOptions over a table of word lists and compares the usage error, the options and the
 * remaining words with what each row expects.
 */
#include "transfer/options.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

TEST(OptionsTest, TakesTheOptionsInFrontOfTheDirectories) {
  // In the row with "--log", "--x", the value is consumed together with its option, so "--x" is
  // never looked up as an option itself.
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string log;
    bool dry_run, check_crc;
    std::vector<std::string> rest;
    std::string error;
  } cases[] = {
      {"none: the plain move", {"in", "out"}, "", false, false, {"in", "out"}, ""},
      {"all three", {"--dry-run", "--log", "v.log", "--check-crc", "in", "out"}, "v.log", true, true,
       {"in", "out"}, ""},
      {"the log's file may look like an option", {"--log", "--x", "in", "out"}, "--x", false, false,
       {"in", "out"}, ""},
      {"options only in front", {"in", "--dry-run", "out"}, "", false, false, {"in", "--dry-run", "out"}, ""},
      {"-- ends the options", {"--", "--in", "out"}, "", false, false, {"--in", "out"}, ""},
      {"an unknown option", {"--dryrun", "in", "out"}, "", false, false, {}, "unknown option --dryrun"},
      {"--log without its file", {"--log"}, "", false, false, {}, "--log needs a value"},
  };
  for (const auto& c : cases) {
    // Puts the row's name into a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.name);
    ParsedOptions parsed = ParseOptions(c.words);
    EXPECT_EQ(parsed.usage_error, c.error);
    // For a row that expects an error only the message is compared; its other columns are fillers.
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.options.log_path, c.log);
    EXPECT_EQ(parsed.options.dry_run, c.dry_run);
    EXPECT_EQ(parsed.options.check_crc, c.check_crc);
    EXPECT_EQ(parsed.rest, c.rest);
  }
}

}  // namespace
}  // namespace vostrel
