#include "commands/spec_filename.hpp"

#include <string_view>

#include "cli/args.hpp"

namespace sorvo::commands {
namespace {

// Characters that would make the name a path, or that file systems and
// shells on other platforms refuse. NUL is among them: the C library would
// end the name there, dropping ".md" and naming another file.
bool replaced(char c) {
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case '\0':
      return true;
    default:
      return false;
  }
}

std::string withExtension(std::string_view base) {
  std::string name;
  name.reserve(base.size() + 3);
  for (const char c : base) name.push_back(replaced(c) ? '-' : c);
  name += ".md";
  return name;
}

}  // namespace

std::string specFilename(const records::Spec& spec) {
  const std::string_view title = cli::trimSpace(spec.Title);
  // The identifier comes from the service just like the title, so it gets the
  // same treatment: an identifier holding "../" must not lead elsewhere.
  return withExtension(title.empty() ? spec.ID : title);
}

}  // namespace sorvo::commands
