/*
 * Fills an empty store with fixed demonstration records whose times are all offsets from one
 * `now`. Constant tables of plain structs hold the texts, and the add functions turn their rows
 * into stored records. Relations are plain string ids that nothing checks at compile time, so a
 * renamed id has to be changed in each table that refers to it. Order matters in addRequests,
 * where requests are stored before the specs that look them up, and generated requests are added
 * after the fixed data.
 */
#include "sandbox/seed.hpp"

#include <utility>
#include <vector>

#include "sandbox/resources.hpp"
#include "sandbox/writing.hpp"

namespace sorvo::sandbox {
namespace {

// Every text below is a literal: the records point at static storage.

struct CaptureSeed {
  // A row holds only a title and a body. The id, the status and the links to request and project
  // are filled in by addRequests.
  const char* name;
  const char* description;
};

// The rows in requestSeeds() fill these members by position. The first four are all strings, so
// two texts in the wrong order still compile and end up in the wrong fields.
struct PathSeed {
  const char* id;
  const char* question;
  const char* context;
  const char* impact;
  bool multiple;
  std::vector<records::SolutionOption> options;
  // A selection repeats the text of its option exactly, because there is no index or option id to
  // link the two. Rewording an option means rewording its selection as well. Rows with `multiple`
  // false hold at most one selection.
  std::vector<records::SolutionSelection> selections;
};

// Filled by position, so the order of the four numbers carries the meaning: {8, 3, 1.2, 4} gives a
// score of 8 * 3 * 1.2 / 4 = 7.2. Effort is the divisor and must not be zero.
struct Factors {
  double reach, impact, goal, effort;
};

// One row becomes a stored request with its captures and solution paths nested in it. `project`
// has to be an id from addWorkspaces; with any other value the request is still stored but belongs
// to no listed project.
struct RequestSeed {
  // Unique across the table and used by SpecSeed::request to find the row. In prj_dispatch no id
  // may begin with "req_g", because a test searches that project's reply for this prefix to detect
  // generated requests.
  const char* id;
  const char* project;
  const char* name;
  const char* type;
  const char* status;
  Factors rige;
  int daysAgo;
  const char* description;
  const char* analysis;
  std::vector<CaptureSeed> captures;
  std::vector<PathSeed> paths;
};

// A spec names its request but no project: addRequests takes the project from the request, so the
// two cannot disagree.
struct SpecSeed {
  const char* id;
  const char* request;
  const char* title;
  bool locked;
  // Smaller than the daysAgo of the request it belongs to, so that a spec is newer than its
  // request: 28 against 30, 40 against 45 and 22 against 25.
  int daysAgo;
  int offsetSeconds;  // east of UTC, as the service wrote the time
  const char* content;
};

// Unlike a spec, a source hangs directly on a project and has no request to take it from, so the
// row names the project itself.
struct SourceSeed {
  const char* id;
  const char* project;
  const char* provider;
  const char* type;
  const char* subject;
  const char* displayName;
  const char* status;
  int hoursAgo;  // -1: never indexed
};

// Days count as flat 24 hours, with no regard to clock changes: ago(now, 9, 3) lies 24 * 9 + 3 =
// 219 hours before `now`.
json::Timestamp ago(TimePoint now, int days, int hours = 0, int offsetSeconds = 0) {
  const json::Timestamp t = timestampOf(now - std::chrono::hours(24 * days + hours));
  // Only the whole seconds are carried over. The offset does not move the instant, since
  // unixSeconds() is passed on unchanged; it only sets the zone the time is expressed in.
  return json::Timestamp(t.unixSeconds(), 0, offsetSeconds);
}

// Builds the two workspaces with their projects. The project ids written here are the ones that
// the request and source tables refer to.
void addWorkspaces(Store& store, bool firehose) {
  records::Workspace larkspur;
  larkspur.ID = "ws_larkspur";
  larkspur.Name = "Larkspur Labs";
  larkspur.TeamSize = "11-50";
  // The user owns this workspace and is a plain member of the other one, so that both roles can be
  // tried with a single sign-in. A test expects the two roles to differ.
  larkspur.Member = records::WorkspaceMember{kRoleOwner};
  // The second value of each project repeats the ID of the workspace that holds it. The assignment
  // also makes the optional list present, which the push_back through -> below relies on.
  larkspur.Projects = std::vector<records::Project>{
      {"prj_field", "ws_larkspur", "Field App",
       "The iOS and Android app that field technicians use for work orders, offline sync and "
       "photo reports."},
      {"prj_dispatch", "ws_larkspur", "Dispatch Console",
       "Browser dashboard where dispatchers plan routes, assign jobs and review the day's "
       "reports."},
  };
  // Depends on the same condition as the call to addGeneratedRequests in seed(), so the project is
  // listed exactly when requests are generated for it.
  if (firehose) {
    larkspur.Projects->push_back(
        {kFirehoseProject, "ws_larkspur", "Firehose", "Generated feedback for load tests."});
  }

  records::Workspace harbor;
  harbor.ID = "ws_harbor";
  harbor.Name = "Harbor & Finch";
  harbor.TeamSize = "2-10";
  harbor.Member = records::WorkspaceMember{kRoleMember};
  // The description contains a real line break, which JSON has to escape, so this project also
  // exercises text that spans lines.
  harbor.Projects = std::vector<records::Project>{
      {"prj_storefront", "ws_harbor", "Storefront",
       "Online shop for handmade ceramics:\ncatalogue, checkout, gift wrapping and order "
       "tracking."},
  };
  // Assigns the whole list instead of appending, so workspaces already in the store would be
  // replaced.
  store.workspaces = {std::move(larkspur), std::move(harbor)};
}

// Twelve rows: six for prj_field, three for prj_dispatch and three for prj_storefront. A test
// expects exactly twelve requests over all projects, so adding or removing a row means changing
// that number. Some rows have no solution paths and some texts are German or Japanese, which gives
// clients empty lists and multi-byte text to handle.
const std::vector<RequestSeed>& requestSeeds() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls reuse the same table.
  static const std::vector<RequestSeed> kSeeds = {
      {"req_offline_photos",
       "prj_field",
       "Queue photo uploads while offline",
       "feature",
       "needs_answers",
       {8, 3, 1.2, 4},
       9,
       "Technicians photograph the finished job before they leave the site. In basements, "
       "plant rooms and rural sites there is often no signal, the upload fails and the photo "
       "report goes out without pictures. They want the app to keep the photos and send them "
       "when the connection is back.",
       "Three captures from two customers describe the same loss of photos without a network. "
       "The photo report is the proof of work for billing, so a missing picture delays invoices. "
       "Reach is high (every technician who works indoors); effort covers local storage, a retry "
       "queue and a visible upload state.",
       {{"No photos in the report",
         "After the job at the Kessler plant room none of my 6 photos "
         "made it into the report. No signal down there."},
        {"Lost pictures again",
         "Second time this month: pictures gone because the upload failed "
         "in the basement. Please keep them until there is a network."},
        {"Offline mode for photo uploads",
         "Our techs work in rural areas. Uploads should wait "
         "for the connection instead of failing."}},
       {{"sp_op_storage",
         "Where should queued photos wait while the device is offline?",
         "Photos are large and may hold customer premises; the device may be shared.",
         "high",
         false,
         {{"App-private storage, encrypted", "low risk; two days of work"},
          {"The device gallery with a sync marker",
           "visible to the user; needs a privacy "
           "review"},
          {"Memory only", "lost when the app is closed"}},
         {}},
        {"sp_op_retry",
         "When should the app retry the upload?",
         "Some customers pay for mobile data per gigabyte.",
         "medium",
         true,
         {{"As soon as any network is back", "fastest reports"},
          {"Only on Wi-Fi", "no mobile data costs"},
          {"When the technician taps Sync", "full control; easy to forget"}},
         {}}}},
      {"req_dark_mode",
       "prj_field",
       "Dark mode for night shifts",
       "feature",
       "needs_answers",
       {5, 1, 0.8, 2},
       21,
       "Technicians on night call say the white screens are blinding in dark plant rooms and "
       "cars.",
       "Two captures; both from night-shift crews. Low effort if the app follows the system "
       "setting.",
       {{"Screen too bright at night", "The app lights up the whole van at 3 am."},
        {"Dark theme?", "Any chance of a dark theme? Night shifts are rough on the eyes."}},
       {{"sp_dm_switch",
         "How should the theme be chosen?",
         "",
         "low",
         false,
         {{"Follow the system setting", "no new setting"},
          {"A switch in the app's settings", "one more option to maintain"}},
         {{"Follow the system setting", false}}}}},
      {"req_signature_crash",
       "prj_field",
       "App crashes when a signature is captured in landscape",
       "bug",
       "drafted",
       {6, 3, 1, 1},
       30,
       "Turning the phone to landscape while the customer signs closes the app. The signature "
       "and the unsaved checklist are lost.",
       "Reproduced on Android 13 and 14. The signature view is recreated on rotation and its "
       "state is not kept. High impact: the job cannot be closed without a signature.",
       {{"Crash on signature",
         "App crashed when the customer turned the phone sideways to "
         "sign. Lost the whole checklist."},
        {"Signature screen closes", "Signature screen closes by itself in landscape."}},
       {{"sp_sc_fix",
         "How should the fix be delivered?",
         "",
         "high",
         false,
         {{"Hotfix release this week", "fastest; interrupts planned work"},
          {"Next scheduled release", "no disruption; users wait"}},
         {{"Hotfix release this week", false}}},
        {"sp_sc_guard",
         "What should guard against a regression?",
         "",
         "medium",
         true,
         {{"An automated rotation test", "catches it before release"},
          {"An alert on the crash rate", "catches it in production"}},
         {{"An automated rotation test", false}, {"An alert on the crash rate", false}}}}},
      {"req_barcode",
       "prj_field",
       "Scan part barcodes into the work order",
       "feature",
       "drafted",
       {7, 2, 1.5, 3},
       45,
       "Technicians type part and serial numbers by hand; typos make warranty claims fail.",
       "Five customers ask for it; two of them run warranty-heavy fleets. The camera scanner "
       "exists in the photo screen already.",
       {{"Typing serials", "Typing 16-digit serial numbers on a phone is error-prone."}},
       {{"sp_bc_formats",
         "Which codes must the scanner read?",
         "",
         "medium",
         true,
         {{"EAN-13 and Code 128", "covers the parts catalogue"},
          {"QR codes", "newer equipment labels"},
          {"Data Matrix", "small parts"}},
         {{"EAN-13 and Code 128", false}, {"QR codes", false}}}}},
      {"req_timesheet_dst",
       "prj_field",
       "Timesheet totals are off by one hour after the DST change",
       "bug",
       "new",
       {9, 2, 1, 0.5},
       2,
       "Since the clocks changed, the weekly total on the timesheet is one hour short for "
       "everyone who worked on Sunday night.",
       "Every technician with a night shift across the change is affected; payroll relies on "
       "these totals. The durations are computed from local wall-clock times.",
       {{"Timesheet wrong", "My timesheet says 39 hours, I worked 40. Sunday night shift."}},
       {{"sp_ts_fix",
         "How should the fix be delivered?",
         "Payroll closes on Friday.",
         "high",
         false,
         {{"Hotfix release this week", "fastest; interrupts planned work"},
          {"Correct the totals on the server first", "relief today; two changes"}},
         {}}}},
      {"req_voice_notes",
       "prj_field",
       "Voice notes on work orders (Sprachnotizen)",
       "feature",
       "declined",
       {3, 1, 0.7, 5},
       60,
       "Crews in Germany and Austria would rather speak a note than type it with gloves on: "
       "„Sprachnotizen direkt am Auftrag wären großartig“.",
       "Requested by one customer. Transcription would need a third-party service and a data "
       "processing agreement; declined for this year.",
       {{"Sprachnotizen", "Mit Handschuhen tippen ist mühsam. Sprachnotizen bitte!"}},
       {}},
      {"req_route_reorder",
       "prj_dispatch",
       "Drag to reorder stops on a route",
       "feature",
       "needs_answers",
       {6, 2, 1.3, 3},
       12,
       "Dispatchers rebuild a route from scratch to move one stop. They want to drag stops into "
       "a new order and see the drive time update.",
       "All dispatch customers plan routes daily; the reorder happens several times a day when "
       "jobs run late.",
       {{"Route editing is painful", "I delete and re-add six stops to move one."},
        {"Drag and drop stops", "Please let us drag stops around on the route."}},
       {{"sp_rr_times",
         "Should the drive times update while dragging?",
         "Each update asks the routing provider, which bills per request.",
         "medium",
         false,
         {{"Live while dragging", "best feel; many routing calls"},
          {"Once the stop is dropped", "one call per move"}},
         {}}}},
      {"req_export_csv",
       "prj_dispatch",
       "Export the day's reports as CSV",
       "feature",
       "planned",
       {4, 1, 1, 1},
       20,
       "Office staff copy report details into spreadsheets by hand at the end of the day.",
       "Small effort; the data is in the report list already.",
       {{"CSV export", "A CSV of today's reports would save me an hour every evening."}},
       {}},
      {"req_map_slow",
       "prj_dispatch",
       "Map view is slow with more than 500 jobs",
       "improvement",
       "needs_answers",
       {7, 2, 1.1, 5},
       8,
       "With a full week on the map, panning stutters and the first paint takes 8 seconds.",
       "Large customers plan a week ahead and hit this every Monday. Markers are drawn one by "
       "one; clustering would cut the work.",
       {{"Map freezes", "The map freezes for seconds when I open next week."}},
       {{"sp_ms_first",
         "What should improve first?",
         "",
         "medium",
         false,
         {{"Cluster markers when zoomed out", "fewer markers to draw"},
          {"Load jobs for the visible area only", "less data"}},
         {}}}},
      {"req_gift_notes",
       "prj_storefront",
       "Gift notes at checkout",
       "feature",
       "needs_answers",
       {5, 1, 1.2, 1},
       15,
       "Customers buying gifts want to add a short note that is printed on a card in the box.",
       "Frequent ask before the holidays; the packing slip template can print it.",
       {{"Gift message", "Can I add a message for my mum? It's a birthday present."}},
       {{"sp_gn_length",
         "How long may a note be?",
         "The card has room for about 300 characters.",
         "low",
         false,
         {{"150 characters", "fits any card"}, {"300 characters", "fills the card"}},
         {}}}},
      {"req_jp_address",
       "prj_storefront",
       "Japanese addresses are cut off on the label — 住所が途中で切れる",
       "bug",
       "drafted",
       {2, 3, 1, 1},
       25,
       "Labels for orders to Japan lose the end of the address line: "
       "「東京都渋谷区神宮前１丁目」 prints as 「東京都渋谷区神」.",
       "The label printer's line limit counts bytes, not characters, so a line of Japanese text "
       "is cut at a third of its length. Parcels were returned twice.",
       {{"住所ラベル", "住所が途中で切れて荷物が戻ってきました。"}},
       {}},
      {"req_order_tracking",
       "prj_storefront",
       "Show order tracking without signing in",
       "feature",
       "needs_answers",
       {8, 2, 0.9, 2},
       5,
       "Guests who ordered without an account cannot see where their parcel is; they email the "
       "shop instead.",
       "Most orders are guest orders. A tracking page keyed by order number and postcode would "
       "answer the most common email.",
       {{"Where is my order?", "I ordered as a guest. Where is my parcel?"}},
       {}},
  };
  return kSeeds;
}

// The text starts right after the opening parenthesis so that the content begins with the heading
// and not with an empty line. The table at the end repeats the factors of req_signature_crash, {6,
// 3, 1, 1}, and their score 6 * 3 * 1 / 1 = 18; a change to that row has to be made here too.
constexpr const char* kSignatureSpec = R"(## Problem

Turning the phone to landscape while the customer signs closes the app. The
signature and the unsaved checklist are lost, and the job cannot be closed.

## Cause

The signature view is recreated on rotation and its strokes are not saved
with the screen's state. The checklist is only written when the job closes.

## Changes

1. Keep the signature strokes in the screen's saved state.
2. Write the checklist to local storage on every change.
3. Lock the signature screen to the orientation it was opened in.

## Acceptance criteria

- [ ] Rotating during a signature keeps the strokes.
- [ ] An app restart keeps the checklist.
- [ ] An automated rotation test runs on every build.

| Reach | Impact | Goal alignment | Effort | Score |
|---:|---:|---:|---:|---:|
| 6 | 3 | 1 | 1 | 18 |
)";

