// Reading the arguments of one command: options, their values and the
// positional arguments.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/parsed.hpp"
#include "errors/result.hpp"

namespace sorvo::cli {

struct ReadResult {
  std::vector<std::string> positional;
  Values values;
};

// Reads the arguments that follow a command's name, left to right.
// `options` are the options accepted there (own and inherited global ones);
// option reading stops at the first word for which `namesSubcommand` is true,
// and that word and everything after it become positional arguments.
// Fails with the usage message ("flag provided but not defined: -x", ...).
errors::Result<ReadResult> readArgs(const std::vector<std::string>& args,
                                    const std::vector<const Option*>& options,
                                    const std::function<bool(std::string_view)>& namesSubcommand);

// `s` without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

}  // namespace sorvo::cli
