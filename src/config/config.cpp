#include "config/config.hpp"

#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "build_settings.hpp"
#include "config/atomic_file.hpp"
#include "config/decode.hpp"
#include "config/encode.hpp"
#include "config/path_clean.hpp"
#include "config/toml_file.hpp"
#include "text/one_line.hpp"
#include "trace/trace.hpp"

namespace sorvo::config {
namespace {

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Walks the dotted key, making tables where they are missing and replacing
// any other value on the way with a table, then stores the text.
void setDotted(toml::table& root, const std::string& key, const std::string& value) {
  toml::table* table = &root;
  size_t start = 0;
  for (size_t dot; (dot = key.find('.', start)) != std::string::npos; start = dot + 1) {
    std::string part = key.substr(start, dot - start);
    toml::node* node = table->get(part);
    if (node == nullptr || !node->is_table()) {
      node = &table->insert_or_assign(part, toml::table{}).first->second;
    }
    table = node->as_table();
  }
  table->insert_or_assign(key.substr(start), value);
}

// Which variable chose the file's path, as Path() decides it.
std::string pathSource() {
  if (!env("SORVO_CONFIG").empty()) return "SORVO_CONFIG";
  if (!env("XDG_CONFIG_HOME").empty()) return "XDG_CONFIG_HOME";
  return "HOME";
}

}  // namespace

errors::Result<std::string> Path() {
  if (std::string explicitPath = env("SORVO_CONFIG"); !explicitPath.empty()) return explicitPath;
  std::string base = env("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = env("HOME");
    if (home.empty()) return errors::message("$HOME is not defined");
    base = joinPath(home, ".config");
  }
  return joinPath(base, "sorvo", "config.toml");
}

std::string shownBase(const std::string& base) {
  if (base.find("://") != std::string::npos) return base;
  const auto at = base.find('@');
  if (at == std::string::npos || at > base.find('/')) return base;
  return "***" + base.substr(at);
}

errors::Result<Config> Load() { return loadTraced(nullptr); }

errors::Result<Config> loadTraced(trace::Trace* trace) {
  auto note = [trace](const std::string& text) {
    if (trace) trace->note("config: " + text);
  };
  Config cfg;
  cfg.APIBase = build::kDefaultApiBase;
  SORVO_TRY_ASSIGN(std::string path, Path());
  SORVO_TRY_ASSIGN(std::optional<toml::table> tree, loadTree(path));
  if (tree) {
    note("read " + path + " (path from " + pathSource() + ")");
    if (auto decoded = decodeConfig(*tree, cfg); !decoded.ok()) {
      return errors::wrap("parse config " + text::oneLine(path) + ": ", decoded.error());
    }
    if (cfg.APIBase.empty()) cfg.APIBase = build::kDefaultApiBase;
    if (trace) {
      note(cfg.APIBase == build::kDefaultApiBase
               ? "the file sets no api_base"
               : "api_base " + shownBase(cfg.APIBase) + " from the file");
      if (!cfg.Context.ProjectID.empty())
        note("project " + cfg.Context.ProjectID + " from the file");
      if (!cfg.Context.WorkspaceID.empty()) {
        note("workspace " + cfg.Context.WorkspaceID + " from the file");
      }
    }
  } else {
    note("no file at " + path + " (path from " + pathSource() + "): the defaults stand");
  }
  if (std::string apiBase = env("SORVO_API_BASE"); !apiBase.empty()) {
    note("SORVO_API_BASE sets the API base " + shownBase(apiBase));
    cfg.APIBase = apiBase;
  }
  if (std::string project = env("SORVO_PROJECT"); !project.empty()) {
    note("SORVO_PROJECT sets the project " + project);
    cfg.Context.ProjectID = project;
  }
  return cfg;
}

errors::Status Set(const std::string& key, const std::string& value) {
  SORVO_TRY_ASSIGN(std::string path, Path());
  SORVO_TRY_ASSIGN(std::optional<toml::table> tree, loadTree(path));
  if (!tree) tree.emplace();
  setDotted(*tree, key, value);
  SORVO_TRY_ASSIGN(std::string content, encodeToml(*tree));
  // The directory as the kernel reaches it on the way to the file: a cleaned
  // "lnk/../dir" would name another place when lnk is a symbolic link.
  SORVO_TRY(makeDirs(directoryOf(path), kDirMode));
  return replaceFile(path, content, kFileMode);
}

errors::Status Clear() {
  SORVO_TRY_ASSIGN(std::string path, Path());
  // Only a file (or a link, never what it leads to) is removed: a device
  // node or a FIFO given as the path is the user's and stays.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) &&
      !S_ISDIR(st.st_mode)) {
    return {};
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return errors::fromErrno(errno, "remove " + path);
  }
  return {};
}

}  // namespace sorvo::config
