/*
 * Parses the words in front of the directories with a table: ParseOptions looks each word up,
 * settles its value, and hands that to the rule's `set`, whose non-empty answer becomes the usage
 * error. An error returns at once, leaving `rest` empty but keeping the options already set.
 */
#include "transfer/options.h"

#include <cstddef>
#include <string_view>

#include "transfer/wait_option.h"

namespace vostrel {

namespace {

// One option: its name, whether a value follows it, what is said when the
// value is missing, and where it goes (answering why a value will not do, or
// "").
struct OptionRule {
  std::string_view name;
  bool takes_value;
  std::string_view missing;
  std::string (*set)(RunOptions& options, const std::string& value);
};

constexpr OptionRule kOptionRules[] = {
    {"--log", true, "--log needs a value",
     [](RunOptions& o, const std::string& value) {
       o.log_path = value;
       return std::string(value.empty() ? "--log needs a value" : "");
     }},
    {"--dry-run", false, "",
     [](RunOptions& o, const std::string&) {
       o.dry_run = true;
       return std::string();
     }},
    {"--check-crc", false, "",
     [](RunOptions& o, const std::string&) {
       o.check_crc = true;
       return std::string();
     }},
    {"--wait", true, "--wait needs a number of seconds",
     [](RunOptions& o, const std::string& value) { return ReadWaitSeconds(value, o.wait_limit); }},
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
    const std::size_t equals = word.find('=');
    // Without "=", `equals` is npos and substr keeps the whole word; "--wait=5" is looked up as
    // "--wait".
    const OptionRule* rule = FindRule(std::string_view(word).substr(0, equals));
    // A flag given a value, such as "--dry-run=1", is also reported as unknown, with the whole
    // word in the message.
    if (rule == nullptr || (equals != std::string::npos && !rule->takes_value)) {
      parsed.usage_error = "unknown option " + word;
      return parsed;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (rule->takes_value) {
      // The end is tested first, so words[at] is never read past the list. An empty next word
      // counts as missing; "--log=" skips this test, so its setter refuses "" itself.
      if (at == words.size() || words[at].empty()) {
        parsed.usage_error = std::string(rule->missing);
        return parsed;
      }
      value = words[at++];
    }
    if (std::string refused = rule->set(parsed.options, value); !refused.empty()) {
      parsed.usage_error = std::move(refused);
      return parsed;
    }
  }
  // `at` is already past a closing "--", so that word is not in `rest`.
  parsed.rest.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  return parsed;
}

}  // namespace vostrel