// Agrees with the answers chosen in sp_bc_formats: EAN-13, Code 128 and QR codes are read, and
// Data Matrix, the option left unselected, is out of scope. Changing the selections there means
// changing this text.
constexpr const char* kBarcodeSpec = R"(## Problem

Technicians type part and serial numbers by hand. Typos make warranty claims
fail, and a 16-digit serial takes a minute to type with gloves on.

## Solution

A scan button beside every part and serial field opens the camera scanner
that the photo screen already uses.

- Reads **EAN-13**, **Code 128** and **QR codes**.
- A scanned value fills the field; the technician confirms it.
- Works offline: no lookup is needed to fill the field.

## Out of scope

- Data Matrix codes (small parts) — a follow-up once the scanner library
  supports them.

## Acceptance criteria

- [ ] Scanning a catalogue part fills the part number.
- [ ] Scanning a serial label fills the serial number.
- [ ] A code in an unsupported format shows a message, not a wrong value.
)";

// Quotes the same address as the description of req_jp_address, so the two should be edited
// together. These are ordinary narrow literals: the compiler has to read the source and encode
// literals as UTF-8 for the right bytes to be served.
constexpr const char* kAddressSpec = R"(## Problem

Labels for orders to Japan lose the end of the address line:
「東京都渋谷区神宮前１丁目」 prints as 「東京都渋谷区神」.

