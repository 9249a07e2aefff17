/*
 * Turns command paths, options and notes into roff fragments that the page builders join. Plain
 * text goes through roff::literal, roff::bold or roff::italic before it is joined with markup, so
 * that escapes are added once and only to the text. Fragments that stand as blocks end in a
 * newline, while pageReference, alsoCalled and sentence return inline text for a line still being
 * built.
 */
#include "docs/man_common.hpp"

#include <algorithm>
#include <cctype>

#include "cli/help.hpp"
#include "docs/command_paths.hpp"
#include "docs/roff.hpp"

namespace sorvo::docs::man {

namespace {

// toupper is undefined for negative values other than EOF, which a plain char may hold, hence the
// cast to unsigned char.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A double-quoted macro argument: quotes inside are doubled, as roff reads them.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace

// Capitals are made before escaping, since upper would also change the letters inside an escape
// such as \(aq. The path tool, disk, copy at version 1.2.3 gives the title TOOL\-DISK\-COPY and
// the source "tool 1.2.3".
std::string titleLine(const cli::Path& path, const PageInfo& info) {
  return ".TH " + roff::literal(upper(pageName(path))) + " 1 " + info.date + " " +
         quoted(roff::literal(path.front()->name + " " + info.version)) + " \"User Commands\"\n" +
         // Command names and options must not be split at a line's end,
         // and a ragged right margin reads better with long unbreakable words.
         ".nh\n.ad l\n";
}

std::string synopsis(const cli::Path& path) {
  const std::string names = commandLine(path);
  const std::string usage = usageLine(path);
  // What follows the names: " [options] <src>" from "tool disk copy [options] <src>". The min
  // keeps substr from throwing if the usage line is the shorter one.
  std::string rest = usage.substr(std::min(names.size(), usage.size()));
  std::string out = roff::bold(names);
  const std::string& args = path.back()->argsUsage;
  if (!args.empty() && rest.ends_with(" " + args)) {
    // Cuts off the arguments but keeps the blank before them, so that " [options] " stays plain
    // and "<src>" follows in italics.
    rest.resize(rest.size() - args.size());
    return roff::line(out + roff::literal(rest) + roff::italic(args));
  }
  return roff::line(out + roff::literal(rest));
}

std::string optionItems(const std::vector<const cli::Option*>& options) {
  std::string out;
  for (const cli::Option* option : options) {
    // The names column split at blanks: "--output", "string,", "-o", "string".
    std::string tag;
    const std::string names = cli::optionNames(*option);
    std::size_t start = 0;
    while (start < names.size()) {
      std::size_t end = names.find(' ', start);
      if (end == std::string::npos) end = names.size();
      std::string word = names.substr(start, end - start);
      std::string comma;
      // The comma comes off first, so that "string," still matches "string" below and the comma
      // itself stays in the plain font.
      if (word.ends_with(',')) {
        word.pop_back();
        comma = ",";
      }
      if (!tag.empty()) tag += ' ';
      if (word.starts_with('-')) {
        tag += roff::bold(word);
      } else if (word == "string") {
        tag += roff::italic(word);
      } else {
        tag += roff::literal(word);
      }
      tag += comma;
      // For the last word end is the string's size, so start moves past it and the loop ends.
      start = end + 1;
    }
    // .TP takes the next input line as the tag and the text after it as the indented body, so the
    // tag has to stay on one line.
    out += ".TP\n" + roff::line(tag) + roff::line(roff::literal(option->usage));
  }
  return out;
}

std::string pageReference(const cli::Path& path) { return roff::bold(pageName(path)) + "(1)"; }

std::string alsoCalled(const cli::Command& cmd) {
  std::string out;
  for (const std::string& alias : cmd.aliases) out += " Also called " + roff::bold(alias) + ".";
  return out;
}

std::string commandItem(const cli::Path& path) {
  const cli::Command& cmd = *path.back();
  std::string tag = roff::bold(commandLine(path));
  if (!cmd.argsUsage.empty()) tag += " " + roff::italic(cmd.argsUsage);
  // The stop must be there before the aliases and the reference are appended as further sentences.
  std::string body = roff::literal(sentence(cmd.usage));
  body += alsoCalled(cmd) + " See " + pageReference(path) + ".";
  return ".TP\n" + roff::line(tag) + roff::line(body);
}

std::string examples(const std::vector<const Example*>& list) {
  std::string out;
  bool first = true;
  for (const Example* example : list) {
    if (!first) out += ".PP\n";
    first = false;
    out += roff::prose(example->intro);
    out += ".PP\n" + roff::example(example->commands);
  }
  return out;
}

std::string seeAlso(const std::vector<std::string>& pageNames) {
  std::string out = ".SH SEE ALSO\n";
  for (std::size_t i = 0; i < pageNames.size(); ++i) {
    // .BR sets its arguments in bold and roman by turns and joins them without a blank, so the
    // name is bold and "(1)," is roman.
    out += ".BR " + roff::literal(pageNames[i]) + " (1)";
    out += i + 1 < pageNames.size() ? ",\n" : "\n";
  }
  return out;
}

// Empty text stays empty instead of turning into a lone full stop.
std::string sentence(std::string text) {
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') {
    text += '.';
  }
  return text;
}

}  // namespace sorvo::docs::man
