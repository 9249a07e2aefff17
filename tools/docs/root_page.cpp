/*
 * Builds the manual page of the top-level command by appending its sections to one string in the
 * order they are printed. Hand-written texts in the prose notation are turned into roff by
 * roff::prose(), while the command list, the global options and the related pages are read from
 * the command tree, so they follow it when it changes. The hand-written texts do not: a change in
 * the program's behaviour has to be carried into them by hand. Some texts refer to their
 * neighbours or to other sections by name, so sections cannot be moved or renamed on their own.
 */
#include "cli/help.hpp"
#include "docs/command_paths.hpp"
#include "docs/man_common.hpp"
#include "docs/man_page.hpp"
#include "docs/roff.hpp"

namespace sorvo::docs {

namespace {

// Written in the notation of roff::prose(): each "- " line becomes a bullet, and the empty line
// after the last one ends the list, so that "sorvo talks HTTPS" starts an ordinary paragraph
// again. Signs outside ASCII may be used freely; × is written to the page as \[u00D7]. A grave
// accent opens or closes a bold span, so they have to come in pairs within a paragraph.
constexpr std::string_view kDescription =
    R"(sorvo is a command-line client for the Sorvo product-feedback service. You sign in once through the browser, choose a workspace and a project as the current context, and then work with the service from a terminal or a script:

- feed raw feedback into the service as captures, from a message, a file or standard input;
- review the feedback requests that the service derives from captures, each with a RIGE score (reach × impact × goal alignment ÷ effort), an analysis and solution paths, and either have their solution paths regenerated or answer them to have a spec drafted;
- list, read, download and lock the drafted specs, which are markdown documents;
- list the project's data sources and have them indexed again;
- see who is signed in and what the current context is, and sign out.

sorvo talks HTTPS and JSON to the service's REST API with a bearer token. The access and refresh tokens of a login live in the desktop keyring, reached through the freedesktop Secret Service on the D-Bus session bus (items of the service `sorvo-cli` with the user names `access_token` and `refresh_token`); the API base URL and the current context live in a small configuration file (see FILES).

Each run is one command. Results go to standard output as aligned tables, short messages, or with `--json` the service's JSON as it was sent. Warnings, prompts and the one line that reports a failure (`sorvo:` and the message) go to standard error, and the exit status tells the kind of failure (see EXIT STATUS).

Every command answers `--help` and has a `help` subcommand: `sorvo spec list --help` and `sorvo spec help list` show the same screen.)";

// Printed directly above the generated option items, so it holds only what applies to all of them.
// The grave accents do more than set bold: inside them `--json` becomes \-\-json, while dashes in
// the surrounding prose are left as plain hyphens.
constexpr std::string_view kGlobalIntro =
    R"(`--json`, `--quiet`, `--project` and `--api-base` are accepted by every command, before or after the command names: `sorvo --json spec list` and `sorvo spec list --json` are the same. A command that has no use for one ignores it; `--json` wins over `--quiet`. `--help` belongs to each command, `--version` to sorvo alone.

An option may be written with one dash or two (`-json`, `--q`), and its value may follow an `=` (`--project=prj_field`) or come as the next argument. `--` ends the options: every argument after it is taken as it is.)";

// One tagged item of a list. The two fields are escaped differently: a grave accent in `tag` is
// printed as a character, but in `text` it marks a code span.
struct Entry {
  std::string tag;   // set in bold
  std::string text;  // prose
};

