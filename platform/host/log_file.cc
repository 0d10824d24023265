/*
 * Builds the text that starts a log line from the local time and the process id, ending in a space
 * so the message can follow directly.
 */
#include "platform/host/log_file.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/host/process.h"

namespace vostrel {

std::string LogLinePrefix(char mark) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm local = LocalTime(now);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char prefix[64];
  // tm_mon counts from 0, so 11 picks "Dec"; mark '+' and process 4711 give "+ 25 Dec 12:02:19
  // [4711] ".
  std::snprintf(prefix, sizeof prefix, "%c %02d %s %02d:%02d:%02d [%lu] ", mark, local.tm_mday,
                kMonths[local.tm_mon % 12], local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<unsigned long>(CurrentProcessId()));
  return prefix;
}

}  // namespace vostrel
