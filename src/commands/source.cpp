/*
 * Lists the data sources of the selected project and asks the service to index one of them again.
 * Both actions first load the configuration and then make a client from it, and a step that fails
 * before the output ends the action with that failure. The global options are read when an action
 * runs, after the command line has filled them, and decide the form of the output.
 */
#include <string>
#include <string_view>
#include <vector>

#include "commands/groups.hpp"
#include "commands/root.hpp"
#include "output/json.hpp"
#include "output/table.hpp"
#include "output/truncate.hpp"

namespace sorvo::commands {

// The actions hold `env` by reference, so it must outlive the returned command.
cli::Command sourceCommand(Env& env) {
  return cli::Command{
      .name = "source",
      .usage = "Manage data sources",
      .subcommands =
          {
              {.name = "list",
               .usage = "List data sources in the current project",
               .action = withEnv(env, runSourceList)},
              {.name = "index",
               .usage = "Trigger re-indexing of a source",
               .argsUsage = "<source-id>",
               .action = withEnv(env, runSourceIndex)},
          },
  };
}

errors::Status runSourceList(Env& env, const cancel::Context& ctx, const cli::Parsed&) {
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  // Checked before the client is made, so a run without a project ends before the access token is
  // asked for.
  SORVO_TRY_ASSIGN(const std::string project, requireProject(cfg));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  const output::Writer out = stdoutWriter(env);
  // Tested before Quiet, so --json wins when both are given.
  if (globalOptions.JSON) {
    SORVO_TRY_ASSIGN(const auto checked,
                     client.ListSources(ctx, project, api::Decoding::CheckOnly));
    return output::JSON(out, checked.raw);
  }
  SORVO_TRY_ASSIGN(const auto listed, client.ListSources(ctx, project));
  static const std::vector<api::Source> kNone;
  // A response without a list is treated as an empty list.
  const std::vector<api::Source>& sources = listed.value ? *listed.value : kNone;

  // Sources stay in the service's order.
  if (globalOptions.Quiet) {
    std::string ids;
    for (const api::Source& source : sources) ids.append(source.ID).append("\n");
    if (!ids.empty()) static_cast<void>(env.out.write(ids));
    return {};
  }
  output::Table table({"ID", "PROVIDER", "TYPE", "NAME", "STATUS", "LAST INDEXED"},
                      output::ambiguousWidth(env.lookupEnv));
  std::string name;
  for (const api::Source& source : sources) {
    name.clear();
    // The subject stands in for an empty display name; either is cut to the limit of 40.
    output::appendTruncated(name, source.DisplayName.empty() ? source.Subject : source.DisplayName,
                            40);
    const std::string_view status = source.LookupStatus.empty() ? "-" : source.LookupStatus;
    const std::string indexed =
        source.LastIndexedAt.isZero() ? "never" : source.LastIndexedAt.localDateTime();
    table.addRow({source.ID, source.Provider, source.Type, name, status, indexed});
  }
  // A failed write of the table fails the action, unlike one of the quiet identifiers above.
  return table.write(out);
}

errors::Status runSourceIndex(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  // Comes first, so a wrong number of arguments fails before the configuration or a token is read.
  SORVO_TRY_ASSIGN(const std::string id, singleArg(cmd, "sorvo source index <source-id>"));
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  SORVO_TRY(client.IndexSource(ctx, id));
  // The identifier as the user typed it; the response is not read. A message
  // that cannot be written changes nothing about the indexing.
  if (!globalOptions.Quiet) {
    static_cast<void>(env.out.write("Indexing triggered for source " + id + "\n"));
  }
  return {};
}

}  // namespace sorvo::commands
