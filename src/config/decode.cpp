#include "config/decode.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "text/fold.hpp"
#include "text/quote.hpp"

namespace sorvo::config {
namespace {

// The key path serves for sorting; the text is the finished line, so decodeConfig has only to join
// the lines.
struct Problem {
  std::string key;
  std::string text;
};

// The exact key wins; otherwise the first key, in sorted order, equal to it
// without regard to case (by the rule the service's JSON keys follow too).
const toml::node* lookup(const toml::table& table, std::string_view name) {
  if (const toml::node* exact = table.get(name)) return exact;
  for (auto&& [key, node] : table) {
    if (text::equalFold(key.str(), name)) return &node;
  }
  return nullptr;
}

void decodeText(const toml::table& table, std::string_view name, const std::string& keyPath,
                std::string& out, std::vector<Problem>& problems) {
  const toml::node* node = lookup(table, name);
  if (node == nullptr) return;
  if (auto s = node->as_string()) {
    out = s->get();
  } else if (auto i = node->as_integer()) {
    out = std::to_string(i->get());
  } else if (auto f = node->as_floating_point()) {
    out = plainFloat(f->get());
  } else if (auto b = node->as_boolean()) {
    out = b->get() ? "1" : "0";
  } else {
    problems.push_back({keyPath, "'" + keyPath +
                                     "' expected type 'string', got unconvertible type '" +
                                     typeName(*node) + "'"});
  }
}

void decodeContext(const toml::table& root, Context& ctx, std::vector<Problem>& problems) {
  const toml::node* node = lookup(root, "context");
  if (node == nullptr) return;
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    problems.push_back(
        {"context", "'context' expected a map or struct, got " + text::quote(typeName(*node))});
    // Without a table there are no identifiers to read, so both keep their earlier values and one
    // problem stands for the whole table.
    return;
  }
  decodeText(*table, "project_id", "context.project_id", ctx.ProjectID, problems);
  decodeText(*table, "workspace_id", "context.workspace_id", ctx.WorkspaceID, problems);
}

}  // namespace

std::string plainFloat(double value) {
  char buf[512];  // room for the longest fixed form of any double
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  // to_chars writes no terminator, so the end comes from res.ptr; 3.0 gives "3".
  return std::string(buf, res.ptr);
}

const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::array:
      return "array";
    case toml::node_type::table:
      return "table";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "none";
}

errors::Status decodeConfig(const toml::table& tree, Config& cfg) {
  std::vector<Problem> problems;
  decodeText(tree, "api_base", "api_base", cfg.APIBase, problems);
  decodeContext(tree, cfg.Context, problems);
  if (problems.empty()) return {};
  // Sorting by key path keeps the message independent of the order of the decode calls above.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.key < b.key; });
  std::string text = "decoding failed due to the following error(s):\n\n";
  for (size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += '\n';
    text += problems[i].text;
  }
  return errors::message(std::move(text));
}

}  // namespace sorvo::config
