#include "commands/groups.hpp"

#include "commands/root.hpp"
#include "config/config.hpp"

#include <cstdio>

namespace sorvo::commands {

cli::Command workspaceCommand() {
  return cli::Command{
      .name = "workspace",
      .usage = "Manage workspace context",
      .subcommands =
          {
              {.name = "list", .usage = "List my workspaces", .action = runWorkspaceList},
              {.name = "switch", .usage = "Set the current workspace",
               .argsUsage = "[workspace-id]", .action = runWorkspaceSwitch},
          },
  };
}

errors::Status runWorkspaceList(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runWorkspaceSwitch(const cancel::Context&, const cli::Parsed& cmd) {
  if (cmd.count() > 1) return errors::message("usage: sorvo workspace switch [workspace-id]");
  // Choosing interactively from the service's list comes with the selector.
  if (cmd.count() == 0) return errors::message("not implemented yet");
  // An identifier given on the command line is stored as it is: no
  // configuration, credentials or service are needed for that.
  const std::string& id = cmd.first();
  if (id.empty()) return {};
  SORVO_TRY(config::Set("context.workspace_id", id));
  if (!globalOptions.Quiet) std::printf("Workspace set to %s\n", id.c_str());
  return {};
}

}  // namespace sorvo::commands