## Cause

The label template limits each line to 36 bytes. Japanese characters take
three bytes in UTF-8, so a line is cut after twelve characters.

## Fix

- Count characters, not bytes, when wrapping address lines.
- Wrap long lines instead of cutting them.
- Print a test label for one address in each supported script.

## Acceptance criteria

- [ ] The example address prints in full.
- [ ] Latin, Japanese and Korean addresses wrap at the label's width.
)";

// One spec for each request whose status is "drafted". The three rows differ in UTC offset: 0, 2 *
// 3600 = 7200 seconds (+02:00) and 9 * 3600 = 32400 seconds (+09:00), so clients meet times that
// are not in UTC. Only the first spec is locked.
const std::vector<SpecSeed>& specSeeds() {
  static const std::vector<SpecSeed> kSeeds = {
      {"spec_signature_crash", "req_signature_crash", "Fix: signature capture crash in landscape",
       true, 28, 0, kSignatureSpec},
      {"spec_barcode", "req_barcode", "Barcode scanning for parts/serial numbers", false, 40,
       2 * 3600, kBarcodeSpec},
      {"spec_jp_address", "req_jp_address", "日本の住所ラベル / Japanese address labels", false, 22,
       9 * 3600, kAddressSpec},
  };
  return kSeeds;
}

