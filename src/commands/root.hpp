// The sorvo command tree and the global options every command accepts.
#pragma once

#include <string>
#include <string_view>

#include "api/client.hpp"
#include "cancel/context.hpp"
#include "cli/command.hpp"
#include "cli/parsed.hpp"
#include "commands/env.hpp"
#include "config/config.hpp"
#include "errors/result.hpp"
#include "output/writer.hpp"

namespace sorvo::commands {

// The four global options, filled while the command line is read and read by
// the actions afterwards.
struct GlobalOptions {
  bool JSON = false;
  bool Quiet = false;
  std::string Project;
  std::string APIBase;
};

extern GlobalOptions globalOptions;

// The root command with the whole tree, its actions bound to `env` (which
// must outlive the tree). Clears globalOptions and binds the global options
// to it. The caller sets the version.
cli::Command Root(Env& env);

// The helpers with which every action turns the command line into working
// state. None of them prints anything.

// The configuration (file, then environment) with --api-base and --project
// laid over it; an option given with an empty value overrides nothing.
errors::Result<config::Config> loadConfig(Env& env);

// The selected project's identifier, or the "no project selected" failure.
errors::Result<std::string> requireProject(const config::Config& cfg);

// A client for the configured API with the stored access token, sending
// through env.http. Unless the token comes from SORVO_TOKEN, a 401 makes the
// client renew its token with the stored refresh token and store the new
// pair in env.credentials. `ctx` ends a pending keyring prompt when the run
// is cancelled.
errors::Result<api::Client> newClient(Env& env, const config::Config& cfg,
                                      const cancel::Context& ctx);

// The command's one positional argument (an empty one counts), or the
// failure "usage: " followed by `usage`.
errors::Result<std::string> singleArg(const cli::Parsed& cmd, std::string_view usage);

// Everything `fd` yields up to its end; a failure is "read <name>: ...".
errors::Result<std::string> readToEnd(int fd, const std::string& name);

// The whole file at `path`; failures are "open <path>: ..." and
// "read <path>: ...".
errors::Result<std::string> readFile(const std::string& path);

// The action's standard output, env.out, as the output writers take it.
output::Writer stdoutWriter(Env& env);

// `text`, or "(not set)" when it is empty.
std::string orNone(std::string_view text);

}  // namespace sorvo::commands
