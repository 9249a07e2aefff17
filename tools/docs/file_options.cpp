#include "docs/file_options.hpp"

#include <array>
#include <string_view>

namespace sorvo::docs {

// By long name: every command that has one of these options reads or writes
// the file it names. A new option that takes a path belongs here.
constexpr std::array<std::string_view, 2> kFileOptionNames{"output", "file"};

bool takesFileName(const cli::Option& option) {
  if (option.kind == cli::OptionKind::Bool) return false;
  for (const std::string_view name : kFileOptionNames) {
    if (option.name == name) return true;
  }
  return false;
}

}  // namespace sorvo::docs
