#include <vector>

#include "commands/groups.hpp"
#include "commands/root.hpp"
#include "output/json.hpp"
#include "output/table.hpp"
#include "prompt/select.hpp"

namespace sorvo::commands {

cli::Command workspaceCommand(Env& env) {
  return cli::Command{
      .name = "workspace",
      .usage = "Manage workspace context",
      .subcommands =
          {
              {.name = "list",
               .usage = "List my workspaces",
               .action = withEnv(env, runWorkspaceList)},
              {.name = "switch",
               .usage = "Set the current workspace",
               .argsUsage = "[workspace-id]",
               .action = withEnv(env, runWorkspaceSwitch)},
          },
  };
}

namespace {

// Without membership data the cell stays empty. A role number that has no name here is shown as
// digits, so 7 gives "7" instead of an error.
std::string roleName(const std::optional<api::WorkspaceMember>& member) {
  if (!member) return "";
  switch (member->Role) {
    case 1:
      return "Member";
    case 2:
      return "Admin";
    case 3:
      return "Owner";
    default:
      return std::to_string(member->Role);
  }
}

struct Chosen {
  std::string id;  // empty: nothing was chosen
  std::string name;
};

// Has three kinds of result: a chosen workspace, an empty Chosen when the user backs out of the
// prompt, and an error. The name is left empty for an identifier from the command line, as nothing
// has been looked up.
errors::Result<Chosen> chooseWorkspace(Env& env, const cancel::Context& ctx,
                                       const cli::Parsed& cmd) {
  if (cmd.count() > 1) return errors::message("usage: sorvo workspace switch [workspace-id]");
  // An identifier given on the command line is taken as it is: no
  // configuration, credentials or service are needed for that.
  if (cmd.count() == 1) return Chosen{cmd.first(), ""};

  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  SORVO_TRY_ASSIGN(const auto listed, client.ListWorkspaces(ctx));
  // A missing list and an empty one are the same failure, reported before the prompt, which would
  // have nothing to offer.
  if (!listed.value || listed.value->empty()) return errors::message("no workspaces available");
  std::vector<prompt::Item> items;
  items.reserve(listed.value->size());
  for (const api::Workspace& ws : *listed.value) {
    items.push_back({std::string(ws.ID), std::string(ws.Name)});
  }
  // The prompt is given env.err, which keeps standard output for the command's result.
  auto chosen = prompt::Select(
      env.in, env.err,
      "Select a workspace (↑/↓ or j/k to move, Enter to select, q to cancel):", items,
      prompt::styleFrom(env.lookupEnv));
  if (!chosen.ok()) {
    // Cancelling is a normal outcome: the empty Chosen makes the caller stop with success and
    // leave the setting alone. Other prompt failures are passed on.
    if (errors::is(chosen.error(), prompt::ErrSelectionCancelled)) return Chosen{};
    return chosen.error();
  }
  return Chosen{std::move(chosen->ID), std::move(chosen->Label)};
}

}  // namespace

errors::Status runWorkspaceList(Env& env, const cancel::Context& ctx, const cli::Parsed&) {
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  const output::Writer out = stdoutWriter(env);
  // With both options given, --json is tested first and wins over --quiet.
  if (globalOptions.JSON) {
    SORVO_TRY_ASSIGN(const auto raw, client.ListWorkspaces(ctx, api::Decoding::CheckOnly));
    return output::JSON(out, raw.raw);
  }
  SORVO_TRY_ASSIGN(const auto listed, client.ListWorkspaces(ctx));
  static const std::vector<api::Workspace> kNone;
  const std::vector<api::Workspace>& workspaces = listed.value ? *listed.value : kNone;
  if (globalOptions.Quiet) {
    std::string ids;
    for (const api::Workspace& ws : workspaces) ids.append(ws.ID).append("\n");
    if (!ids.empty()) static_cast<void>(env.out.write(ids));
    return {};
  }
  output::Table table({"ID", "NAME", "ROLE", "PROJECTS"}, output::ambiguousWidth(env.lookupEnv));
  for (const api::Workspace& ws : workspaces) {
    const std::string role = roleName(ws.Member);
    // A workspace whose project list is absent counts as having 0 projects.
    const std::string count = std::to_string(ws.Projects ? ws.Projects->size() : 0);
    table.addRow({ws.ID, ws.Name, role, count});
  }
  return table.write(out);
}

errors::Status runWorkspaceSwitch(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  SORVO_TRY_ASSIGN(const Chosen chosen, chooseWorkspace(env, ctx, cmd));
  if (chosen.id.empty()) return {};
  // Storing comes before the message, so a failure to save returns its error and nothing claims
  // that the workspace was set.
  SORVO_TRY(env.config.set("context.workspace_id", chosen.id));
  // Only the table and JSON output report a failed write; the workspace is
  // set either way.
  if (!globalOptions.Quiet) {
    // Falls back to the identifier when there is no name, as happens with `workspace switch <id>`.
    const std::string& shown = chosen.name.empty() ? chosen.id : chosen.name;
    static_cast<void>(env.out.write("Workspace set to " + shown + "\n"));
  }
  return {};
}

}  // namespace sorvo::commands
