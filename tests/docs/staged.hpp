// What the tests of the generated files share: where the staging tree and
// the program are, running tools with a private HOME, and reading the
// man(7) source back the way roff prints it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/result.hpp"
#include "support/process.hpp"
#include "support/secret_process.hpp"

namespace sorvo::docs::testing {

// The staging tree (SORVO_DOCS_STAGING) and a file below it.
std::string stagingDir();
std::string stagedPath(std::string_view relative);
std::string readFile(const std::string& path);

// The built sorvo (SORVO_BINARY).
std::string sorvoBinary();

// Runs `program` with a clean environment: PATH, HOME set to a fresh empty
// directory, LANG=C.UTF-8, plus `env`.
support::ProcessResult runTool(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env = {},
                               const std::string& cwd = "");

// The text that roff prints for the content of one source line: font
// changes dropped, character escapes resolved. An escape the generator
// never writes fails the current test.
std::string plainText(std::string_view roff);

// The source lines of a page's section (after ".SH <heading>", up to the
// next ".SH").
std::vector<std::string> sectionLines(const std::string& page, std::string_view heading);

// The .TP items among `lines` as (tag, body) in plain text; the body's lines
// are joined by blanks.
std::vector<std::pair<std::string, std::string>> items(const std::vector<std::string>& lines);

// Lines printed by an external program, without empty ones.
std::vector<std::string> outputLines(const std::string& text);

// A command line to complete and the candidates a shell must offer for it.
struct CompletionCase {
  std::string line;
  std::vector<std::string> expected;
};

// The lines that the zsh and fish completions answer alike, run in a
// directory from workDirectory().
const std::vector<CompletionCase>& sharedCompletionCases();

// A fresh directory holding one file, notes.md, for file names to complete.
errors::Result<support::TempDir> workDirectory(const std::string& prefix);

}  // namespace sorvo::docs::testing
