#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vostrel {

// The file a run appends its log to, shared with every other run that logs
// there: opened for appending only (created when absent), so each line is
// written whole, in one write, at the file's end as it is then, and lines
// of runs that overlap never mix within a line.
class LogFile {
 public:
  virtual ~LogFile() = default;
  // Appends `line` and its line end in one write; a failure raises the
  // numbered error.
  virtual void Append(std::string_view line) = 0;
};

// Opens `path`, as the host names it, for appending; a failure raises the
// numbered error (76 for a directory that is not there).
std::unique_ptr<LogFile> OpenLogFile(const std::string& path);

// What a log line begins with, as FidoNet logs have it: the level mark, the
// local date and time ("25 Dec 12:02:19"), and the process's id in brackets.
std::string LogLinePrefix(char mark);

}  // namespace vostrel
