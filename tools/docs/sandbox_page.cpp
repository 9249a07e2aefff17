/*
 * Reads the sandbox's help text line by line into a synopsis, description lines and option lines,
 * then prints them as a manual page with some fixed text around them. Empty lines are the only
 * separators between the parts, so the layout of the help text decides where each line ends up.
 */
#include "docs/sandbox_page.hpp"

#include <vector>

#include "cli/args.hpp"
#include "docs/roff.hpp"

namespace sorvo::docs {
namespace {

// "  --port N            port to listen on": names column and text, split
// at the first run of two spaces after the names.
std::string optionItem(std::string_view line) {
  // Without the trim, the indentation itself would be found as the gap.
  line = cli::trimSpace(line);
  const std::size_t gap = line.find("  ");
  const std::string_view names = line.substr(0, gap);
  // substr(npos) would throw, so a line without a gap gets an empty text.
  const std::string_view text =
      gap == std::string_view::npos ? "" : cli::trimSpace(line.substr(gap));
  std::string out = ".TP\n";
  // "--port N" is split into a bold "--port" and an italic "N".
  const std::size_t space = names.find(' ');
  out += roff::bold(names.substr(0, space));
  if (space != std::string_view::npos) out += " " + roff::italic(names.substr(space + 1));
  out += "\n" + roff::line(roff::literal(text));
  return out;
}

}  // namespace

std::string sandboxPage(std::string_view usage, const PageInfo& info) {
  const std::vector<std::string_view> all = roff::splitLines(usage);
  std::string synopsis;
  std::vector<std::string_view> description;
  std::vector<std::string_view> options;
  std::size_t part = 0;  // 0: usage line, 1: description, 2: options
  for (const std::string_view line : all) {
    if (line.empty()) {
      // The empty line after the usage line moves on to the description, and the one after the
      // description to the options. Extra empty lines before the description change nothing, and
      // values above 2 still mean options.
      if (!description.empty() || part == 0) ++part;
      continue;
    }
    if (part == 0 && line.starts_with("usage: ")) {
      synopsis = std::string(line.substr(7));
    } else if (part <= 1) {
      description.push_back(line);
      part = 1;
    } else {
      options.push_back(line);
    }
  }

  // The version is quoted because .TH splits its arguments at spaces; the date is not, so it must
  // not contain any.
  std::string page = ".TH SORVO\\-SANDBOX 1 " + info.date + " \"sorvo " + info.version +
                     "\" \"User Commands\"\n.nh\n.ad l\n";
  page += ".SH NAME\nsorvo\\-sandbox \\- a local stand\\-in for the Sorvo service\n";
  const std::size_t space = synopsis.find(' ');
  page += ".SH SYNOPSIS\n" + roff::bold(synopsis.substr(0, space));
  // Without a space the whole synopsis is already in bold, and npos + 1 would wrap to 0 and print
  // it twice.
  if (space != std::string::npos) page += " " + roff::literal(synopsis.substr(space + 1));
  page += "\n.SH DESCRIPTION\n";
  for (const std::string_view line : description) page += roff::line(roff::literal(line));
  page += ".PP\n" +
          roff::line(roff::literal(
              "It answers every endpoint of the service that sorvo(1) uses, with seed data to "
              "work on, so that sorvo can be tried and scripts tested without an account. "
              "Point sorvo at it with")) +
          roff::bold("--api-base") + " or " + roff::bold("SORVO_API_BASE") + ".\n";
  page += ".SH OPTIONS\n";
  for (const std::string_view line : options) page += optionItem(line);
  page += ".SH EXAMPLES\n" + roff::line("Start it, and sign in to it with sorvo:") +
          roff::example(
              "sorvo-sandbox --auto-approve --port 8787 &\n"
              "export SORVO_API_BASE=http://127.0.0.1:8787\n"
              "sorvo auth login");
  page += ".SH SEE ALSO\n" + roff::bold("sorvo") + "(1)\n";
  return page;
}

}  // namespace sorvo::docs
