#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vostrel {

// What the words in front of FROMDIR and TODIR ask of a run. Without any,
// a run is the plain move.
struct RunOptions {
  std::string log_path;    // --log FILE: "" for no log
  bool dry_run = false;    // --dry-run: say what a run would do, change nothing
  bool check_crc = false;  // --check-crc: a data file must match its ticket's Crc line
  // --wait SECONDS: how long to wait for another run that holds the
  // directories; by default for as long as it takes.
  std::chrono::milliseconds wait_limit = std::chrono::milliseconds::max();
};

// The options taken off the front of the program's words, and the words
// left for the command line (FROMDIR, TODIR, ...).
struct ParsedOptions {
  RunOptions options;
  std::vector<std::string> rest;
  // Why the words are no command line ("unknown option --x"), "" when they are.
  std::string usage_error;
};

// Takes the options from the front of `words`: each word that begins with
// "--" up to the first that does not, or up to "--", which ends them (so a
// directory called "--x" can still be named). A word after `--log` is its
// file, whatever it looks like; an option's value may also follow it after
// "=" (--wait=5). An option that is not one of ours, an option without its
// value, or a value it cannot take is a usage error.
ParsedOptions ParseOptions(const std::vector<std::string>& words);

}  // namespace vostrel
