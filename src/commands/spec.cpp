/*
 * Lists, shows, downloads and locks specs. The actions that read one spec share a helper that
 * turns the command line into a fetched record, while listing also needs a selected project and
 * locking makes a call of its own. Plain output is built from the decoded value; JSON output
 * passes on the raw response, except in the metadata view, which encodes the record itself. A step
 * that fails before the output ends the action, so a message about finished work appears only once
 * that work has succeeded.
 */
#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "commands/download_file.hpp"
#include "commands/groups.hpp"
#include "commands/root.hpp"
#include "commands/spec_filename.hpp"
#include "output/json.hpp"
#include "output/table.hpp"
#include "output/truncate.hpp"
#include "text/quote.hpp"

namespace sorvo::commands {

// The option name "output" is the key under which runSpecDownload reads the path, so the two must
// change together.
cli::Command specCommand(Env& env) {
  return cli::Command{
      .name = "spec",
      .usage = "Work with specs",
      .subcommands =
          {
              {.name = "list",
               .usage = "List specs in the current project",
               .action = withEnv(env, runSpecList)},
              {.name = "info",
               .usage = "Print a spec's metadata (without its markdown content)",
               .argsUsage = "<spec-id>",
               .action = withEnv(env, runSpecInfo)},
              {.name = "view",
               .usage = "Print a spec's markdown content",
               .argsUsage = "<spec-id>",
               .action = withEnv(env, runSpecView)},
              {.name = "download",
               .usage = "Write a spec's markdown content to a local file",
               .argsUsage = "<spec-id>",
               .options = {{.name = "output",
                            .alias = "o",
                            .kind = cli::OptionKind::Text,
                            .usage = "output file path (default: <title>.md)"}},
               .action = withEnv(env, runSpecDownload)},
              {.name = "lock",
               .usage = "Lock a spec to prevent further edits",
               .argsUsage = "<spec-id>",
               .action = withEnv(env, runSpecLock)},
          },
  };
}

namespace {

// Handed to singleArg, which puts "usage: " in front: `spec info` without an argument fails with
// "usage: sorvo spec info <spec-id>".
constexpr std::string_view kInfoUsage = "sorvo spec info <spec-id>";
constexpr std::string_view kViewUsage = "sorvo spec view <spec-id>";
constexpr std::string_view kDownloadUsage = "sorvo spec download <spec-id> [-o <path>]";
constexpr std::string_view kLockUsage = "sorvo spec lock <spec-id>";

// Only tables and JSON documents report a failed write; a message that does
// not reach the terminal changes nothing about what was done.
void say(Env& env, std::string_view text) {
  // Empty text causes no write at all, as when a quiet listing finds no specs.
  if (!text.empty()) static_cast<void>(env.out.write(text));
}

// The spec named by the command's one argument, fetched with a client for
// the configured service. No project is needed to address a spec.
errors::Result<api::Fetched<api::Spec>> fetchSpec(Env& env, const cancel::Context& ctx,
                                                  const cli::Parsed& cmd, std::string_view usage) {
  // The argument is checked before the configuration and the token are read, so a mistyped command
  // fails with its usage text whatever the login state.
  SORVO_TRY_ASSIGN(const std::string id, singleArg(cmd, usage));
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  return client.GetSpec(ctx, id);
}

}  // namespace

errors::Status runSpecList(Env& env, const cancel::Context& ctx, const cli::Parsed&) {
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(const std::string project, requireProject(cfg));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  // JSON output keeps the service's order and ignores Quiet; the sorting below applies to the
  // other two forms.
  if (globalOptions.JSON) {
    SORVO_TRY_ASSIGN(const auto checked, client.ListSpecs(ctx, project, api::Decoding::CheckOnly));
    return output::JSON(stdoutWriter(env), checked.raw);
  }
  SORVO_TRY_ASSIGN(const auto listed, client.ListSpecs(ctx, project));
  static const std::vector<api::Spec> kNone;
  // A response without a list is treated as an empty list, which leaves the code below no special
  // case.
  const std::vector<api::Spec>& specs = listed.value ? *listed.value : kNone;

  // Newest first; specs created at the same instant keep the service's order.
  std::vector<std::size_t> order(specs.size());
  // Positions are sorted instead of the specs, which stay where they are in the constant list.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&specs](std::size_t a, std::size_t b) {
    // The comparison must be strict, since sorting needs equal elements to compare false both
    // ways. Specs created on days 1, 3 and 3 start as positions 0, 1, 2 and end as 1, 2, 0.
    return specs[a].CreatedAt > specs[b].CreatedAt;
  });

  if (globalOptions.Quiet) {
    std::string ids;
    for (const std::size_t i : order) ids.append(specs[i].ID).append("\n");
    say(env, ids);
    return {};
  }
  output::Table table({"ID", "TITLE", "REQUEST TYPE", "LOCKED", "CREATED"},
                      output::ambiguousWidth(env.lookupEnv));
  std::string title;
  for (const std::size_t i : order) {
    const api::Spec& spec = specs[i];
    // The string is reused for each row and appended to, so without this a row would also carry
    // the titles before it.
    title.clear();
    output::appendTruncated(title, spec.Title, 50);
    const std::string created = spec.CreatedAt.localDate();
    // A spec without a request gets an empty type cell.
    table.addRow({spec.ID, title, spec.Request ? spec.Request->Type : std::string_view(),
                  spec.Locked ? "yes" : "no", created});
  }
  return table.write(stdoutWriter(env));
}

