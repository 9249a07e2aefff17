// The command groups under the root, each built beside its actions.
#pragma once

#include "cancel/context.hpp"
#include "cli/command.hpp"
#include "cli/parsed.hpp"
#include "commands/env.hpp"
#include "errors/result.hpp"

namespace sorvo::commands {

// Each builder returns its group by value, with the leaves already bound to `env`. projectCommand,
// for one, pairs `list` with runProjectList and `switch` with runProjectSwitch through withEnv.
// Building a group therefore only describes the commands; an action runs once the command tree
// calls it.
cli::Command authCommand(Env& env);
cli::Command workspaceCommand(Env& env);
cli::Command projectCommand(Env& env);
cli::Command specCommand(Env& env);
cli::Command requestCommand(Env& env);
cli::Command captureCommand(Env& env);
cli::Command sourceCommand(Env& env);

// A leaf action: what it may reach of the outside world comes in `env`.
using EnvAction = errors::Status (*)(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);

// `action` bound to `env`, as the command tree calls it.
cli::Action withEnv(Env& env, EnvAction action);

// The leaf actions, one per leaf command.
errors::Status runAuthLogin(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runAuthLogout(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runAuthStatus(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runWorkspaceList(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runWorkspaceSwitch(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);

// runProjectList takes no input from `cmd`, while runProjectSwitch accepts at most one argument
// and, without one, lets the user pick from a list.
errors::Status runProjectList(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runProjectSwitch(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runSpecList(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSpecInfo(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSpecView(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSpecDownload(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSpecLock(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);

// The list depends on a selected project and fails through requireProject without one. The three
// actions below take the request's identifier as their single argument instead and never ask for a
// project.
errors::Status runRequestList(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runRequestView(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runRequestRegenerate(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
// Reads and checks the answers before it loads the configuration or builds a client, so a bad
// document fails without touching the credentials.
errors::Status runRequestDraft(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runCaptureCreate(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runSourceList(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSourceIndex(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd);

}  // namespace sorvo::commands
