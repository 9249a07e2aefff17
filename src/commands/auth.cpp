#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command authCommand() {
  return cli::Command{
      .name = "auth",
      .usage = "Authenticate with Sorvo",
      .subcommands =
          {
              {.name = "login", .usage = "Log in via the browser (device flow)",
               .action = runAuthLogin},
              {.name = "logout", .usage = "Revoke the session and clear local credentials",
               .action = runAuthLogout},
              {.name = "status", .usage = "Show the logged-in user and current context",
               .action = runAuthStatus},
          },
  };
}

errors::Status runAuthLogin(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runAuthLogout(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runAuthStatus(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