// Environment variables the program reads, in the order a user looks for them.
std::vector<Entry> environment(const PageInfo& info) {
  // The default URL is known only from `info`, so this text is joined at run time. It is placed
  // between grave accents and read as prose afterwards, so a grave accent within the URL would end
  // the bold span early.
  const std::string apiBase =
      "The base URL of the service's REST API, in place of the one in the configuration "
      "file; `--api-base` wins over both. When none of them names one, `" +
      info.defaultApiBase + "` is used.";
  // entries() prints the items in this order. Variables that are read alike share one item with a
  // comma-separated tag, as LC_ALL, LC_CTYPE and LANG do, and the order within such a tag carries
  // meaning where the text says "the first of them".
  return {
      {"SORVO_TOKEN",
       "An access token to use in place of the one stored in the keyring, which is then not "
       "consulted for it. sorvo cannot renew such a token: when the service refuses it, the "
       "command fails "
       "with exit status 2. There is no variable for the refresh token."},
      {"SORVO_API_BASE", apiBase},
      {"SORVO_PROJECT",
       "The identifier of the current project, in place of the one in the configuration file; "
       "`--project` wins over both. The current workspace comes from the configuration file "
       "alone."},
      {"SORVO_CONFIG", "The full path of the configuration file, used as it is."},
      {"XDG_CONFIG_HOME",
       "The directory that holds the configuration directory `sorvo`, when `SORVO_CONFIG` is "
       "empty."},
      {"HOME",
       "The home directory. When `SORVO_CONFIG` and `XDG_CONFIG_HOME` are both empty, the "
       "configuration file is `$HOME/.config/sorvo/config.toml`; with `HOME` empty as well, "
       "every command that reads the configuration fails."},
      {"SORVO_EAST_ASIAN_WIDTH",
       "How wide tables count the characters of ambiguous East Asian width (such as Greek and "
       "Cyrillic letters, and some symbols), for aligning their columns: `1` counts them as two "
       "columns, any other value as one. When it is empty, the locale decides."},
      {"LC_ALL, LC_CTYPE, LANG",
       "The first of them that is not empty names the locale, which decides the width of "
       "ambiguous characters when `SORVO_EAST_ASIAN_WIDTH` is empty: two columns in a Chinese, "
       "Japanese or Korean UTF-8 locale (such as `ja_JP.UTF-8`) or with an East Asian character "
       "set (such as `eucJP`, `SJIS`, `GBK` or `Big5`), unless the name ends in `@cjk_narrow`; "
       "one column otherwise, and when none is set."},
      {"NO_COLOR",
       "When it is not empty, the arrow-key menu of `sorvo workspace switch` and `sorvo project "
       "switch` marks the highlighted line with `> ` alone, without colour."},
      {"SSL_CERT_FILE",
       "A file of CA certificates in PEM form to check the service's TLS certificate against, "
       "in place of the system's."},
      {"SSL_CERT_DIR",
       "A directory of CA certificates (with hashed names, as `openssl rehash` makes them), used "
       "in the same way."},
      {"https_proxy, HTTPS_PROXY, http_proxy, all_proxy, ALL_PROXY, no_proxy, NO_PROXY",
       "The proxy to reach the service through, and the hosts to reach directly, read as "
       "curl(1) reads them."},
      {"DBUS_SESSION_BUS_ADDRESS",
       "The session bus on which the keyring is reached. When it is empty (or `autolaunch:`), "
       "sorvo uses the socket `bus` in `$XDG_RUNTIME_DIR`, then the one in `/run/user/` "
       "followed by your user ID, then the address in the file `dbus-session` there; with an X "
       "display in `DISPLAY`, it then uses the display's bus, which `dbus-launch --autolaunch` "
       "finds or starts. Without a display it starts nothing, and fails at once."},
      {"SORVO_DEBUG",
       "When it is set and not empty, `0` or `false`, sorvo writes a trace of what it does on "
       "standard error: every HTTP request and response (method and full URL, the header lines "
       "and bodies both ways, the status and the time taken), each redirect and why it was "
       "followed or refused, the renewal of the access token, the proxy, each step in the "
       "keyring (the bus and how it was found, the collection, unlocking and prompts, whether an "
       "item was found) and which file, variable or option decided the API base and the "
       "project. It is how to see why the service refused a request: the failure line shows "
       "only the service's code, the trace its whole answer. Every line of the trace starts "
       "with `sorvo debug: `, so `grep -v '^sorvo debug: '` removes it, and the failure line "
       "stays the last line. No secret is written: the values of `Authorization`, "
       "`Proxy-Authorization`, `Cookie` and `Set-Cookie`, and those of `access_token`, "
       "`refresh_token` and `device_code` in bodies, read `[redacted]`. Bodies longer than 4096 "
       "bytes are cut, with the number of bytes left out; control characters from outside are "
       "escaped, so the trace is safe to paste into a bug report. Standard output and the exit "
       "status are the same as without it."},
      {"PATH",
       "Searched for `xdg-open`, which `sorvo auth login` starts to open the verification page "
       "in your browser."},
  };
}