// The rows cover different states, including a failed source that still has an earlier index time
// and two that were never indexed. Every project from addWorkspaces except the generated one has
// at least one source.
const std::vector<SourceSeed>& sourceSeeds() {
  static const std::vector<SourceSeed> kSeeds = {
      {"src_support_inbox", "prj_field", "email", "inbox", "support@larkspur.example",
       "Support inbox", "indexed", 2},
      {"src_app_reviews", "prj_field", "appstore", "reviews", "com.larkspur.field", "", "indexing",
       70},
      {"src_chat", "prj_field", "chat", "channel", "#field-feedback", "Team chat #field-feedback",
       "failed", 200},
      {"src_interviews", "prj_field", "upload", "documents", "interviews-2024-q2.zip",
       "Customer interviews, second quarter", "", -1},
      {"src_helpdesk", "prj_dispatch", "helpdesk", "tickets", "dispatch.help.larkspur.example",
       "Dispatch help desk", "indexed", 26},
      {"src_shop_reviews", "prj_storefront", "shop", "reviews", "harbor-and-finch.example",
       "Product reviews", "pending", -1},
  };
  return kSeeds;
}

// Works in two passes. The first stores every request together with its captures and paths; the
// second adds the specs, which need their request to be in the store already.
void addRequests(Store& store, TimePoint now) {
  for (const RequestSeed& s : requestSeeds()) {
    StoredRequest r;
    r.rec.ID = s.id;
    r.rec.Name = s.name;
    r.rec.Description = s.description;
    r.rec.Analysis = s.analysis;
    r.rec.Type = s.type;
    r.rec.Status = s.status;
    r.rec.Reach = s.rige.reach;
    r.rec.Impact = s.rige.impact;
    r.rec.GoalAlignment = s.rige.goal;
    r.rec.Effort = s.rige.effort;
    // Computed from the factors and not written in the table, so that the score cannot drift from
    // them when a row is edited.
    r.rec.Score = rigeScore(s.rige.reach, s.rige.impact, s.rige.goal, s.rige.effort);
    // The extra three hours make a request slightly older than its day count: daysAgo 2 becomes 51
    // hours.
    r.rec.CreatedAt = ago(now, s.daysAgo, 3);
    r.projectId = s.project;
    // Makes the optional list present but empty, so that the push_back through -> has a list to
    // add to.
    r.rec.Captures.emplace();
    for (const CaptureSeed& c : s.captures) {
      StoredCapture stored;
      // Capture ids come from the store's own counter call, whereas requests, paths, specs and
      // sources carry fixed ids from the tables. Refer to a capture through its request, not
      // through an assumed id.
      stored.rec = {store.newId("cap"), c.name, c.description, "linked"};
      stored.projectId = s.project;
      stored.requestId = s.id;
      // The request keeps its own copy of the record, taken before the next line moves `stored`
      // away. A later change to one of the two does not reach the other.
      r.rec.Captures->push_back(stored.rec);
      store.captures.add(std::move(stored));
    }
    // Done even when the row has no paths, as for req_export_csv, so the request then holds an
    // empty list and not a missing one.
    r.rec.SolutionPaths.emplace();
    for (const PathSeed& p : s.paths) {
      // Filled by position, in the order of the record's members. The options and selections are
      // copied, because the table is const and stays in use for later calls.
      r.rec.SolutionPaths->push_back(
          {p.id, p.question, p.context, p.impact, p.multiple, p.options, p.selections});
    }
    // Comes last because it moves `r` away: captures and paths must be complete by now.
    store.requests.add(std::move(r));
  }
  for (const SpecSeed& s : specSeeds()) {
    // Every `request` in specSeeds() must be an id from requestSeeds(), since the result is
    // dereferenced below without a test.
    StoredRequest* r = store.requests.find(s.request);
    records::Spec spec;
    spec.ID = s.id;
    spec.RequestID = s.request;
    spec.Title = s.title;
    spec.Content = s.content;
    spec.Locked = s.locked;
    spec.CreatedAt = ago(now, s.daysAgo, 0, s.offsetSeconds);
    // Links the request back to its spec, so the relation can be followed from both ends. This
    // must happen before the next line, which moves `spec` away.
    r->specId = spec.ID;
    store.specs.add(StoredSpec{std::move(spec), r->projectId});
  }
}