errors::Status runSpecInfo(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  // Not const, unlike in the other actions that fetch a spec, because the JSON branch empties the
  // content before encoding.
  SORVO_TRY_ASSIGN(auto fetched, fetchSpec(env, ctx, cmd, kInfoUsage));
  api::Spec& spec = fetched.value;
  if (globalOptions.JSON) {
    // The record as this program knows it, without the (possibly long)
    // markdown: not the service's body.
    spec.Content = {};
    SORVO_TRY_ASSIGN(const std::string encoded, records::toJson(spec));
    return output::JSON(stdoutWriter(env), encoded);
  }
  std::string text;
  text.append(spec.Title).append(" (").append(spec.ID).append(")\n");
  text.append("Request ID: ").append(spec.RequestID).append("\n");
  text.append("Locked: ").append(spec.Locked ? "yes" : "no").append("\n");
  text.append("Created: ").append(spec.CreatedAt.localDateTime()).append("\n");
  say(env, text);
  return {};
}

errors::Status runSpecView(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  SORVO_TRY_ASSIGN(const auto fetched, fetchSpec(env, ctx, cmd, kViewUsage));
  if (globalOptions.JSON) return output::JSON(stdoutWriter(env), fetched.raw);
  const api::Spec& spec = fetched.value;
  std::string text;
  // The 4 extra bytes are "# ", the line feed after the title and a possible closing one: a title
  // of 5 bytes and content of 10 reserve 19.
  text.reserve(spec.Title.size() + spec.Content.size() + 4);
  text.append("# ").append(spec.Title).append("\n").append(spec.Content);
  // Output ends with a line feed, and content that already has one gets no second. The empty test
  // must come first, as back() on empty content is undefined; a spec titled "A" without content
  // prints "# A", then a blank line.
  if (spec.Content.empty() || spec.Content.back() != '\n') text.push_back('\n');
  say(env, text);
  return {};
}

errors::Status runSpecDownload(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  SORVO_TRY_ASSIGN(const auto fetched, fetchSpec(env, ctx, cmd, kDownloadUsage));
  const api::Spec& spec = fetched.value;
  // A path the user gives is used as given; only the made-up name is ours.
  std::string path = cmd.text("output");
  // An --output with an empty value counts as not given. A spec titled "Q3: a/b" is then saved as
  // "Q3- a-b.md".
  if (path.empty()) path = specFilename(spec);
  // A failed write of the file returns here, so no path is printed for it.
  SORVO_TRY(writeDownload(path, spec.Content));
  if (globalOptions.Quiet) {
    // The path stands alone on its line, without the title, so a caller can take the output as the
    // file name.
    say(env, path + "\n");
  } else {
    say(env, "Wrote spec " + text::quote(spec.Title) + " to " + path + "\n");
  }
  return {};
}

errors::Status runSpecLock(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  // Locking does not fetch the spec first; the title in the message comes from the response to the
  // lock call.
  SORVO_TRY_ASSIGN(const std::string id, singleArg(cmd, kLockUsage));
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  SORVO_TRY_ASSIGN(const auto locked, client.LockSpec(ctx, id));
  if (globalOptions.JSON) return output::JSON(stdoutWriter(env), locked.raw);
  if (!globalOptions.Quiet) say(env, "Spec " + text::quote(locked.value.Title) + " locked.\n");
  return {};
}

}  // namespace sorvo::commands