// The body of the single item under FILES. "The one above" means the path that rootPage() prints
// as the item's tag, so the two must stay together. The second paragraph is joined with .IP, which
// keeps it indented under that path.
constexpr std::string_view kConfigFile =
    R"(The configuration file, in TOML: `api_base`, the API base URL, and in the table `[context]`, `workspace_id` and `project_id`, the current workspace and project. Other keys are kept but not read. Its path is `$SORVO_CONFIG` when that is set, else `$XDG_CONFIG_HOME/sorvo/config.toml`, else the one above.

sorvo writes it when the current workspace or project is switched: with mode 0600 when it creates it, in a directory it creates with mode 0700, and whole each time, so comments and the order of keys are not kept. `sorvo auth logout` removes it. Tokens are never written to it.)";

// Ends in a colon because rootPage() prints kKeyringCommands right after it; a paragraph added at
// the end would separate the explanation from its commands.
constexpr std::string_view kKeyring =
    R"(sorvo keeps the tokens of a login in the desktop keyring: a Secret Service (GNOME Keyring, KWallet or KeePassXC) on the D-Bus session bus. A desktop session has both. On a machine without a session bus (over SSH, in a container, on a server), a command that needs a token fails with a line that starts with `connect to the session bus`, with exit status 3.

Either give the access token in `SORVO_TOKEN` (see ENVIRONMENT), which needs no keyring, or start a session bus with a keyring of its own for one shell. `dbus-run-session` starts the bus and ends it with the shell; `gnome-keyring-daemon --unlock` reads the keyring's password on standard input (the first one creates the login keyring, `~/.local/share/keyrings/login.keyring`, with it; later sessions must give the same one):)";

// The lines are meant to be entered in order, as the first opens a new shell in which the others
// run. `read -s` does not echo the line typed, hence the separate echo to end it, and printf '%s'
// passes the password on without a line feed and without reading a percent sign in it as a format.
// roff::example() escapes quotes and dashes, so they can be copied from the page as ASCII.
constexpr std::string_view kKeyringCommands = R"(dbus-run-session -- bash
read -rs -p 'Keyring password: ' pw; echo
printf '%s' "$pw" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; unset pw
sorvo auth login)";

// Scripts rely on these numbers, so the list has to agree with the statuses the program really
// returns. Unlike the constexpr texts above, this vector and kExamples are filled when the program
// starts, so rootPage() must not be called from the initializer of a static object in another
// source file.
const std::vector<Entry> kExitStatus{
    {"0", "Success, help and the version included."},
    {"1",
     "A failure not listed below: a usage error, a missing option or argument, no project "
     "selected, an answers or feedback document that is not valid, or an error answer of the "
     "service with an HTTP status below 500 other than 401 and 403."},
    {"2",
     "Authentication: nobody is signed in, or the service answered with HTTP status 401 or "
     "403."},
    {"3",
     "The service or the system: an error answer with HTTP status 500 or above; an exchange "
     "that failed below HTTP (connection, name resolution, TLS, a timeout, or an interrupt "
     "while a request was in flight); a file that cannot be opened, read or written (the "
     "configuration file, an answers or feedback file, a download path); or a command name "
     "that sorvo does not know, for which it prints only `No help topic for` and the name."},
};

// Each element is an introduction that ends in a colon and the commands it introduces. The order
// matters: the third introduction starts with "and" because it continues the sentence of the
// second. Quotes need no escaping in the raw strings, as long as no command contains a closing
// parenthesis directly followed by a double quote.
const std::vector<Example> kExamples{
    {"A first session: sign in, choose the context, feed in some feedback, review the ranked "
     "requests, answer one and fetch the spec drafted from it:",
     R"(sorvo auth login
sorvo workspace switch
sorvo project switch prj_field
sorvo capture create -m "Exports time out on large projects" --tag export
sorvo request list
sorvo request view req_81c2d7
sorvo request draft req_81c2d7 -f answers.json
sorvo spec list
sorvo spec download spc_3f9a2c)"},
    {"In scripts, `--json` prints the service's JSON for jq(1):",
     R"(sorvo request list --json | jq -r '.[] | select(.score >= 5) | .name')"},
    {"and `--quiet` prints bare identifiers to loop over:",
     R"(for id in $(sorvo spec list --quiet); do
    sorvo spec download "$id" --quiet
done)"},
    {"The exit status tells a script when a new login is needed:",
     R"(sorvo auth status >/dev/null 2>&1
if [ $? -eq 2 ]; then
    sorvo auth login
fi)"},
};

