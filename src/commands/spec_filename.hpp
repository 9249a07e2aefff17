// The name under which `spec download` saves a spec when the user names no
// file.
#pragma once

#include <string>

#include "records/records.hpp"

namespace sorvo::commands {

// The spec's title without surrounding white space, each of / \ : * ? " < > |
// and NUL replaced by "-", then ".md"; the identifier (with the same
// replacements) when the title is blank. The result is always a plain file
// name in the current directory: it holds no separator and is never "." or
// "..".
std::string specFilename(const records::Spec& spec);

}  // namespace sorvo::commands
