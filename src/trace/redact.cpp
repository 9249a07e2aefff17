#include "trace/redact.hpp"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "text/utf8.hpp"

namespace sorvo::trace {
namespace {

constexpr std::array<std::string_view, 3> kSecretKeys = {"access_token", "refresh_token",
                                                         "device_code"};

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isSecretKey(std::string_view key) {
  for (std::string_view k : kSecretKeys) {
    if (equalsIgnoreCase(key, k)) return true;
  }
  return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A JSON string starting at `at` (a quotation mark): where it ends (past
// its closing quote, or the end of the text when it has none) and, when
// `decoded` is given, its escapes undone (\u escapes of ASCII only: the key
// names are ASCII).
std::size_t scanString(std::string_view s, std::size_t at, std::string* decoded) {
  std::size_t i = at + 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') return i + 1;
    if (c != '\\') {
      if (decoded) *decoded += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return s.size();
    const char e = s[i + 1];
    if (e == 'u' && i + 6 <= s.size()) {
      int v = 0;
      bool ok = true;
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(s[k]);
        ok = ok && h >= 0;
        v = v * 16 + (h < 0 ? 0 : h);
      }
      if (decoded) *decoded += ok && v < 0x80 ? static_cast<char>(v) : '?';
      i += 6;
      continue;
    }
    if (decoded) *decoded += e;
    i += 2;
  }
  return s.size();
}

// Where a JSON value starting at `at` ends: a string, a nested object or
// array (to its balanced end), or a bare scalar.
std::size_t scanValue(std::string_view s, std::size_t at) {
  if (at >= s.size()) return at;
  if (s[at] == '"') return scanString(s, at, nullptr);
  if (s[at] == '{' || s[at] == '[') {
    int depth = 0;
    std::size_t i = at;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = scanString(s, i, nullptr);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return s.size();
  }
  std::size_t i = at;
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !isBlank(s[i])) ++i;
  return i;
}

// The JSON pass: every member whose key names a secret has its value
// replaced by the mark as a JSON string.
std::string redactJsonMembers(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    std::string key;
    const std::size_t end = scanString(s, i, &key);
    std::size_t j = end;
    while (j < s.size() && isBlank(s[j])) ++j;
    if (j >= s.size() || s[j] != ':' || !isSecretKey(key)) {
      // The next quotation mark may start a key even when this one did not
      // (a body that is broken or cut may have a stray quote before it).
      ++i;
      continue;
    }
    ++j;
    while (j < s.size() && isBlank(s[j])) ++j;
    const std::size_t valueEnd = scanValue(s, j);
    out.append(s.substr(copied, j - copied));
    out += '"';
    out += kRedacted;
    out += '"';
    copied = i = valueEnd;
  }
  out.append(s.substr(copied));
  return out;
}

// Where a bare value (form field, header parameter, prose) ends.
bool endsBareValue(char c) {
  return isBlank(c) || c == '&' || c == ',' || c == ';' || c == '"' || c == '\'' || c == '}' ||
         c == ']' || c == ')' || c == '<' || c == '>' || c == '\\';
}

// The textual pass over the key names: NAME, optional quotes (plain or
// escaped), blanks, ":" or "=", blanks, then the value, quoted (plain or
// escaped quotes) or bare.
std::string redactNamedValues(std::string_view s) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t nameLength = 0;
    if (i == 0 || !isWordChar(s[i - 1])) {
      for (std::string_view k : kSecretKeys) {
        if (equalsIgnoreCase(s.substr(i, k.size()), k) &&
            (i + k.size() >= s.size() || !isWordChar(s[i + k.size()]))) {
          nameLength = k.size();
          break;
        }
      }
    }
    if (nameLength == 0) {
      ++i;
      continue;
    }
    std::size_t j = i + nameLength;
    while (j < s.size() &&
           (s[j] == '"' || s[j] == '\'' || (s[j] == '\\' && j + 1 < s.size() && s[j + 1] == '"'))) {
      j += s[j] == '\\' ? 2 : 1;
    }
    while (j < s.size() && isBlank(s[j])) ++j;
    if (j >= s.size() || (s[j] != ':' && s[j] != '=')) {
      i += nameLength;
      continue;
    }
    ++j;
    while (j < s.size() && isBlank(s[j])) ++j;
    std::size_t valueStart = j;
    std::size_t valueEnd = j;
    if (s.substr(j, 2) == "\\\"") {
      valueStart = j + 2;
      const std::size_t close = s.find("\\\"", valueStart);
      valueEnd = close == std::string_view::npos ? s.size() : close;
    } else if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
      const char quote = s[j];
      valueStart = j + 1;
      valueEnd = valueStart;
      while (valueEnd < s.size() && s[valueEnd] != quote) {
        valueEnd += s[valueEnd] == '\\' && valueEnd + 1 < s.size() ? 2 : 1;
      }
      if (valueEnd > s.size()) valueEnd = s.size();
    } else {
      while (valueEnd < s.size() && !endsBareValue(s[valueEnd])) ++valueEnd;
    }
    out.append(s.substr(copied, valueStart - copied));
    out += kRedacted;
    copied = valueEnd;
    i = valueEnd > i + nameLength ? valueEnd : i + nameLength;
  }
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

// Header names whose values are credentials, as libcurl also shows them
// inside its own notes ("[authorization: Bearer ...]" for HTTP/2).
constexpr std::array<std::string_view, 5> kCredentialHeaders = {
    "proxy-authorization", "authorization", "set-cookie", "cookie", "set-cookie2"};

