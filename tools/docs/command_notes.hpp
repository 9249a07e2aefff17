// The hand-written part of each command's manual page: what the command
// does beyond its one-line usage, and examples. Written in the prose
// notation of roff::prose().
#pragma once

#include <string_view>
#include <vector>

namespace sorvo::docs {

struct Example {
  std::string_view intro;     // one sentence, ending in ":"
  std::string_view commands;  // shell lines, printed as they are
};

struct CommandNotes {
  std::string_view command;  // "sorvo spec list"
  std::string_view description;
  std::vector<Example> examples;
};

// The notes of the command called `commandLine` ("sorvo spec list"), or
// nullptr for a command nobody has written notes for yet.
const CommandNotes* notesFor(std::string_view commandLine);

}  // namespace sorvo::docs
