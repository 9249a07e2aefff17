#include "commands/request_view.hpp"

#include <charconv>
#include <cstddef>

namespace sorvo::commands {
namespace {

// to_chars with a precision formats as printf does in the C locale, whatever
// the process locale is. The longest fixed form of a double (DBL_MAX with one
// decimal) takes 312 characters.
std::string formatWith(double value, std::chars_format format, int precision) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, format, precision);
  return std::string(buf, r.ptr);
}

void appendCount(std::string& out, std::size_t n) { out.append(std::to_string(n)); }

void appendPath(std::string& out, std::size_t number, const records::SolutionPath& path) {
  appendCount(out, number);
  out.append(". ").append(path.Question);
  if (path.Multiple) out.append(" [multiple]");
  out.append(" (").append(path.ID).append(")\n");
  if (!path.Context.empty()) out.append("   Context: ").append(path.Context).append("\n");
  if (!path.Impact.empty()) out.append("   Impact: ").append(path.Impact).append("\n");
  if (path.Options) {
    for (const records::SolutionOption& option : *path.Options) {
      // The dash is U+2014; the line stands even when the impact is empty.
      out.append("   - ")
          .append(option.Label)
          .append(" \u2014 ")
          .append(option.Impact)
          .append("\n");
    }
  }
  if (path.Selections) {
    for (const records::SolutionSelection& selection : *path.Selections) {
      out.append("   > selected: ").append(selection.Label);
      if (selection.Custom) out.append(" (custom)");
      out.append("\n");
    }
  }
}

}  // namespace

std::string formatFixed1(double value) { return formatWith(value, std::chars_format::fixed, 1); }

std::string formatGeneral2(double value) {
  return formatWith(value, std::chars_format::general, 2);
}

std::string formatRequest(const records::Request& r) {
  std::string out;
  out.append(r.Name).append(" (").append(r.ID).append(")\n");
  out.append("Type: ").append(r.Type).append("  Status: ").append(r.Status);
  out.append("  Score: ").append(formatFixed1(r.Score)).append("\n");
  out.append("RIGE: reach ").append(formatGeneral2(r.Reach));
  out.append(" x impact ").append(formatGeneral2(r.Impact));
  out.append(" x goal ").append(formatGeneral2(r.GoalAlignment));
  out.append(" / effort ").append(formatGeneral2(r.Effort)).append("\n");
  // A text of blanks is shown: only a text without bytes counts as empty.
  if (!r.Description.empty()) out.append("\nDescription:\n").append(r.Description).append("\n");
  if (!r.Analysis.empty()) out.append("\nAnalysis:\n").append(r.Analysis).append("\n");
  if (r.Captures && !r.Captures->empty()) {
    out.append("\nCaptures: ");
    appendCount(out, r.Captures->size());
    out.append("\n");
  }
  if (r.SolutionPaths && !r.SolutionPaths->empty()) {
    out.append("\nSolution paths:\n");
    std::size_t number = 0;
    for (const records::SolutionPath& path : *r.SolutionPaths) appendPath(out, ++number, path);
  }
  if (r.Spec) {
    out.append("\nSpec: ").append(r.Spec->Title).append(" (").append(r.Spec->ID);
    if (r.Spec->Locked) out.append(", locked");
    out.append(")\n");
  }
  return out;
}

void printRequest(process::Writer& out, const records::Request& request) {
  static_cast<void>(out.write(formatRequest(request)));
}

}  // namespace sorvo::commands
