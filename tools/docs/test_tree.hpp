// A small command tree for tests of the writers: an aliased group, a leaf
// with a file option and a repeatable one, texts that roff and the shells
// treat specially, and global options declared on the root.
#pragma once

#include "cli/command.hpp"

namespace sorvo::docs::testing {

inline errors::Status noAction(const cancel::Context&, const cli::Parsed&) { return {}; }

inline cli::Command fixtureTree() {
  using cli::OptionKind;
  return cli::Command{
      .name = "tool",
      .usage = "Tool for tests",
      .options =
          {
              {.name = "verbose", .alias = "v", .usage = "say more", .global = true},
              {.name = "home", .kind = OptionKind::Text, .usage = "home directory", .global = true},
          },
      .subcommands =
          {
              {.name = "disk",
               .aliases = {"d"},
               .usage = "Work with disks",
               .subcommands =
                   {
                       {.name = "copy",
                        .aliases = {"cp"},
                        .usage = ".dot-led usage",
                        .argsUsage = "<src>",
                        .options =
                            {
                                {.name = "output",
                                 .alias = "o",
                                 .kind = OptionKind::Text,
                                 .usage = "target path (C:\\ too)"},
                                {.name = "label",
                                 .kind = OptionKind::List,
                                 .usage = "it's a label: repeatable"},
                            },
                        .action = noAction},
                   }},
              {.name = "ping", .usage = "Ping once", .action = noAction},
          },
      .version = "1.2.3",
  };
}

}  // namespace sorvo::docs::testing
