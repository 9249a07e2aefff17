// What an action receives: its positional arguments and the option values.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvo::cli {

// Option values by long name; an option that was given has an entry.
struct Values {
  std::map<std::string, bool, std::less<>> flags;
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, std::vector<std::string>, std::less<>> lists;

  bool isSet(std::string_view name) const;
  // Lays `later` over these values: flags and texts are replaced, lists
  // appended.
  void merge(const Values& later);
};

class Parsed {
 public:
  Parsed() = default;
  Parsed(std::vector<std::string> args, Values values);

  const std::vector<std::string>& args() const { return m_args; }
  std::size_t count() const { return m_args.size(); }
  // The first positional argument, or the empty text when there is none.
  std::string first() const;

  // A text option's value; empty when not given.
  std::string text(std::string_view name) const;
  // A repeatable option's values in order; empty when not given.
  const std::vector<std::string>& list(std::string_view name) const;
  // Whether a boolean option is set.
  bool flag(std::string_view name) const;
  // Whether the option was given at all (even with an empty value).
  bool isSet(std::string_view name) const { return m_values.isSet(name); }

 private:
  std::vector<std::string> m_args;
  Values m_values;
};

}  // namespace sorvo::cli
