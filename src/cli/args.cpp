/*
 * Turns one command's argument words into positional arguments and option values in a single
 * left-to-right pass. readArgs builds a Reader for one call; its loop classifies the trimmed word,
 * and readOption may consume the following word too, both through the shared index m_next. Values
 * land in the result under the option's long name, whichever name was typed. The first bad option
 * ends the pass, and what was read until then is dropped.
 */
#include "cli/args.hpp"

#include <optional>

#include "text/one_line.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace sorvo::cli {

namespace {

std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False")
    return false;
  // No value means unreadable, which readOption must tell apart from false.
  return std::nullopt;
}

// The first match wins, so the order of `options` decides between equal names. An empty alias is
// skipped: in "--=x" the name is empty and would otherwise match an option without an alias.
const Option* findOption(const std::vector<const Option*>& options, std::string_view name) {
  for (const Option* option : options) {
    if (option->name == name || (!option->alias.empty() && option->alias == name)) return option;
  }
  return nullptr;
}

// True when `arg` (already trimmed) names an option: "--..." or "-" and a letter.
bool looksLikeOption(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  if (arg[1] == '-') return true;
  const text::Decoded d = text::decodeUtf8(arg.substr(1));
  return d.valid() && text::isLetter(d.cp);
}

void store(Values& values, const Option& option, std::string value) {
  if (option.kind == OptionKind::Text) {
    values.texts[option.name] = std::move(value);
    return;
  }
  auto& list = values.lists[option.name];
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    // For "a,b" the first piece is one character from 0 and the next starts at 2; with no further
    // comma the count is npos, which takes the rest. An empty value still appends one empty piece.
    list.push_back(value.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

class Reader {
 public:
  Reader(const std::vector<std::string>& args, const std::vector<const Option*>& options,
         const std::function<bool(std::string_view)>& namesSubcommand)
      : m_args(args), m_options(options), m_namesSubcommand(namesSubcommand) {}

  errors::Result<ReadResult> read() {
    while (m_next < m_args.size()) {
      // Advancing before the word is handled leaves m_next on the following word, where readOption
      // looks for a value.
      const std::string& raw = m_args[m_next++];
      const std::string_view arg = trimSpace(raw);
      if (arg.empty()) {
        m_result.positional.push_back(raw);
      } else if (arg == "--") {
        takeRest();
      } else if (looksLikeOption(arg)) {
        if (auto st = readOption(arg); !st.ok()) return st.error();
      } else if (arg == "-") {
        m_result.positional.emplace_back(arg);
      } else if (arg[0] == '-') {
        // A negative number or the like: everything from here is positional.
        --m_next;
        takeRest();
      } else {
        m_result.positional.emplace_back(arg);
        if (m_namesSubcommand(arg)) takeRest();
      }
    }
    // Moves the result out of the member, so a Reader can be read only once.
    return std::move(m_result);
  }

 private:
  void takeRest() {
    while (m_next < m_args.size()) m_result.positional.push_back(m_args[m_next++]);
  }

  errors::Status readOption(std::string_view arg) {
    const std::string_view body = arg.substr(arg.starts_with("--") ? 2 : 1);
    const std::size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    const Option* option = findOption(m_options, name);
    if (option == nullptr) {
      // The name is the user's, whatever it holds.
      return errors::message("flag provided but not defined: -" + text::oneLine(name));
    }
    // A boolean never takes the next word: "--json false" leaves "false" to be read as a
    // positional argument.
    if (option->kind == OptionKind::Bool) {
      bool value = true;
      if (eq != std::string_view::npos) {
        const std::string_view text = body.substr(eq + 1);
        const std::optional<bool> parsed = parseBool(text);
        if (!parsed) {
          return errors::message("invalid value " + text::quote(text) + " for flag -" +
                                 std::string(name) + ": parse error");
        }
        value = *parsed;
      }
      m_result.values.flags[option->name] = value;
      return {};
    }
    if (eq != std::string_view::npos) {
      store(m_result.values, *option, std::string(body.substr(eq + 1)));
      return {};
    }
    if (m_next >= m_args.size()) {
      return errors::message("flag needs an argument: " + std::string(arg));
    }
    // Taken as typed, neither trimmed nor examined, so even "--json" becomes a value here.
    store(m_result.values, *option, m_args[m_next++]);
    return {};
  }

  const std::vector<std::string>& m_args;
  const std::vector<const Option*>& m_options;
  const std::function<bool(std::string_view)>& m_namesSubcommand;
  std::size_t m_next = 0;
  ReadResult m_result;
};

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const text::Decoded d = text::decodeUtf8(s.substr(begin));
    if (!d.valid() || !text::isWhiteSpace(d.cp)) break;
    begin += d.size;
  }
  std::size_t end = begin;
  // `end` moves past a character that is not blank and stays put on a blank, so inner blanks
  // survive: for "a b " it goes 1, 1, 3, 3. Invalid bytes count as text.
  for (std::size_t i = begin; i < s.size();) {
    const text::Decoded d = text::decodeUtf8(s.substr(i));
    i += d.size;
    if (!d.valid() || !text::isWhiteSpace(d.cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

errors::Result<ReadResult> readArgs(const std::vector<std::string>& args,
                                    const std::vector<const Option*>& options,
                                    const std::function<bool(std::string_view)>& namesSubcommand) {
  return Reader(args, options, namesSubcommand).read();
}

}  // namespace sorvo::cli
