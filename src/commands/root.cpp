#include "commands/root.hpp"

#include "commands/groups.hpp"
#include "credentials/credentials.hpp"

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

namespace sorvo::commands {

errors::Result<config::Config> loadConfig() {
  SORVO_TRY_ASSIGN(config::Config cfg, config::Load());
  if (!globalOptions.APIBase.empty()) cfg.APIBase = globalOptions.APIBase;
  // The workspace is never overridden: it comes from the file alone.
  if (!globalOptions.Project.empty()) cfg.Context.ProjectID = globalOptions.Project;
  return cfg;
}

errors::Result<std::string> requireProject(const config::Config& cfg) {
  if (cfg.Context.ProjectID.empty()) {
    return errors::message(
        "no project selected: run `sorvo project switch <id>` or pass --project");
  }
  return cfg.Context.ProjectID;
}

namespace {

// Renews the client's access token: reads the stored refresh token, asks the
// service for a new pair through the same client and stores it. A failure of
// any step ends the renewal; the caller then lets the 401 stand.
errors::Result<std::string> renewToken(api::Client& client, const cancel::Context& ctx) {
  SORVO_TRY_ASSIGN(const std::string refreshToken, credentials::RefreshToken(&ctx));
  SORVO_TRY_ASSIGN(const api::Tokens tokens, client.RefreshToken(ctx, refreshToken));
  // A pair without an access token cures nothing; storing it would only
  // overwrite a refresh token that may still be good.
  if (tokens.AccessToken.empty()) {
    return errors::message("token refresh returned no access token");
  }
  SORVO_TRY(credentials::Store(tokens.AccessToken, tokens.RefreshToken, &ctx));
  return tokens.AccessToken;
}

}  // namespace

errors::Result<std::unique_ptr<api::Client>> newClient(const config::Config& cfg,
                                                       const cancel::Context* ctx) {
  SORVO_TRY_ASSIGN(std::string token, credentials::AccessToken(ctx));
  auto client = std::make_unique<api::Client>();
  client->BaseURL = cfg.APIBase;
  client->Token = std::move(token);
  // A token from the environment cannot be renewed: a 401 is final then.
  if (credentials::FromEnv().empty()) {
    client->Refresh = [](api::Client& self, const cancel::Context& runCtx) {
      return renewToken(self, runCtx);
    };
  }
  return client;
}

errors::Result<std::string> singleArg(const cli::Parsed& cmd, std::string_view usage) {
  if (cmd.count() != 1) return errors::message("usage: " + std::string(usage));
  return cmd.args().front();
}

}  // namespace sorvo::commands
