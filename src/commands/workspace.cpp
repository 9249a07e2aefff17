#include "commands/groups.hpp"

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

errors::Status runWorkspaceSwitch(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
