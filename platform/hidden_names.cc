#include "platform/hidden_names.h"

namespace vostrel {

namespace {

constexpr std::string_view kAsideSuffix = ".aside";

bool IsRandomText(std::string_view text) {
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::string AsideName(std::string_view name, std::string_view random) {
  std::string aside(kTempPrefix);
  aside.append(random).append(".").append(name).append(kAsideSuffix);
  return aside;
}

std::optional<std::string> NameSetAside(std::string_view aside) {
  if (!aside.starts_with(kTempPrefix) || !aside.ends_with(kAsideSuffix)) return std::nullopt;
  aside.remove_prefix(kTempPrefix.size());
  aside.remove_suffix(kAsideSuffix.size());
  if (aside.size() < kAsideRandomLength + 2 || aside[kAsideRandomLength] != '.' ||
      !IsRandomText(aside.substr(0, kAsideRandomLength)))
    return std::nullopt;
  return std::string(aside.substr(kAsideRandomLength + 1));
}

std::string RecoveredName(std::string_view name, int attempt) {
  std::string recovered(name);
  recovered += ".recovered";
  if (attempt > 1) recovered += "-" + std::to_string(attempt);
  return recovered;
}

}  // namespace vostrel
