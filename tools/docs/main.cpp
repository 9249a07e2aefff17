// sorvo-gen-docs: writes sorvo's manual pages and shell completions, made
// from the command tree, into a staging directory laid out like share/.
//
//   sorvo-gen-docs <staging-dir> <date>
//
// <date> (YYYY-MM-DD) goes into the pages' headers unless SOURCE_DATE_EPOCH
// names another, so that the same sources give the same files.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "build_settings.hpp"
#include "docs/documented_tree.hpp"
#include "docs/generated_files.hpp"
#include "errors/result.hpp"

namespace {

namespace fs = std::filesystem;
using sorvo::errors::Result;
using sorvo::errors::Status;

// Returns the fallback as given when the variable is unset or empty. Otherwise the value is taken
// as seconds since the epoch, in UTC so that the machine's time zone cannot change the pages:
// 86400 gives "1970-01-02".
Result<std::string> pageDate(const std::string& fallback) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return fallback;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would look
  // like a bad number.
  errno = 0;
  const long long seconds = std::strtoll(epoch, &end, 10);
  // Text left after the digits, as in "12x", is refused along with overflow and negative values.
  if (errno != 0 || *end != '\0' || seconds < 0) {
    return sorvo::errors::message("SOURCE_DATE_EPOCH is not a number of seconds: " +
                                  std::string(epoch));
  }
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char text[16];
  // strftime returns 0 when the text does not fit the buffer, so a year with too many digits is
  // reported as out of range.
  if (gmtime_r(&time, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &utc) == 0) {
    return sorvo::errors::message("SOURCE_DATE_EPOCH is out of range: " + std::string(epoch));
  }
  return std::string(text);
}

Status writeFile(const fs::path& path, const std::string& content) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    return sorvo::errors::message("create " + path.parent_path().string() + ": " + ec.message());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the buffered text, so the check below also catches a write that fails only at
  // this point.
  out.close();
  if (!out) return sorvo::errors::fromErrno(errno, "write " + path.string());
  return {};
}

// Pages of commands that are gone would otherwise be installed with the rest.
Status removeStalePages(const fs::path& manDirectory, const std::set<fs::path>& written) {
  std::error_code ec;
  fs::directory_iterator it(manDirectory, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    // Only "sorvo*.1" files are candidates, which leaves other programs' pages alone. The
    // iterator's paths match those in the set because both start from the same staging path and
    // fs::path compares element by element.
    if (!name.starts_with("sorvo") || path.extension() != ".1" || written.contains(path)) continue;
    if (!fs::remove(path, ec)) break;
  }
  if (ec) return sorvo::errors::message("clean " + manDirectory.string() + ": " + ec.message());
  return {};
}

// Settles the date first, so a bad one stops the run before any file is written.
Status generate(const fs::path& staging, const std::string& fallbackDate) {
  SORVO_TRY_ASSIGN(const std::string date, pageDate(fallbackDate));
  const sorvo::docs::PageInfo info{sorvo::build::kVersion, date, sorvo::build::kDefaultApiBase};
  const sorvo::docs::DocumentedTree tree(info.version);
  std::set<fs::path> written;
  for (const auto& file : sorvo::docs::generatedFiles(tree.root(), info)) {
    const fs::path path = staging / file.path;
    SORVO_TRY(writeFile(path, file.content));
    written.insert(path);
  }
  // Runs last, with the set complete: a page missing from it would be deleted as stale.
  return removeStalePages(staging / sorvo::docs::kManDirectory, written);
}

}  // namespace

// Exits with 2 for a wrong argument count and 1 when generating fails.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sorvo-gen-docs <staging-dir> <date>\n";
    return 2;
  }
  if (const Status status = generate(argv[1], argv[2]); !status.ok()) {
    std::cerr << "sorvo-gen-docs: " << status.error().message() << "\n";
    return 1;
  }
  return 0;
}