// "Authorization: <scheme> <value>" and the cookie headers, wherever they
// stand in a text: the value up to the end of the text, a closing bracket
// or a quotation mark becomes the mark; an authorization keeps its scheme.
std::string redactEmbeddedHeaders(std::string_view s) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && isWordChar(s[i - 1])) continue;
    std::string_view name;
    for (std::string_view h : kCredentialHeaders) {
      if (equalsIgnoreCase(s.substr(i, h.size()), h) && s.substr(i + h.size(), 1) == ":") {
        name = h;
        break;
      }
    }
    if (name.empty()) continue;
    std::size_t j = i + name.size() + 1;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    std::size_t end = j;
    while (end < s.size() && s[end] != ']' && s[end] != '"' && s[end] != '\n') ++end;
    std::size_t valueStart = j;
    if (name.ends_with("authorization")) {
      const std::size_t space = s.substr(j, end - j).find(' ');
      if (space != std::string_view::npos) valueStart = j + space + 1;
    }
    if (valueStart >= end || s.substr(valueStart, kRedacted.size()) == kRedacted) continue;
    out.append(s.substr(copied, valueStart - copied));
    out += kRedacted;
    copied = end;
    i = end;
  }
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

// A proxy may be written without its scheme ("user:password@host:3128"),
// and libcurl quotes it so in its notes ("Uses proxy env variable
// http_proxy == '...'"): a quoted "user:password@" with no "://" in the
// quotes has the password as "***" too.
std::string redactQuotedUserinfo(std::string_view s) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t open = s.find('\''); open != std::string_view::npos;) {
    const std::size_t close = s.find('\'', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view quoted = s.substr(open + 1, close - open - 1);
    const std::size_t atSign = quoted.substr(0, quoted.find('/')).rfind('@');
    const std::size_t colon =
        atSign == std::string_view::npos ? atSign : quoted.substr(0, atSign).find(':');
    const bool blanks = std::any_of(quoted.begin(), quoted.end(), isBlank);
    if (colon == std::string_view::npos || blanks || quoted.find("://") != std::string_view::npos) {
      // An apostrophe ("Couldn't") is no opening quote: the next one may be.
      open = close;
      continue;
    }
    out.append(s.substr(copied, open + 1 + colon + 1 - copied));
    out += "***";
    copied = open + 1 + atSign;
    open = s.find('\'', close + 1);
  }
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

// "scheme://user:password@" with the password as "***", everywhere in `s`.
std::string redactUserinfo(std::string_view s) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = s.find("://"); at != std::string_view::npos; at = s.find("://", at + 3)) {
    const std::size_t start = at + 3;
    std::size_t end = start;
    while (end < s.size() && s[end] != '/' && s[end] != '?' && s[end] != '#' && !isBlank(s[end]) &&
           s[end] != '\'' && s[end] != '"' && s[end] != '>') {
      ++end;
    }
    const std::string_view authority = s.substr(start, end - start);
    const std::size_t atSign = authority.rfind('@');
    if (atSign == std::string_view::npos) continue;
    const std::size_t colon = authority.substr(0, atSign).find(':');
    if (colon == std::string_view::npos) continue;
    out.append(s.substr(copied, start + colon + 1 - copied));
    out += "***";
    copied = start + atSign;
  }
  if (copied == 0) return redactQuotedUserinfo(s);
  out.append(s.substr(copied));
  return redactQuotedUserinfo(out);
}

void appendHexByte(std::string& out, unsigned char c) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "\\x%02X", c);
  out += buf;
}

}  // namespace

std::string redactHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return redactText(line);
  const std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
  std::string out(line.substr(0, colon + 1));
  if (equalsIgnoreCase(name, "Authorization") || equalsIgnoreCase(name, "Proxy-Authorization")) {
    out += ' ';
    const std::size_t space = value.find_first_of(" \t");
    if (space != std::string_view::npos) {
      out += value.substr(0, space);
      out += ' ';
    }
    out += kRedacted;
    return out;
  }
  if (equalsIgnoreCase(name, "Cookie") || equalsIgnoreCase(name, "Set-Cookie") ||
      equalsIgnoreCase(name, "Set-Cookie2")) {
    out += ' ';
    out += kRedacted;
    return out;
  }
  return redactText(line);
}

std::string redactBody(std::string_view body) { return redactText(redactJsonMembers(body)); }

std::string redactText(std::string_view text) {
  return redactUserinfo(redactEmbeddedHeaders(redactNamedValues(text)));
}

std::string_view cutBody(std::string_view body, std::size_t limit) {
  if (body.size() <= limit) return body;
  std::size_t keep = limit;
  // Back off over continuation bytes so a character is never split.
  for (int k = 0; k < 3 && keep > 0 && (static_cast<unsigned char>(body[keep]) & 0xC0) == 0x80;
       ++k) {
    --keep;
  }
  return body.substr(0, keep);
}

std::string escapeLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (c == '\t') {
        out += "\\t";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else {
        appendHexByte(out, c);
      }
      ++i;
      continue;
    }
    const text::Decoded d = text::decodeUtf8(text.substr(i));
    if (!d.valid()) {
      appendHexByte(out, c);
      ++i;
      continue;
    }
    if (text::isControlCharacter(d.cp) || text::isLineSeparator(d.cp) ||
        text::isBidiControl(d.cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(d.cp));
      out += buf;
    } else {
      out.append(text.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

}  // namespace sorvo::trace