std::string entries(const std::vector<Entry>& list) {
  std::string out;
  for (const Entry& entry : list) {
    // .TP takes the next output line as the tag, so the tag must fill exactly one line and the
    // text must start on a new one. The entry for status 0 becomes ".TP", then "\fB0\fR", then its
    // text. Further paragraphs use .IP because .PP would go back to the left margin.
    out += ".TP\n" + roff::line(roff::bold(entry.tag)) + roff::prose(entry.text, ".IP");
  }
  return out;
}

// Every command below the root in tree order, then the help command.
std::string commandsSection(const cli::Command& root) {
  std::string out = ".SH COMMANDS\n";
  for (const cli::Path& path : documentedPaths(root)) {
    // A path of length one is the root itself, which the rest of this page describes.
    if (path.size() > 1) out += man::commandItem(path);
  }
  // Help is written once here rather than under each command, and related() leaves it out of the
  // page list for the same reason: it would repeat for every command.
  const cli::Command& help = cli::helpCommand();
  // The usage text goes through literal(), not prose(), so grave accents in it would be printed
  // instead of marking code. What alsoCalled() returns is appended unescaped and therefore has to
  // be roff already.
  std::string body = roff::literal(man::sentence(help.usage)) + man::alsoCalled(help);
  body += " Every command has it: " + roff::bold("sorvo spec help list") + " shows the same as " +
          roff::bold("sorvo spec list --help") + ".";
  // Name and arguments are joined before line() is called, since both belong to the one line that
  // .TP reads as the tag.
  out += ".TP\n" +
         roff::line(roff::bold(root.name + " " + help.name) + " " + roff::italic(help.argsUsage)) +
         roff::line(body);
  return out;
}

std::vector<std::string> related(const cli::Command& root) {
  std::vector<std::string> pages;
  // Only the direct subcommands of the root are listed, in tree order; deeper commands are reached
  // through the pages of their groups or the COMMANDS section. The two names added after the loop
  // are pages of other programs that the texts above mention.
  for (const cli::Command& sub : root.subcommands) {
    if (!cli::isHelpCommand(sub)) pages.push_back(pageName({&root, &sub}));
  }
  pages.push_back("jq");
  pages.push_back("xdg-open");
  return pages;
}

}  // namespace

std::string rootPage(const cli::Command& root, const PageInfo& info) {
  // The helpers in man work on paths from the root downwards; the root's own path is just the
  // root.
  const cli::Path path{&root};
  std::string page = man::titleLine(path, info);
  page += ".SH NAME\n";
  // Programs that index manual pages read this line as a name, " \- " and a short description, so
  // it has to stay a single line in that form.
  page += roff::line(roff::literal(root.name) + " \\- " + roff::literal(root.usage));
  page += ".SH SYNOPSIS\n" + man::synopsis(path);
  page += ".SH DESCRIPTION\n" + roff::prose(kDescription);
  page += commandsSection(root);
  page += ".SH GLOBAL OPTIONS\n" + roff::prose(kGlobalIntro);
  page += man::optionItems(cli::ownOptions(path));
  page += ".SH ENVIRONMENT\n" + entries(environment(info));
  page += ".SH FILES\n.TP\n" + roff::line(roff::italic("~/.config/sorvo/config.toml"));
  page += roff::prose(kConfigFile, ".IP");
  // prose() ends without a paragraph macro, so .PP sets the example block off from the text.
  page += ".SH KEYRING\n" + roff::prose(kKeyring) + ".PP\n" + roff::example(kKeyringCommands);
  page += ".SH EXIT STATUS\n" + entries(kExitStatus);
  std::vector<const Example*> list;
  // The pointers refer to elements of kExamples, which is constant and lives as long as the
  // program, so they stay valid while examples() reads them.
  for (const Example& example : kExamples) list.push_back(&example);
  page += ".SH EXAMPLES\n" + man::examples(list);
  page += man::seeAlso(related(root));
  return page;
}

}  // namespace sorvo::docs
