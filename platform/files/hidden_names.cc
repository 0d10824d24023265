/*
 * Makes hidden file names and recognises them again. The text of an aside name is computed from
 * the file's identity and the attempt number, so it can be worked out anew later. NameSetAside
 * checks only the shape of a name and returns the original; IsAsideOf also compares the text with
 * that of each possible attempt.
 */
#include "platform/files/hidden_names.h"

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

std::string RandomNameText() {
  // One generator per thread, so calls need no lock.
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
  // What is left needs at least 12 + 2 characters: the text, the dot and one character of the
  // name. The size is tested first, which keeps the index in range. "abcdefghijkl.X.TIC" yields
  // "X.TIC".
  if (aside.size() < kHiddenRandomLength + 2 || aside[kHiddenRandomLength] != '.' ||
      !IsRandomText(aside.substr(0, kHiddenRandomLength)))
    return std::nullopt;
  return std::string(aside.substr(kHiddenRandomLength + 1));
}

namespace {

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

// The result must stay the same from run to run. A change to the constants, the order of mixing or
// the alphabet would make names left by an earlier run unknown to IsAsideOf.
std::string AsideText(const FileId& id, int attempt) {
  uint64_t mixed = Mix(Mix(Mix(Mix(id.volume) ^ id.high) ^ id.low) ^ static_cast<uint64_t>(attempt));
  std::string text;
  // Writes the number in base 36, lowest digit first; twelve such digits fit in 64 bits.
  for (std::size_t i = 0; i < kHiddenRandomLength; ++i, mixed /= kRandomAlphabet.size())
    text += kRandomAlphabet[mixed % kRandomAlphabet.size()];
  return text;
}

bool IsAsideOf(std::string_view aside, const FileId& id) {
  if (!NameSetAside(aside)) return false;
  const std::string_view text = aside.substr(kTempPrefix.size(), kHiddenRandomLength);
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt)
    if (AsideText(id, attempt) == text) return true;
  return false;
}

std::string RecoveredName(std::string_view name, int attempt) {
  std::string recovered(name);
  recovered += ".recovered";
  if (attempt > 1) recovered += "-" + std::to_string(attempt);
  return recovered;
}

}  // namespace vostrel
