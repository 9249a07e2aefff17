// The manual pages against the help screens of the built program: a page
// must show a command's synopsis and options exactly as --help does.
#include <gtest/gtest.h>

#include <map>

#include "staged.hpp"

namespace sorvo::docs::testing {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Help sections: the heading without its colon, then the lines without
// their three-space indent.
std::map<std::string, std::vector<std::string>> helpSections(const std::string& help) {
  std::map<std::string, std::vector<std::string>> sections;
  std::string heading;
  for (const std::string& line : outputLines(help)) {
    if (line.starts_with("   ")) {
      sections[heading].push_back(line.substr(3));
    } else {
      heading = line.substr(0, line.size() - 1);
    }
  }
  return sections;
}

// The two columns of an option section, split where the usage column starts.
Rows helpRows(const std::vector<std::string>& lines) {
  Rows rows;
  for (const std::string& line : lines) {
    const std::size_t gap = line.find("  ");
    const std::size_t usage = line.find_first_not_of(' ', gap);
    rows.emplace_back(line.substr(0, gap), line.substr(usage));
  }
  return rows;
}

std::string joinedText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.starts_with(".")) continue;
    if (!text.empty()) text += ' ';
    text += plainText(line);
  }
  return text;
}

std::string afterDash(const std::string& nameLine) {
  return nameLine.substr(nameLine.find(" - ") + 3);
}

struct DriftCase {
  std::vector<std::string> command;
  std::string page;
  std::vector<std::string> optionSections;  // as the help screen names them
};

TEST(ManPageDrift, SynopsisNameAndOptionsMatchTheHelpScreens) {
  const DriftCase cases[] = {
      {{}, "sorvo", {"GLOBAL OPTIONS"}},
      {{"spec"}, "sorvo-spec", {"OPTIONS"}},
      {{"spec", "list"}, "sorvo-spec-list", {"OPTIONS", "GLOBAL OPTIONS"}},
      {{"spec", "download"}, "sorvo-spec-download", {"OPTIONS", "GLOBAL OPTIONS"}},
      {{"request", "draft"}, "sorvo-request-draft", {"OPTIONS", "GLOBAL OPTIONS"}},
      {{"capture", "create"}, "sorvo-capture-create", {"OPTIONS", "GLOBAL OPTIONS"}},
      {{"auth", "login"}, "sorvo-auth-login", {"OPTIONS", "GLOBAL OPTIONS"}},
  };
  for (const DriftCase& c : cases) {
    SCOPED_TRACE(c.page);
    std::vector<std::string> args = c.command;
    args.push_back("--help");
    const support::ProcessResult run = runTool(sorvoBinary(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    auto help = helpSections(run.out);
    const std::string page = readFile(stagedPath("man/man1/" + c.page + ".1"));

    EXPECT_EQ(joinedText(sectionLines(page, "SYNOPSIS")), help["USAGE"].at(0));
    EXPECT_EQ(afterDash(joinedText(sectionLines(page, "NAME"))), afterDash(help["NAME"].at(0)));
    for (const std::string& section : c.optionSections) {
      ASSERT_FALSE(help[section].empty()) << section;
      EXPECT_EQ(items(sectionLines(page, section)), helpRows(help[section])) << section;
    }
  }
}

}  // namespace
}  // namespace sorvo::docs::testing
