#include "trace/trace.hpp"

#include <strings.h>

namespace sorvo::trace {

bool enabledBy(std::string_view value) {
  if (value.empty() || value == "0") return false;
  return !(value.size() == 5 && ::strncasecmp(value.data(), "false", 5) == 0);
}

void Trace::write(std::string_view prefix, std::string_view text) {
  std::string out(kMarker);
  out += prefix;
  out += escapeLine(text);
  out += '\n';
  const std::lock_guard lock(m_mutex);
  static_cast<void>(m_err.write(out));
}

void Trace::note(std::string_view text) { write("* ", redactText(text)); }

void Trace::header(std::string_view prefix, std::string_view line) {
  write(prefix, redactHeaderLine(line));
}

void Trace::body(std::string_view prefix, std::string_view shown, std::size_t total) {
  if (total == 0) return;
  const std::string redacted = redactBody(shown);
  std::string_view rest = redacted;
  // A body that ends with a line feed shows no empty line after it.
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  while (true) {
    const std::size_t newline = rest.find('\n');
    write(prefix, rest.substr(0, newline));
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  if (total > shown.size()) {
    write("* ", "body cut: " + std::to_string(total - shown.size()) + " more bytes left out");
  }
}

std::unique_ptr<Trace> traceFor(std::string_view debugValue, process::Writer& err) {
  if (!enabledBy(debugValue)) return nullptr;
  return std::make_unique<Trace>(err);
}

}  // namespace sorvo::trace
