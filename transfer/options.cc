#include "transfer/options.h"

#include <cstddef>
#include <string_view>

namespace vostrel {

namespace {

// One option: its name, whether a value follows it, and where it goes.
struct OptionRule {
  std::string_view name;
  bool takes_value;
  void (*set)(RunOptions& options, const std::string& value);
};

constexpr OptionRule kOptionRules[] = {
    {"--log", true, [](RunOptions& o, const std::string& value) { o.log_path = value; }},
    {"--dry-run", false, [](RunOptions& o, const std::string&) { o.dry_run = true; }},
    {"--check-crc", false, [](RunOptions& o, const std::string&) { o.check_crc = true; }},
};

const OptionRule* FindRule(std::string_view word) {
  for (const OptionRule& rule : kOptionRules)
    if (rule.name == word) return &rule;
  return nullptr;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& words) {
  ParsedOptions parsed;
  std::size_t at = 0;
  while (at < words.size() && words[at].starts_with("--")) {
    const std::string& word = words[at++];
    if (word == "--") break;
    const OptionRule* rule = FindRule(word);
    if (rule == nullptr) {
      parsed.usage_error = "unknown option " + word;
      return parsed;
    }
    std::string value;
    if (rule->takes_value) {
      if (at == words.size() || words[at].empty()) {
        parsed.usage_error = word + " needs a value";
        return parsed;
      }
      value = words[at++];
    }
    rule->set(parsed.options, value);
  }
  parsed.rest.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  return parsed;
}

}  // namespace vostrel
