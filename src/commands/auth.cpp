/*
 * Builds the auth command group and carries out logout and status; its login entry is wired to
 * runAuthLogin. Both actions load the configuration first and stop if that fails. Logout tries to
 * end the session at the service, then clears local state whatever the service answered. Status
 * insists on a user from the service, but treats the workspace and project names as optional.
 */
#include "commands/auth_helpers.hpp"
#include "commands/groups.hpp"
#include "commands/root.hpp"
#include "output/json.hpp"
#include "text/one_line.hpp"

namespace sorvo::commands {

cli::Command authCommand(Env& env) {
  return cli::Command{
      .name = "auth",
      .usage = "Authenticate with Sorvo",
      .subcommands =
          {
              {.name = "login",
               .usage = "Log in via the browser (device flow)",
               .action = withEnv(env, runAuthLogin)},
              {.name = "logout",
               .usage = "Revoke the session and clear local credentials",
               .action = withEnv(env, runAuthLogout)},
              {.name = "status",
               .usage = "Show the logged-in user and current context",
               .action = withEnv(env, runAuthStatus)},
          },
  };
}

errors::Status runAuthLogout(Env& env, const cancel::Context& ctx, const cli::Parsed&) {
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  // Without a stored refresh token (or a readable keyring) there is no
  // session to revoke: the local state is cleared all the same.
  if (auto refresh = env.credentials.RefreshToken(ctx); refresh.ok()) {
    // An unreadable access token does not stop the revocation: the client goes out with an empty
    // one, and the refresh token is still handed to Logout.
    auto access = env.credentials.AccessToken(ctx);
    api::Client client;
    client.BaseURL = cfg.APIBase;
    client.Token = access.ok() ? *access : std::string();
    client.HTTPClient = env.http;
    client.Trace = env.trace;
    // A failed revocation is only warned about, so the clearing below is still reached.
    if (errors::Status revoked = client.Logout(ctx, *refresh); !revoked.ok()) {
      static_cast<void>(env.err.write(
          "warning: failed to revoke session: " + text::oneLine(revoked.error().message()) + "\n"));
    }
  }
  // If the credentials cannot be cleared, the action returns here with the configuration untouched
  // and without "Logged out.".
  SORVO_TRY(env.credentials.Clear(ctx));
  SORVO_TRY(env.config.clear());
  if (!globalOptions.Quiet) static_cast<void>(env.out.write("Logged out.\n"));
  return {};
}

ContextNames resolveContextNames(const cancel::Context& ctx, api::Client& client,
                                 const std::string& workspaceId, const std::string& projectId) {
  // Starting from the identifiers makes them the fallback for whatever the loops below do not
  // match.
  ContextNames names{workspaceId, projectId};
  if (workspaceId.empty() && projectId.empty()) return names;
  auto listed = client.ListWorkspaces(ctx);
  // Names are a courtesy: without the list the identifiers are shown.
  if (!listed.ok() || !listed->value) return names;
  for (const api::Workspace& ws : *listed->value) {
    if (ws.ID == workspaceId) names.workspace = ws.Name;
    if (!ws.Projects) continue;
    for (const api::Project& p : *ws.Projects) {
      if (p.ID == projectId) names.project = p.Name;
    }
  }
  return names;
}

errors::Status runAuthStatus(Env& env, const cancel::Context& ctx, const cli::Parsed&) {
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  SORVO_TRY_ASSIGN(const auto user, client.CurrentUser(ctx));
  // JSON output returns before the names are resolved, so the workspace list is not requested for
  // it.
  if (globalOptions.JSON) {
    return output::JSON(stdoutWriter(env), user.raw);
  }
  const ContextNames names =
      resolveContextNames(ctx, client, cfg.Context.WorkspaceID, cfg.Context.ProjectID);
  static_cast<void>(env.out.write("Logged in as " + std::string(user.value.Name) + " (" +
                                  std::string(user.value.Email) + ")\n" +
                                  "Workspace: " + orNone(names.workspace) + "\n" +
                                  "Project:   " + orNone(names.project) + "\n"));
  return {};
}

}  // namespace sorvo::commands
