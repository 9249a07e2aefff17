#include "commands/groups.hpp"

#include "commands/root.hpp"

namespace sorvo::commands {

cli::Command workspaceCommand(Env& env) {
  return cli::Command{
      .name = "workspace",
      .usage = "Manage workspace context",
      .subcommands =
          {
              {.name = "list", .usage = "List my workspaces",
               .action = withEnv(env, runWorkspaceList)},
              {.name = "switch", .usage = "Set the current workspace",
               .argsUsage = "[workspace-id]", .action = withEnv(env, runWorkspaceSwitch)},
          },
  };
}

errors::Status runWorkspaceList(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runWorkspaceSwitch(Env& env, const cancel::Context&, const cli::Parsed& cmd) {
  if (cmd.count() > 1) return errors::message("usage: sorvo workspace switch [workspace-id]");
  // Choosing interactively from the service's list comes with the selector.
  if (cmd.count() == 0) return errors::message("not implemented yet");
  // An identifier given on the command line is stored as it is: no
  // configuration, credentials or service are needed for that.
  const std::string& id = cmd.first();
  if (id.empty()) return {};
  SORVO_TRY(env.config.set("context.workspace_id", id));
  // Only the table and JSON output report a failed write; the workspace is
  // set either way.
  if (!globalOptions.Quiet) static_cast<void>(env.out.write("Workspace set to " + id + "\n"));
  return {};
}

}  // namespace sorvo::commands
