// Everything the generator writes, as paths below the staging directory
// (which mirrors the installed share/ directory) with their contents.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "docs/man_page.hpp"

namespace sorvo::docs {

struct GeneratedFile {
  std::string path;  // relative: "man/man1/sorvo-spec-list.1"
  std::string content;
};

inline constexpr const char* kManDirectory = "man/man1";
inline constexpr const char* kBashCompletionPath = "bash-completion/completions/sorvo";
inline constexpr const char* kZshCompletionPath = "zsh/vendor-completions/_sorvo";
inline constexpr const char* kFishCompletionPath = "fish/vendor_completions.d/sorvo.fish";

// The manual pages in tree order (sorvo.1 first) and sorvo-sandbox.1, then
// the bash, zsh and fish completions.
std::vector<GeneratedFile> generatedFiles(const cli::Command& root, const PageInfo& info);

}  // namespace sorvo::docs
