/*
 * Locates the staged files and the built program through environment variables, runs tools in a
 * controlled environment, and turns roff source back into plain text for comparison. A page
 * typically goes from readFile() through sectionLines() to items(), which uses plainText() on tags
 * and bodies, while the output of runTool() is split by outputLines(). Problems found here are
 * mostly recorded as non-fatal test failures, after which an empty or partial value is returned,
 * so callers carry on and may report follow-up failures.
 */
#include "staged.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "text/utf8.hpp"

namespace sorvo::docs::testing {

namespace {

// An unset variable fails the test but yields "", so stagedPath("zsh") would then be "/zsh".
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  EXPECT_NE(value, nullptr) << name << " is not set";
  return value != nullptr ? value : "";
}

// Inner blank lines are kept, but a final newline adds no extra line: "a\n\nb\n" gives "a", "",
// "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string stagingDir() { return variable("SORVO_DOCS_STAGING"); }

std::string stagedPath(std::string_view relative) {
  return stagingDir() + "/" + std::string(relative);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sorvoBinary() { return variable("SORVO_BINARY"); }

support::ProcessResult runTool(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env,
                               const std::string& cwd) {
  auto home = support::TempDir::create("sorvo-docs-home-");
  EXPECT_TRUE(home.ok());
  // Without a home directory the tool is not run, and the caller gets a default result.
  if (!home.ok()) return {};
  support::ProcessOptions options{
      .program = program,
      .args = args,
      .env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home->path()}, {"LANG", "C.UTF-8"}},
      .cwd = cwd,
  };
  // Applied after the defaults, so a caller's PATH replaces the one above; for a repeated name the
  // last value wins.
  for (const auto& [name, value] : env) options.env[name] = value;
  return support::runProgram(options);
}

// Reads left to right, copying ordinary characters and replacing escapes: `\fB\-\-json\fR` becomes
// "--json". Font changes map to nothing.
std::string plainText(std::string_view roff) {
  static const std::pair<std::string_view, std::string_view> kEscapes[] = {
      {"\\fB", ""},  {"\\fI", ""}, {"\\fR", ""},   {"\\fP", ""},   {"\\-", "-"},
      {"\\e", "\\"}, {"\\&", ""},  {"\\(aq", "'"}, {"\\(ga", "`"}, {"\\(bu", "\xE2\x80\xA2"},
  };
  std::string out;
  while (!roff.empty()) {
    if (roff.front() != '\\') {
      out += roff.front();
      roff.remove_prefix(1);
      continue;
    }
    bool known = false;
    for (const auto& [escape, text] : kEscapes) {
      if (roff.starts_with(escape)) {
        out += text;
        roff.remove_prefix(escape.size());
        known = true;
        break;
      }
    }
    if (known) continue;
    // For `\[u00E9]`, `end` is 7, so the four characters from index 3, "00E9", are read as
    // hexadecimal and appended as é.
    if (roff.starts_with("\\[u") && roff.find(']') != std::string_view::npos) {
      const std::size_t end = roff.find(']');
      text::appendUtf8(out, static_cast<char32_t>(
                                std::stoul(std::string(roff.substr(3, end - 3)), nullptr, 16)));
      roff.remove_prefix(end + 1);
      continue;
    }
    // An unlisted escape fails the test instead of slipping through. Dropping the backslash
    // afterwards keeps the loop moving.
    ADD_FAILURE() << "unexpected escape in: " << roff;
    out += roff.front();
    roff.remove_prefix(1);
  }
  return out;
}

// The heading must equal the rest of the .SH line exactly. Reading stops at the next .SH, and an
// absent heading gives an empty list.
std::vector<std::string> sectionLines(const std::string& page, std::string_view heading) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : splitLines(page)) {
    if (line.starts_with(".SH ")) {
      if (inside) break;
      inside = line.substr(4) == heading;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> items(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A .TP on the last line has no tag line after it and is skipped.
    if (lines[i] != ".TP" || i + 1 >= lines.size()) continue;
    std::string body;
    std::size_t j = i + 2;
    for (; j < lines.size() && !lines[j].starts_with("."); ++j) {
      if (!body.empty()) body += ' ';
      body += plainText(lines[j]);
    }
    found.emplace_back(plainText(lines[i + 1]), body);
    // `j` stands on the line that ended the body. Stepping back one lets ++i land on it, so a .TP
    // there starts the next item: with .TP at 0 and 4, `i` becomes 3, then 4.
    i = j - 1;
  }
  return found;
}

std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : splitLines(text)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Built on first use and kept for the rest of the program; callers with extra cases copy the list.
const std::vector<CompletionCase>& sharedCompletionCases() {
  static const std::vector<CompletionCase> kCases{
      {"sorvo sp", {"spec"}},
      {"sorvo spec ", {"list", "info", "view", "download", "lock", "help", "h"}},
      {"sorvo spec list --", {"--help", "--json", "--quiet", "--project", "--api-base"}},
      {"sorvo --project ", {}},
      {"sorvo --project prj sp", {"spec"}},
      // A global option after a group's name is the group's to read.
      {"sorvo spec --json l", {"list", "lock"}},
      {"sorvo spec download x -o ", {"notes.md"}},
      {"sorvo help ", {"auth", "workspace", "project", "spec", "request", "capture", "source"}},
  };
  return kCases;
}

errors::Result<support::TempDir> workDirectory(const std::string& prefix) {
  auto dir = support::TempDir::create(prefix);
  // The stream closes at once, so notes.md exists before a shell lists the directory.
  if (dir.ok()) std::ofstream(dir->path() + "/notes.md") << "x";
  return dir;
}

}  // namespace sorvo::docs::testing
