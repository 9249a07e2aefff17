/*
 * Stores option values in three maps keyed by long name, for booleans, texts and lists, and
 * answers lookups on them. A missing name reads as false or empty, so only isSet can tell an
 * option that was not given from one given as false or with an empty value.
 */
#include "cli/parsed.hpp"

namespace sorvo::cli {

bool Values::isSet(std::string_view name) const {
  return flags.find(name) != flags.end() || texts.find(name) != texts.end() ||
         lists.find(name) != lists.end();
}

void Values::merge(const Values& later) {
  for (const auto& [name, value] : later.flags) flags[name] = value;
  for (const auto& [name, value] : later.texts) texts[name] = value;
  for (const auto& [name, values] : later.lists) {
    // Indexing creates the list on first use; values a, b merged with a later c become a, b, c.
    auto& list = lists[name];
    list.insert(list.end(), values.begin(), values.end());
  }
}

Parsed::Parsed(std::vector<std::string> args, Values values)
    : m_args(std::move(args)), m_values(std::move(values)) {}

std::string Parsed::first() const { return m_args.empty() ? std::string() : m_args.front(); }

std::string Parsed::text(std::string_view name) const {
  auto it = m_values.texts.find(name);
  return it == m_values.texts.end() ? std::string() : it->second;
}

const std::vector<std::string>& Parsed::list(std::string_view name) const {
  // Static because the function returns a reference, which must stay valid after the call.
  static const std::vector<std::string> kEmpty;
  auto it = m_values.lists.find(name);
  return it == m_values.lists.end() ? kEmpty : it->second;
}

bool Parsed::flag(std::string_view name) const {
  auto it = m_values.flags.find(name);
  return it != m_values.flags.end() && it->second;
}

}  // namespace sorvo::cli
