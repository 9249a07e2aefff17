/*
 * Finds the listing command by naming convention alone: the kind inside an argument usage must be
 * the name of a group that has a "list" leaf. The option overload builds such a usage and goes
 * through the same lookup, so both follow one set of rules.
 */
#include "docs/identifier_lists.hpp"

#include <string_view>

namespace sorvo::docs {

namespace {

// "spec" from "<spec-id>" or "[spec-id]"; empty for any other usage.
std::string_view identifierKind(std::string_view usage) {
  constexpr std::string_view kSuffix = "-id";
  if (usage.size() < 2) return {};
  const bool angled = usage.front() == '<' && usage.back() == '>';
  const bool optional = usage.front() == '[' && usage.back() == ']';
  if (!angled && !optional) return {};
  usage = usage.substr(1, usage.size() - 2);
  // "<spec-id>" is "spec-id" by now and yields "spec". The size check refuses "<-id>", which would
  // leave an empty kind.
  if (!usage.ends_with(kSuffix) || usage.size() == kSuffix.size()) return {};
  return usage.substr(0, usage.size() - kSuffix.size());
}

}  // namespace

std::vector<std::string> identifierList(const cli::Command& root, const std::string& argsUsage) {
  const std::string_view kind = identifierKind(argsUsage);
  if (kind.empty()) return {};
  const cli::Command* group = cli::findSubcommand(root, kind);
  // Only a group whose own name equals the kind counts, however the lookup matched it.
  if (group == nullptr || group->name != kind) return {};
  const cli::Command* list = cli::findSubcommand(*group, "list");
  // A list that takes arguments of its own would need them here too.
  if (list == nullptr || list->name != "list" || !list->action || !list->argsUsage.empty()) {
    return {};
  }
  return {group->name, list->name};
}

std::vector<std::string> identifierList(const cli::Command& root, const cli::Option& option) {
  if (option.kind == cli::OptionKind::Bool) return {};
  // An option named "project" becomes "<project-id>", which the other overload takes apart again.
  return identifierList(root, "<" + option.name + "-id>");
}

std::vector<std::string> passedOnOptions(const cli::Command& root) {
  std::vector<std::string> names;
  for (const cli::Option& option : root.options) {
    if (option.global && option.kind == cli::OptionKind::Text) names.push_back(option.name);
  }
  return names;
}

}  // namespace sorvo::docs
