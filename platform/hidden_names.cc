/*
 * Builds the hidden names files carry for a while, and the visible name of a recovered one.
 * Temporary and aside names share a prefix and differ in suffix; an aside name also carries the
 * original name, which NameSetAside reads back.
 */
#include "platform/hidden_names.h"

#include <random>

namespace vostrel {

namespace {

constexpr std::string_view kRandomAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kAsideSuffix = ".aside";

bool IsRandomText(std::string_view text) {
  for (char c : text)
    if (kRandomAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace

// The generator is seeded once per thread, so threads share no state and need no lock.
std::string RandomNameText() {
  thread_local std::mt19937_64 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, kRandomAlphabet.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < kHiddenRandomLength; ++i) text += kRandomAlphabet[pick(random)];
  return text;
}

std::string TempName(std::string_view random) {
  std::string name(kTempPrefix);
  name.append(random).append(kTempSuffix);
  return name;
}

std::string AsideName(std::string_view name, std::string_view random) {
  std::string aside(kTempPrefix);
  aside.append(random).append(".").append(name).append(kAsideSuffix);
  return aside;
}

std::optional<std::string> NameSetAside(std::string_view aside) {
  if (!aside.starts_with(kTempPrefix) || !aside.ends_with(kAsideSuffix)) return std::nullopt;
  aside.remove_prefix(kTempPrefix.size());
  aside.remove_suffix(kAsideSuffix.size());
  // Splitting at the fixed length, not at a dot, lets the name itself hold dots; the + 2 demands
  // the separator and at least one character of name.
  if (aside.size() < kHiddenRandomLength + 2 || aside[kHiddenRandomLength] != '.' ||
      !IsRandomText(aside.substr(0, kHiddenRandomLength)))
    return std::nullopt;
  return std::string(aside.substr(kHiddenRandomLength + 1));
}

std::string RecoveredName(std::string_view name, int attempt) {
  std::string recovered(name);
  recovered += ".recovered";
  // For "a.tic", attempt 1 gives "a.tic.recovered", attempt 2 "a.tic.recovered-2".
  if (attempt > 1) recovered += "-" + std::to_string(attempt);
  return recovered;
}

}  // namespace vostrel
