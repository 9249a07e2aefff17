/*
 * Keeps the hand-written manual text of the sorvo commands in one constant table and looks entries
 * up by full command line. notesFor() walks the table that allNotes() builds on the first call and
 * hands back a pointer into it, so nothing is copied on the way out. The text itself stays in
 * string literals: the entries hold views of them, and what is allocated is only the vectors
 * around those views. The table is never changed once built, so lookups may come in any order and
 * from several threads, up to the destruction of statics at program exit.
 */
#include "docs/command_notes.hpp"

namespace sorvo::docs {

namespace {

// The key of an entry is the command's names from the root down with one space between them, the
// form commandLine() in command_paths.cpp builds: the path sorvo, spec, list gives "sorvo spec
// list". Nothing ties a key to the command tree at compile time, so a command that is renamed or
// moved needs its key changed here too, or its lookup ends in nullptr. Groups such as "sorvo spec"
// have entries of their own with an empty example list, while each leaf entry has at least one
// example. The root "sorvo" has no entry. Lookup does not depend on the order as long as keys are
// unique.
const std::vector<CommandNotes>& allNotes() {
  // Built once, on the first call; C++ makes that initialisation of a local static thread-safe. In
  // the raw literals line breaks, quotes and backslashes are text as they stand, so indenting
  // continuation lines to match the code would put spaces into the text. In the here-document of
  // "sorvo request draft" it would also break the example, since the shell wants the closing EOF
  // at the start of its line. The first )" ends such a literal, so text with that pair in it needs
  // a delimiter. Ordinary adjacent literals are joined without a space: the one after "--tag" has
  // to be written.
  static const std::vector<CommandNotes> kNotes{
      {
          "sorvo auth",
          R"(Signs in to the service, signs out, and shows who is signed in.

The access and refresh tokens of a login are kept in the desktop keyring (the freedesktop Secret Service on the D-Bus session bus) under the service name `sorvo-cli`, never in the configuration file. An access token in the `SORVO_TOKEN` environment variable takes the place of the stored one.)",
          {},
      },
      {
          "sorvo auth login",
          R"(Signs in through the OAuth 2.0 device authorization flow. sorvo asks the service for a one-time code, prints it with the address of the verification page, and then polls the service until the code is approved in a browser, is denied, or expires (after the time the service gives, or 15 minutes). The first poll comes one interval after the code is shown; each "slow down" answer of the service makes the interval five seconds longer.

When standard input is a terminal (or another character device), sorvo offers to open the page: pressing Enter starts `xdg-open` with its address, and a failure to start it is reported on standard error while the wait goes on. Otherwise sorvo prints the address to open by hand and never reads standard input.

On approval both tokens are stored in the keyring, replacing any stored before, and sorvo prints `Logged in.` An interrupt (Ctrl-C) while waiting ends the login and stores nothing. The `--api-base` option chooses the service to sign in to; `--json` and `--quiet` change nothing here.)",
          {
              {"Sign in, approving the code in the browser that Enter opens:", "sorvo auth login"},
              {"Sign in to a service at another address:",
               "sorvo auth login --api-base https://feedback.example.com/v1"},
          },
      },
      {
          "sorvo auth logout",
          R"(Signs out: revokes the session at the service with the stored refresh token, deletes both stored tokens from the keyring and removes the configuration file, which also forgets the API base URL and the current workspace and project kept there.

When the service cannot revoke the session (an error answer, or no network), a warning is printed on standard error and the local state is cleared all the same. With no refresh token stored, no request is sent. Prints `Logged out.` unless `--quiet` is given.)",
          {
              {"Sign out without a message:", "sorvo auth logout --quiet"},
          },
      },
      {
          "sorvo auth status",
          R"(Shows the signed-in user's name and email address, and the current workspace and project by name where the service lists them, else by identifier; `(not set)` stands for one that is not set.

With `--json`, prints the service's user record as it was sent instead. Fails with exit status 2 when nobody is signed in.)",
          {
              {"Check who is signed in and which project commands work in:", "sorvo auth status"},
              {"Print the signed-in user's email address:",
               "sorvo auth status --json | jq -r .email"},
          },
      },
      {
          "sorvo workspace",
          R"(Lists the workspaces you belong to and chooses the current one. The current workspace is kept in the configuration file under `context.workspace_id`; `sorvo project list` and the interactive `sorvo project switch` work in it.)",
          {},
      },
      {
          "sorvo workspace list",
          R"(Prints a table of your workspaces in the service's order: identifier, name, your role in it (Member, Admin or Owner) and its number of projects.

With `--quiet`, prints only the identifiers, one per line; with `--json`, the service's response as it was sent.)",
          {
              {"List your workspaces:", "sorvo workspace list"},
          },
      },
      {
          "sorvo workspace switch",
          R"(Makes a workspace the current one. An identifier given as the argument is stored as it is, without asking the service, so this works before signing in and without a network.

Without an argument, sorvo lists your workspaces and lets you choose one: the arrow keys (or j and k) move, Enter selects, and q, Escape or Ctrl-C cancel, which changes nothing. Choosing needs a terminal on standard input.

The current project stays as it is. Prints `Workspace set to` with the workspace's name (or identifier) unless `--quiet` is given.)",
          {
              {"Choose the current workspace from a list:", "sorvo workspace switch"},
              {"Make a known workspace the current one:", "sorvo workspace switch ws_4b1e9c"},
          },
      },
      {
          "sorvo project",
          R"(Lists the projects of the current workspace and chooses the current project, which `sorvo spec list`, `sorvo request list`, `sorvo capture create` and `sorvo source list` work in.

The current project is kept in the configuration file under `context.project_id`. The `SORVO_PROJECT` environment variable and the `--project` option override it for one run.)",
          {},
      },
      {
          "sorvo project list",
          R"(Prints a table of the projects of the current workspace in the service's order: identifier, name and description (shortened to 60 characters). Without a current workspace, every project you can see is listed.

With `--quiet`, prints only the identifiers, one per line; with `--json`, the service's response as it was sent.)",
          {
              {"List the projects of the current workspace:", "sorvo project list"},
          },
      },
      {
          "sorvo project switch",
          R"(Makes a project the current one. An identifier given as the argument is looked up in all your workspaces; when the service lists it, the project's workspace becomes the current workspace as well. An identifier the service does not list is stored as it is, and the current workspace stays.

Without an argument (or with an empty one), sorvo lets you choose among the projects of the current workspace (all projects when none is set), as `sorvo workspace switch` does.

Prints `Project set to` with the project's name (or identifier) unless `--quiet` is given.)",
          {
              {"Make a project the current one, with its workspace:",
               "sorvo project switch prj_field"},
              {"Choose the current project from a list:", "sorvo project switch"},
          },
      },
      {
          "sorvo spec",
          R"(Finds, reads, downloads and locks specs: the markdown documents that the service drafts from feedback requests once their solution paths are answered (see `sorvo request draft`).

Only `sorvo spec list` needs a current project; the other commands take the identifier of a spec.)",
          {},
      },
      {
          "sorvo spec list",
          R"(Prints a table of the current project's specs, newest first: identifier, title (shortened to 50 characters), the type of the request it was drafted from, whether it is locked, and the date it was created in the local time zone.

With `--quiet`, prints only the identifiers in the same order; with `--json`, the service's response as it was sent, in the service's order.)",
          {
              {"List the specs of the current project:", "sorvo spec list"},
              {"List the specs of another project:", "sorvo spec list --project prj_dispatch"},
          },
      },
      {
          "sorvo spec info",
          R"(Prints a spec's title and identifier, the identifier of the request it was drafted from, whether it is locked, and when it was created (date and time in the local time zone), without its markdown content.

With `--json`, prints the spec as sorvo reads it, encoded as JSON with an empty `content`; keys that sorvo does not know are left out.)",
          {
              {"Show a spec's metadata:", "sorvo spec info spc_3f9a2c"},
          },
      },
      {
          "sorvo spec view",
          R"(Prints a spec's markdown content on standard output, under a heading line made of `#` and its title, ending with a newline.

With `--json`, prints the service's response as it was sent.)",
          {
              {"Read a spec in a pager:", "sorvo spec view spc_3f9a2c | less"},
          },
      },
      {
          "sorvo spec download",
          R"(Writes a spec's markdown content to a file: the path given with `--output`, or else a name made from the spec's title in the current directory. The made-up name is the title without surrounding white space, with each of `/`, `\`, `:`, `*`, `?`, `"`, `<`, `>` and `|` replaced by `-`, and `.md` appended; a blank title gives the spec's identifier and `.md`.

An existing file is overwritten; a new one is created with mode 0644 (less the umask); missing directories are not created. Prints `Wrote spec` with the title and the path, or with `--quiet` only the path. `--json` changes nothing here.)",
          {
              {"Save a spec under a name made from its title:", "sorvo spec download spc_3f9a2c"},
              {"Save it under a path of your choosing:",
               "sorvo spec download spc_3f9a2c -o docs/export-timeouts.md"},
          },
      },
      {
          "sorvo spec lock",
          R"(Locks a spec against further edits. Prints `Spec` with the title in double quotes and `locked.`; nothing with `--quiet`; the service's response with `--json`.)",
          {
              {"Lock a finished spec:", "sorvo spec lock spc_3f9a2c"},
          },
      },
      {
          "sorvo request",
          R"(Works with the feedback requests that the service derives from captures. Each request carries a RIGE score (reach × impact × goal alignment ÷ effort), an analysis and solution paths: questions with options that you answer to have a spec drafted.

The usual round is `sorvo request list` to find the requests that matter most, `sorvo request view` to read one with its solution paths, then either `sorvo request regenerate` for other solution paths or `sorvo request draft` with your answers.)",
          {},
      },
      {
          "sorvo request list",
          R"(Prints a table of the current project's requests, highest RIGE score first (requests of equal score keep the service's order): identifier, name (shortened to 50 characters), type, status and score with one decimal.

With `--quiet`, prints only the identifiers in the same order; with `--json`, the service's response as it was sent, unsorted.)",
          {
              {"Rank the requests of the current project:", "sorvo request list"},
          },
      },
      {
          "sorvo request view",
          R"(Shows one request in full: its name, type, status and score; the RIGE factors; its description and analysis; the number of captures it was built from; its numbered solution paths, each with its options and the selections made so far; and the spec drafted from it, if there is one.

`--quiet` prints the same; `--json` prints the service's response as it was sent.)",
          {
              {"Read a request with its solution paths:", "sorvo request view req_81c2d7"},
          },
      },
      {
          "sorvo request regenerate",
          R"(Asks the service to produce a request's solution paths again, guided by the expectation given with `--expectation` when there is one.

Prints `Regenerating solution paths for` with the request's name and status; nothing with `--quiet`; the service's response with `--json`.)",
          {
              {"Ask for solution paths that keep the change small:",
               "sorvo request regenerate req_81c2d7 -e \"no new settings, fix the default\""},
          },
      },
      {
          "sorvo request draft",
          R"(Sends your answers to a request's solution paths, which starts the drafting of its spec. The answers come from the JSON document named with `--file`; `-` reads it from standard input.

The document is either an array of answer objects or an object that holds that array under `answers`. An answer object has `solution_path_id`, the identifier of a solution path as `sorvo request view` shows it, and `selections`, an array of objects with `label` (the text of a chosen option, or an answer of your own) and `custom` (true for an answer of your own). At least one answer is needed; the document is checked before the configuration, the keyring or the service are touched.

Prints `Drafting spec for` with the request's name and status; nothing with `--quiet`; the service's response with `--json`.)",
          {
              {"Answer two solution paths from a file:",
               R"(cat > answers.json <<'EOF'
[
  {"solution_path_id": "sp_1", "selections": [{"label": "Batch the export", "custom": false}]},
  {"solution_path_id": "sp_2", "selections": [{"label": "Only for admins", "custom": true}]}
]
EOF
sorvo request draft req_81c2d7 -f answers.json)"},
              {"Send the answers from standard input:",
               "generate-answers | sorvo request draft req_81c2d7 -f -"},
          },
      },
      {
          "sorvo capture",
          R"(Feeds raw feedback into the current project. The service derives feedback requests from the captures (see `sorvo request`).)",
          {},
      },
      {
          "sorvo capture create",
          R"(Creates a capture in the current project. The feedback text comes from exactly one place, in this order:

- the value of `--message`, used exactly as given;
- the file named by `--file`;
- standard input, when `--file` is `-` or the first argument is `-`.

Text read from a file or standard input is trimmed of surrounding white space and must not be empty. It is read before the configuration, the project or the keyring are looked at.

`--origin` records the identifier of the feedback's origin. `--tag` adds tags: it may be given more than once, and a value is split into several tags at its commas.

Prints `Capture` with the new capture's identifier and `created.`; only the identifier with `--quiet`; the service's response with `--json`.)",
          {
              {"Capture a customer's remark, with two tags:",
               "sorvo capture create -m \"Exports time out on large projects\" --tag "
               "export,performance"},
              {"Capture the text of a support ticket saved in a file:",
               "sorvo capture create -f ticket-4821.txt --origin zendesk-4821"},
              {"Capture what another program prints:", "xclip -o | sorvo capture create -"},
          },
      },
      {
          "sorvo source",
          R"(Lists the current project's data sources, which the service indexes, and has a source indexed again.)",
          {},
      },
      {
          "sorvo source list",
          R"(Prints a table of the current project's data sources in the service's order: identifier, provider, type, name (shortened to 40 characters), lookup status (`-` when it has none) and when it was last indexed, in the local time zone (`never` when it has not been).

With `--quiet`, prints only the identifiers, one per line; with `--json`, the service's response as it was sent.)",
          {
              {"List the data sources of the current project:", "sorvo source list"},
          },
      },
      {
          "sorvo source index",
          R"(Asks the service to index a data source again. Prints `Indexing triggered for source` and the identifier unless `--quiet` is given; `--json` changes nothing here.)",
          {
              {"Re-index every data source of the current project:",
               R"(for id in $(sorvo source list --quiet); do
    sorvo source index "$id"
done)"},
          },
      },
  };
  // Returned by reference, which notesFor() relies on: it gives out addresses of elements, and
  // with a copy returned here those would point into a temporary vector that is gone by the time
  // the caller reads them. The static lives until program exit, and as the vector is const no
  // insertion can move its elements. The views inside need the same care: a literal lives for the
  // whole program, but a std::string built within the table's initialiser would be destroyed at
  // the end of that statement and leave its view dangling.
  return kNotes;
}

}  // namespace

// Compares the whole text byte by byte, with no trimming, case folding, prefix match or alias
// lookup. "sorvo spec" finds the group's entry and not that of "sorvo spec list"; "Sorvo spec" and
// "spec list" without the root's name find nothing. A page name joined by dashes, such as
// "sorvo-spec-list", finds nothing either, so the argument has to come from commandLine(path) and
// not from pageName(path). The view is read only during the call and need not outlive it. The
// result belongs to the table: the caller must not delete it and may keep it until statics are
// destroyed.
const CommandNotes* notesFor(std::string_view commandLine) {
  // notes must be a reference: its address is returned from inside the loop, and a copy made per
  // turn would die with that turn. The scan is linear and compares in table order until one entry
  // fits: "sorvo auth" is found at the first comparison, "sorvo auth status" at the fourth, "sorvo
  // source index" only at the last, and an unknown command fails after all of them. With a table
  // this small that does without an index beside it, which would have to be kept in step with the
  // entries.
  for (const CommandNotes& notes : allNotes()) {
    // The == of string_view compares lengths and characters, not addresses, so a command line put
    // together at run time matches the literal with the same text. The first match ends the
    // search: if two entries had the same key, the later one would never be returned and no error
    // would tell of it, so a key may stand in the table only once. The address is that of the
    // element itself, so asking twice for one command gives the same pointer.
    if (notes.command == commandLine) return &notes;
  }
  // Reached after the whole table has been tried, also for an empty command line, as no key is
  // empty. This is an ordinary answer and not an error: "sorvo" itself gets it, and so does a help
  // subcommand such as "sorvo help". A caller that goes through documentedPaths() meets it at
  // once, since the root is the first path there, and so has to test the pointer before it reads
  // description or examples. An entry without examples is a different case: the pointer is valid
  // and examples is an empty vector.
  return nullptr;
}

}  // namespace sorvo::docs
