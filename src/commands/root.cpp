#include "commands/root.hpp"

#include "commands/groups.hpp"

namespace sorvo::commands {

GlobalOptions globalOptions;

cli::Command Root() {
  globalOptions = GlobalOptions{};
  return cli::Command{
      .name = "sorvo",
      .usage = "Sorvo from the command line",
      .options =
          {
              {.name = "json", .usage = "output raw API JSON", .global = true,
               .boolTarget = &globalOptions.JSON},
              {.name = "quiet", .alias = "q", .usage = "only output essential results",
               .global = true, .boolTarget = &globalOptions.Quiet},
              {.name = "project", .kind = cli::OptionKind::Text,
               .usage = "override the current project context", .global = true,
               .textTarget = &globalOptions.Project},
              {.name = "api-base", .kind = cli::OptionKind::Text,
               .usage = "override the API base URL", .global = true,
               .textTarget = &globalOptions.APIBase},
          },
      .subcommands = {authCommand(), workspaceCommand(), projectCommand(), specCommand(),
                      requestCommand(), captureCommand(), sourceCommand()},
  };
}

}  // namespace sorvo::commands
