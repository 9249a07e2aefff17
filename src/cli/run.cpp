/*
 * Walks the command tree recursively, one runLevel call for each command entered. A level reads
 * its words with readArgs, fills the global options' storage, answers help or version, then merges
 * its values into m_values and descends into the subcommand named by the first positional
 * argument. The last command has its required options checked and its action called with the
 * merged values. Help and version text goes to `out`, usage-error and unknown-command lines to
 * `err`.
 */
#include "cli/run.hpp"

#include <memory>

#include "cli/args.hpp"
#include "cli/help.hpp"
#include "text/one_line.hpp"
#include "text/quote.hpp"

namespace sorvo::cli {

namespace {

// Prints the line itself and marks the error Reported, so reportedStatus yields 3 for it and the
// caller knows not to print it again.
errors::Error unknownTopic(std::ostream& err, const std::string& word) {
  const std::string line = "No help topic for '" + text::oneLine(word) + "'";
  err << line << '\n';
  auto detail = std::make_shared<Reported>();
  detail->status = 3;
  return errors::Error(errors::Kind::Message, line, nullptr, 0, std::move(detail));
}

Path extended(const Path& path, const Command* sub) {
  Path longer = path;
  longer.push_back(sub);
  return longer;
}

// Fills the storage of the global options that these values set.
void applyTargets(const std::vector<const Option*>& options, const Values& values) {
  // Runs once per level, root first, so a deeper value overwrites: "--json grp leaf --json=false"
  // ends with false.
  for (const Option* option : options) {
    if (option->boolTarget != nullptr) {
      if (auto it = values.flags.find(option->name); it != values.flags.end()) {
        *option->boolTarget = it->second;
      }
    }
    if (option->textTarget != nullptr) {
      if (auto it = values.texts.find(option->name); it != values.texts.end()) {
        *option->textTarget = it->second;
      }
    }
  }
}

class Runner {
 public:
  Runner(const cancel::Context& ctx, Streams streams) : m_ctx(ctx), m_streams(streams) {}

  errors::Status runLevel(const Path& path, const std::vector<std::string>& args) {
    const Command& cmd = *path.back();
    std::vector<const Option*> accepted = ownOptions(path);
    const std::vector<const Option*> globals = inheritedGlobals(path);
    // Own options go first because the lookup takes the first match: a command's option hides an
    // inherited one of the same name.
    accepted.insert(accepted.end(), globals.begin(), globals.end());

    auto read = readArgs(args, accepted, [&cmd](std::string_view word) {
      return findSubcommand(cmd, word) != nullptr;
    });
    if (!read.ok()) {
      m_streams.err << "Incorrect Usage: " << read.error().message() << "\n\n";
      m_streams.out << helpText(path);
      return read.error();
    }
    const Values& level = read->values;
    const std::vector<std::string>& positional = read->positional;
    applyTargets(accepted, level);

    // Answered before the descent and the required-option check, so help works on an incomplete
    // command line.
    if (flagSet(level, helpOption())) return helpFor(path, positional);
    if (path.size() == 1 && flagSet(level, versionOption())) {
      m_streams.out << cmd.name << " version " << cmd.version << '\n';
      return {};
    }
    // --help and --version belong to this level only.
    Values carried = level;
    // For help, a true flag has returned above, so what goes is an entry such as "--help=false",
    // which the action would otherwise see as given.
    carried.flags.erase(helpOption().name);
    carried.flags.erase(versionOption().name);
    m_values.merge(carried);

    // The lookup does not ask how reading stopped, so "grp -- leaf x" still chooses leaf and
    // passes it "x".
    if (!positional.empty()) {
      if (const Command* sub = findSubcommand(cmd, positional.front())) {
        return runLevel(extended(path, sub),
                        std::vector<std::string>(positional.begin() + 1, positional.end()));
      }
    }
    if (isHelpCommand(cmd)) return helpCommandAction(path, positional);
    for (const Option& option : cmd.options) {
      // Looks in the merged values, but only for options the last command declares: the levels
      // above have descended before reaching this check.
      if (option.required && !m_values.isSet(option.name)) {
        m_streams.out << helpText(path, HelpForm::Short);
        return errors::message("Required flag " + text::quote(option.name) + " not set");
      }
    }
    if (cmd.action) return cmd.action(m_ctx, Parsed(positional, m_values));
    if (positional.empty()) {
      m_streams.out << helpText(path);
      return {};
    }
    return unknownTopic(m_streams.err, positional.front());
  }

 private:
  static bool flagSet(const Values& values, const Option& option) {
    auto it = values.flags.find(option.name);
    return it != values.flags.end() && it->second;
  }

  // --help: the command's own help, or that of the subcommand named first.
  errors::Status helpFor(const Path& path, const std::vector<std::string>& positional) {
    if (positional.empty()) {
      m_streams.out << helpText(path);
      return {};
    }
    const Command* sub = findSubcommand(*path.back(), positional.front());
    if (sub == nullptr) {
      // Unlike unknownTopic, this prints nothing and leaves the error unmarked, so the caller is
      // the one to show it.
      return errors::message("No help topic for '" + text::oneLine(positional.front()) + "'");
    }
    m_streams.out << helpText(extended(path, sub));
    return {};
  }

  // `help [command]` as a subcommand: about the command it belongs to.
  errors::Status helpCommandAction(const Path& path, const std::vector<std::string>& positional) {
    // The help command is reached through its parent, so the path has at least two entries and
    // dropping the last leaves the command asked about. Words after the first are ignored: "help
    // grp leaf" shows grp.
    const Path parent(path.begin(), path.end() - 1);
    if (positional.empty()) {
      m_streams.out << helpText(parent);
      return {};
    }
    const Command* sub = findSubcommand(*parent.back(), positional.front());
    if (sub == nullptr) return unknownTopic(m_streams.err, positional.front());
    m_streams.out << helpText(extended(parent, sub));
    return {};
  }

  const cancel::Context& m_ctx;
  Streams m_streams;
  Values m_values;  // the options read so far, global ones from every level
};

}  // namespace

std::optional<int> reportedStatus(const errors::Error& err) {
  if (const auto* reported = errors::findDetail<Reported>(err)) return reported->status;
  return std::nullopt;
}

errors::Status run(const Command& root, const cancel::Context& ctx,
                   const std::vector<std::string>& argv, Streams streams) {
  // An empty argv has no program name to skip, and begin() + 1 would be out of range.
  const std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  return Runner(ctx, streams).runLevel(Path{&root}, args);
}

}  // namespace sorvo::cli
