#include "commands/root.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "commands/groups.hpp"

namespace sorvo::commands {

GlobalOptions globalOptions;

cli::Action withEnv(Env& env, EnvAction action) {
  return [&env, action](const cancel::Context& ctx, const cli::Parsed& cmd) {
    return action(env, ctx, cmd);
  };
}

cli::Command Root(Env& env) {
  globalOptions = GlobalOptions{};
  return cli::Command{
      .name = "sorvo",
      .usage = "Sorvo from the command line",
      .options =
          {
              {.name = "json",
               .usage = "output raw API JSON",
               .global = true,
               .boolTarget = &globalOptions.JSON},
              {.name = "quiet",
               .alias = "q",
               .usage = "only output essential results",
               .global = true,
               .boolTarget = &globalOptions.Quiet},
              {.name = "project",
               .kind = cli::OptionKind::Text,
               .usage = "override the current project context",
               .global = true,
               .textTarget = &globalOptions.Project},
              {.name = "api-base",
               .kind = cli::OptionKind::Text,
               .usage = "override the API base URL",
               .global = true,
               .textTarget = &globalOptions.APIBase},
          },
      .subcommands = {authCommand(env), workspaceCommand(env), projectCommand(env),
                      specCommand(env), requestCommand(env), captureCommand(env),
                      sourceCommand(env)},
  };
}

}  // namespace sorvo::commands

namespace sorvo::commands {

errors::Result<config::Config> loadConfig(Env& env) {
  SORVO_TRY_ASSIGN(config::Config cfg, env.config.load());
  if (!globalOptions.APIBase.empty()) cfg.APIBase = globalOptions.APIBase;
  // The workspace is never overridden: it comes from the file alone.
  if (!globalOptions.Project.empty()) cfg.Context.ProjectID = globalOptions.Project;
  if (env.trace) {
    if (!globalOptions.APIBase.empty()) env.trace->note("config: --api-base sets the API base");
    if (!globalOptions.Project.empty()) env.trace->note("config: --project sets the project");
    env.trace->note("config: API base " + config::shownBase(cfg.APIBase) + ", project " +
                    orNone(cfg.Context.ProjectID) + ", workspace " +
                    orNone(cfg.Context.WorkspaceID));
  }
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
errors::Result<std::string> renewToken(credentials::TokenStore& store, api::Client& client,
                                       const cancel::Context& ctx) {
  SORVO_TRY_ASSIGN(const std::string refreshToken, store.RefreshToken(ctx));
  SORVO_TRY_ASSIGN(const auto fetched, client.RefreshToken(ctx, refreshToken));
  const std::string access(fetched.value.AccessToken);
  // A pair without an access token cures nothing; storing it would only
  // overwrite a refresh token that may still be good.
  if (access.empty()) {
    return errors::message("token refresh returned no access token");
  }
  // A token with a control character would add header lines to every later
  // request: such a pair is neither used nor kept.
  const std::string refresh(fetched.value.RefreshToken);
  SORVO_TRY(api::checkToken(access, "access token"));
  SORVO_TRY(api::checkToken(refresh, "refresh token"));
  SORVO_TRY(store.Store(access, refresh, ctx));
  return access;
}

}  // namespace

errors::Result<api::Client> newClient(Env& env, const config::Config& cfg,
                                      const cancel::Context& ctx) {
  credentials::TokenStore& store = env.credentials;
  SORVO_TRY_ASSIGN(std::string token, store.AccessToken(ctx));
  api::Client client;
  client.BaseURL = cfg.APIBase;
  client.Token = std::move(token);
  client.HTTPClient = env.http;
  client.Trace = env.trace;
  // A token from the environment cannot be renewed: a 401 is final then.
  if (store.FromEnv().empty()) {
    client.Refresh = [&store](api::Client& self, const cancel::Context& runCtx) {
      return renewToken(store, self, runCtx);
    };
  }
  return client;
}

errors::Result<std::string> singleArg(const cli::Parsed& cmd, std::string_view usage) {
  if (cmd.count() != 1) return errors::message("usage: " + std::string(usage));
  return cmd.args().front();
}

errors::Result<std::string> readToEnd(int fd, const std::string& name) {
  std::string data;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::fromErrno(errno, "read " + name);
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

errors::Result<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::fromErrno(errno, "open " + path);
  auto data = readToEnd(fd, path);
  ::close(fd);
  return data;
}

output::Writer stdoutWriter(Env& env) {
  return [&env](std::string_view bytes) { return env.out.write(bytes); };
}

std::string orNone(std::string_view text) {
  return text.empty() ? std::string("(not set)") : std::string(text);
}

}  // namespace sorvo::commands