// Sources refer to projects by id only and need nothing from the requests, so this may run before
// or after addRequests.
void addSources(Store& store, TimePoint now) {
  for (const SourceSeed& s : sourceSeeds()) {
    StoredSource src;
    src.rec.ID = s.id;
    src.rec.Provider = s.provider;
    src.rec.Type = s.type;
    src.rec.Subject = s.subject;
    src.rec.DisplayName = s.displayName;
    src.rec.LookupStatus = s.status;
    // For -1 the field keeps its default value. Zero counts as indexed, at `now` itself; 26 means
    // one day and two hours ago.
    if (s.hoursAgo >= 0) src.rec.LastIndexedAt = ago(now, 0, s.hoursAgo);
    src.projectId = s.project;
    store.sources.add(std::move(src));
  }
}

}  // namespace

// The caller passes `now` once and every age is measured from it, so a fixed clock gives the same
// times on every run.
void seed(Store& store, TimePoint now, std::size_t generatedRequests) {
  store.user = {"usr_robin", "Robin Ashby", "robin@larkspur.example"};
  addWorkspaces(store, generatedRequests > 0);
  addRequests(store, now);
  addSources(store, now);
  // With a count of zero neither the project nor any request is added. With 2000, addWorkspaces
  // has already listed kFirehoseProject and the requests go into it, leaving the other projects as
  // they are.
  if (generatedRequests > 0) addGeneratedRequests(store, kFirehoseProject, generatedRequests, now);
}

}  // namespace sorvo::sandbox
