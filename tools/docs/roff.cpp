/*
 * Turns plain text into man(7) source in two layers: escapers that rewrite single characters of a
 * fragment, and functions that lay such fragments out as output lines. Escaping comes first and
 * line() last, because line() looks only at the first character of the finished text and leaves
 * the rest alone. prose() and example() both cut their input with splitLines(), then pass each
 * paragraph or line through an escaper to line(). Nothing is kept between calls.
 */
#include "docs/roff.hpp"

#include <cstdio>
#include <vector>

#include "text/utf8.hpp"

namespace sorvo::docs::roff {

namespace {

// Appends the character that starts `text` and returns its length in bytes:
// ASCII as it is, anything else as a \[uXXXX] escape, so that the pages are
// plain ASCII whatever the reader's locale (U+FFFD for a byte that is not
// valid UTF-8).
std::size_t appendCharacter(std::string& out, std::string_view text) {
  // Where char is signed, a byte such as 0xC3 is negative and would pass the ASCII test below
  // without this cast.
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first < 0x80) {
    out += static_cast<char>(first);
    return 1;
  }
  const text::Decoded d = text::decodeUtf8(text);
  const char32_t cp = d.valid() ? d.cp : U'\uFFFD';
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(cp));
  out += escape;
  // An invalid byte uses up exactly one byte, so the callers' loops move on and decoding resumes
  // at the byte after it.
  return d.valid() ? d.size : 1;
}

// Ordinary prose text: a hyphen stays a hyphen there.
std::string proseText(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    if (text.front() == '\\') {
      out += "\\e";
      text.remove_prefix(1);
    } else {
      text.remove_prefix(appendCharacter(out, text));
    }
  }
  return out;
}

// One prose line with its `code` spans; an unclosed span runs to the end.
std::string proseLine(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('`');
    // With no grave accent left, open is npos and substr takes the whole rest.
    out += proseText(text.substr(0, open));
    if (open == std::string_view::npos) break;
    text.remove_prefix(open + 1);
    const std::size_t close = text.find('`');
    out += bold(text.substr(0, close));
    if (close == std::string_view::npos) break;
    text.remove_prefix(close + 1);
  }
  return out;
}

}  // namespace

std::string literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const char c = text.front();
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      default:
        // appendCharacter may use up several bytes, so continue skips the one-byte step after the
        // switch.
        text.remove_prefix(appendCharacter(out, text));
        continue;
    }
    text.remove_prefix(1);
  }
  return out;
}

std::string line(std::string_view text) {
  std::string out;
  if (!text.empty() && (text.front() == '.' || text.front() == '\'' || text.front() == ' ')) {
    out += "\\&";
  }
  out += text;
  out += '\n';
  return out;
}

std::string bold(std::string_view text) { return "\\fB" + literal(text) + "\\fR"; }

std::string italic(std::string_view text) { return "\\fI" + literal(text) + "\\fR"; }

std::string prose(std::string_view text, std::string_view paragraphMacro) {
  std::string out;
  std::string paragraph;
  bool first = true;
  bool inList = false;
  auto flush = [&] {
    // Leading or repeated empty lines end here, so they neither write a macro nor clear `first`.
    if (paragraph.empty()) return;
    if (inList) {
      out += ".IP \\(bu 2\n";
    } else if (!first) {
      out += paragraphMacro;
      out += '\n';
    }
    out += line(proseLine(paragraph));
    paragraph.clear();
    first = false;
  };
  for (std::string_view source : splitLines(text)) {
    while (!source.empty() && source.front() == ' ') source.remove_prefix(1);
    if (source.empty()) {
      flush();
      inList = false;
      continue;
    }
    if (source.starts_with("- ")) {
      // The pending paragraph must go out before inList changes, or it would be printed as a
      // bullet itself.
      flush();
      inList = true;
      source.remove_prefix(2);
    }
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += source;
  }
  flush();
  return out;
}

// The views point into `text`, whose characters must outlive them. "a\n\nb" gives "a", "" and "b";
// "a\n" gives only "a".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string example(std::string_view lines) {
  std::string out = ".RS 4\n.EX\n";
  for (const std::string_view text : splitLines(lines)) out += line(literal(text));
  out += ".EE\n.RE\n";
  return out;
}

}  // namespace sorvo::docs::roff
