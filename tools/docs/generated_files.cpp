/*
 * Pairs each output path with its finished text and leaves the writing to the caller. Every page
 * and completion comes from the same root, apart from the sandbox page, which is made from that
 * program's usage text.
 */
#include "docs/generated_files.hpp"

#include "docs/bash_completion.hpp"
#include "docs/command_paths.hpp"
#include "docs/fish_completion.hpp"
#include "docs/sandbox_page.hpp"
#include "docs/zsh_completion.hpp"
#include "sandbox/options.hpp"

namespace sorvo::docs {

std::vector<GeneratedFile> generatedFiles(const cli::Command& root, const PageInfo& info) {
  std::vector<GeneratedFile> files;
  for (const cli::Path& path : documentedPaths(root)) {
    // The file is named after the page, so the path for spec list gives
    // "man/man1/sorvo-spec-list.1".
    files.push_back(
        {std::string(kManDirectory) + "/" + pageName(path) + ".1", manPage(path, info)});
  }
  // The sandbox program ships beside sorvo and gets its page from its help.
  files.push_back(
      {std::string(kManDirectory) + "/sorvo-sandbox.1", sandboxPage(sandbox::kUsage, info)});
  files.push_back({kBashCompletionPath, bashCompletion(root)});
  files.push_back({kZshCompletionPath, zshCompletion(root)});
  files.push_back({kFishCompletionPath, fishCompletion(root)});
  return files;
}

}  // namespace sorvo::docs
