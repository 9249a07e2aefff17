// The user's configuration file: where it lives, what it holds, and updating
// one dotted key while keeping every other key of the file.
#pragma once

#include <string>

#include "errors/result.hpp"

namespace sorvo::trace {
class Trace;
}

namespace sorvo::config {

// The current context: identifiers of the chosen workspace and project,
// empty when none is chosen.
struct Context {
  std::string WorkspaceID;  // file key "workspace_id"
  std::string ProjectID;    // file key "project_id"
};

// The configuration record.
struct Config {
  std::string APIBase;             // file key "api_base"
  sorvo::config::Context Context;  // file table "context"
};

// The file's path: SORVO_CONFIG unchanged, else XDG_CONFIG_HOME (or
// $HOME/.config) joined with "sorvo/config.toml" and cleaned lexically.
// Fails with "$HOME is not defined" when all three are empty.
errors::Result<std::string> Path();

// Defaults, then the file when it exists, then SORVO_API_BASE and
// SORVO_PROJECT. Fails with "load config <path>: ..." when the file cannot be
// read or is not TOML, "parse config <path>: ..." when a known key holds a
// value of an unusable type.
errors::Result<Config> Load();

// Load, with `trace` (when not null) told which file was read and what
// decided the API base and the project.
errors::Result<Config> loadTraced(trace::Trace* trace);

// The API base as the trace shows it. With a scheme the trace itself hides
// a password; one typed without its scheme ("user:password@host") is no URL
// to it, so what stands before the "@" is hidden here.
std::string shownBase(const std::string& base);

// Stores `value` as text under the dotted `key` ("context.project_id") and
// rewrites the file whole, atomically. Other keys keep their values and types;
// comments and layout are not kept. Fails with "load config <path>: ..." (and
// writes nothing) when the existing file is unreadable or not TOML, or with
// the OS failure of creating the directory or writing the file.
errors::Status Set(const std::string& key, const std::string& value);

// Removes the file, or the symbolic link the path names; a missing file is
// success. The directory stays, and so does a device node, FIFO or socket
// given as the path (success: there is no file of ours to remove).
errors::Status Clear();

}  // namespace sorvo::config
