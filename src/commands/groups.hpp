// The command groups under the root, each built beside its actions.
#pragma once

#include "cancel/context.hpp"
#include "cli/command.hpp"
#include "cli/parsed.hpp"
#include "errors/result.hpp"

namespace sorvo::commands {

cli::Command authCommand();
cli::Command workspaceCommand();
cli::Command projectCommand();
cli::Command specCommand();
cli::Command requestCommand();
cli::Command captureCommand();
cli::Command sourceCommand();

// The leaf actions, one per leaf command.
errors::Status runAuthLogin(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runAuthLogout(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runAuthStatus(const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runWorkspaceList(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runWorkspaceSwitch(const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runProjectList(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runProjectSwitch(const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runSpecList(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSpecInfo(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSpecView(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSpecDownload(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSpecLock(const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runRequestList(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runRequestView(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runRequestRegenerate(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runRequestDraft(const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runCaptureCreate(const cancel::Context& ctx, const cli::Parsed& cmd);

errors::Status runSourceList(const cancel::Context& ctx, const cli::Parsed& cmd);
errors::Status runSourceIndex(const cancel::Context& ctx, const cli::Parsed& cmd);

}  // namespace sorvo::commands
