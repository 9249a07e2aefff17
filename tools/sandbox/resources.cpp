/*
 * Answers the service's resource calls by reading or changing the Store and packing the outcome
 * into a Reply. Project lists share listOfProject, which settles the queried project first. Calls
 * that change something finish their checks before the first write, so a refusal leaves the
 * records as they were, and report a change through store.changed(). Text decoded from a body
 * belongs to a Document local to the call, so what must outlast it is copied with store.keep().
 * Captures feed requests, answers to a request's solution paths feed its spec, and a locked spec
 * stops further drafting.
 */
#include "sandbox/resources.hpp"

#include <optional>
#include <set>
#include <variant>

#include "records/decode.hpp"
#include "sandbox/body.hpp"
#include "sandbox/writing.hpp"

namespace sorvo::sandbox {
namespace {

Reply notFound(std::string_view resource, std::string_view id) {
  return errorReply(404, "not_found", std::string(resource) + " " + std::string(id) + " not found",
                    {{"resource", std::string(resource)}, {"id", std::string(id)}});
}

Reply invalidField(std::string_view field, std::string_view message) {
  return errorReply(422, "validation_failed", message, {{"field", std::string(field)}});
}

Reply invalidJson(const errors::Error& e) { return errorReply(400, "invalid_json", e.message()); }

// The project named by the query key `project_id`: a reply to send instead
// when it is missing, empty or unknown.
std::variant<const records::Project*, Reply> queriedProject(const Store& store, const Call& call) {
  const std::string id = call.queryValue("project_id");
  if (id.empty()) return invalidField("project_id", "project_id is required");
  const records::Project* p = store.project(id);
  if (!p) return notFound("project", id);
  return p;
}

// The entries of `table` in the queried project, in the order they were
// added, each as `record` makes it.
template <class Rec, class Stored, class Make>
Reply listOfProject(const Store& store, const Call& call, const Table<Stored>& table, Make record) {
  auto project = queriedProject(store, call);
  // The variant holds either the project or the finished error reply, so the std::get below cannot
  // throw once this test has passed.
  if (auto* reply = std::get_if<Reply>(&project)) return *reply;
  const TextView id = std::get<const records::Project*>(project)->ID;
  std::vector<Rec> out;
  for (const Stored& s : table.all()) {
    if (s.projectId == id) out.push_back(record(s));
  }
  return recordReply(200, records::List<Rec>(std::move(out)));
}

// Any number outside the three roles gives "none"; lockSpec relies on this for its role 0, which
// stands for no membership.
const char* roleName(std::int64_t role) {
  switch (role) {
    case kRoleMember:
      return "member";
    case kRoleAdmin:
      return "admin";
    case kRoleOwner:
      return "owner";
  }
  return "none";
}

// A reply for a bad answer, or nothing when every answer fits the request's
// paths.
std::optional<Reply> checkAnswers(const records::Request& r,
                                  const std::vector<records::Answer>& answers) {
  // Holds views into the answers, so it must not outlive them. insert() reports false for an
  // identifier already present, which is how a repeated path is noticed.
  std::set<std::string_view> seen;
  for (const auto& a : answers) {
    const json::Object which = {{"solution_path_id", std::string(a.SolutionPathID)}};
    const records::SolutionPath* path = nullptr;
    if (r.SolutionPaths) {
      for (const auto& p : *r.SolutionPaths) {
        if (p.ID == a.SolutionPathID) path = &p;
      }
    }
    // Comes before the duplicate check, so an unknown path is reported as unknown even when it is
    // named twice. Passing it also proves that r.SolutionPaths is set, which draftRequest counts
    // on.
    if (!path) {
      return errorReply(422, "unknown_solution_path",
                        "request " + std::string(r.ID) + " has no solution path \"" +
                            std::string(a.SolutionPathID) + "\"",
                        which);
    }
    if (!seen.insert(a.SolutionPathID).second) {
      return errorReply(422, "duplicate_answer",
                        "solution path " + std::string(a.SolutionPathID) + " is answered twice",
                        which);
    }
    // draftRequest dereferences Selections without a test of its own; this check is what allows
    // that.
    if (!a.Selections || a.Selections->empty()) {
      return errorReply(422, "selection_required",
                        "the answer to " + std::string(a.SolutionPathID) + " selects nothing",
                        which);
    }
    if (!path->Multiple && a.Selections->size() > 1) {
      json::Object meta = which;
      meta["selections"] = static_cast<std::int64_t>(a.Selections->size());
      return errorReply(422, "single_selection_only",
                        "solution path " + std::string(a.SolutionPathID) + " takes one selection",
                        meta);
    }
    for (const auto& s : *a.Selections) {
      bool offered = false;
      if (path->Options) {
        for (const auto& o : *path->Options) offered = offered || o.Label == s.Label;
      }
      // A blank label fails even when marked custom. Otherwise a custom label passes as it is, and
      // any other has to equal an option's label exactly.
      if (trimmed(s.Label).empty() || (!s.Custom && !offered)) {
        json::Object meta = which;
        meta["label"] = std::string(s.Label);
        return errorReply(422, "unknown_option",
                          "\"" + std::string(s.Label) + "\" is not an option of solution path " +
                              std::string(a.SolutionPathID) + " (mark your own answers custom)",
                          meta);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Reply currentUser(const Store& store) { return recordReply(200, store.user); }

Reply listWorkspaces(const Store& store) {
  return recordReply(200, records::List<records::Workspace>(store.workspaces));
}

Reply listProjects(const Store& store, const Call& call) {
  std::vector<records::Project> out;
  const std::string workspace = call.queryValue("workspace_id");
  // With no filter the answer is a list even if there are no workspaces. With a filter, a matching
  // workspace that has no projects still gives 200 and an empty list; 404 is kept for an
  // identifier that matches none.
  bool known = workspace.empty();
  for (const auto& w : store.workspaces) {
    if (!workspace.empty() && w.ID != workspace) continue;
    known = true;
    if (w.Projects) out.insert(out.end(), w.Projects->begin(), w.Projects->end());
  }
  if (!known) return notFound("workspace", workspace);
  return recordReply(200, records::List<records::Project>(std::move(out)));
}

Reply listSpecs(const Store& store, const Call& call) {
  return listOfProject<records::Spec>(store, call, store.specs,
                                      [&](const StoredSpec& s) { return store.specRecord(s); });
}

Reply getSpec(const Store& store, std::string_view id) {
  const StoredSpec* s = store.specs.find(id);
  if (!s) return notFound("spec", id);
  return recordReply(200, store.specRecord(*s));
}

Reply lockSpec(Store& store, std::string_view id, const Call& call) {
  StoredSpec* s = store.specs.find(id);
  if (!s) return notFound("spec", id);
  auto body = parseObject(call.body);
  if (!body.ok()) return invalidJson(body.error());
  // The body is judged before the role, so a plain member who sends {"locked":"yes"} gets 422
  // rather than 403.
  const auto locked = boolField(*body, "locked");
  if (!locked) return invalidField("locked", "locked must be true or false");
  const records::Workspace* w = store.workspaceOf(s->projectId);
  // A missing workspace or membership counts as role 0, which is below kRoleAdmin and so refused.
  const std::int64_t role = w && w->Member ? w->Member->Role : 0;
  if (role < kRoleAdmin) {
    return errorReply(403, "forbidden", "locking a spec takes the admin or owner role",
                      {{"role", roleName(role)}, {"required_role", "admin"}});
  }
  // Setting the value it already has skips store.changed() but gets the same 200 reply, so a
  // client may repeat the call.
  if (s->rec.Locked != *locked) {
    s->rec.Locked = *locked;
    store.changed();
  }
  return recordReply(200, store.specRecord(*s));
}

Reply listRequests(const Store& store, const Call& call) {
  // Records go out through requestRecord because a stored request refers to its spec by specId,
  // while the reply carries the spec itself.
  return listOfProject<records::Request>(
      store, call, store.requests, [&](const StoredRequest& r) { return store.requestRecord(r); });
}

Reply getRequest(const Store& store, std::string_view id) {
  const StoredRequest* r = store.requests.find(id);
  if (!r) return notFound("request", id);
  return recordReply(200, store.requestRecord(*r));
}

Reply regenerateRequest(Store& store, std::string_view id, const Call& call) {
  StoredRequest* r = store.requests.find(id);
  if (!r) return notFound("request", id);
  auto body = parseObject(call.body);
  if (!body.ok()) return invalidJson(body.error());
  const auto expectation = textField(*body, "expectation");
  if (!expectation) return invalidField("expectation", "expectation must be a string");
  // The new paths replace the old ones together with their selections, hence the step back to
  // needs_answers. specId is left alone, so a later draft finds the same spec and rewrites it
  // instead of adding a second one.
  r->rec.SolutionPaths = writeSolutionPaths(store, r->rec, *expectation);
  r->rec.Status = "needs_answers";
  store.changed();
  return recordReply(200, store.requestRecord(*r));
}

Reply draftRequest(Store& store, std::string_view id, const Call& call, TimePoint now) {
  StoredRequest* r = store.requests.find(id);
  if (!r) return notFound("request", id);
  // The decoded answers point into doc, so doc has to stay alive for as long as they are used.
  auto doc = records::Document::copyOf(call.body);
  records::AnswersDocument answers;
  if (!doc) return errorReply(500, "internal", "out of memory");
  if (auto decoded = records::decode(*doc, answers); !decoded.ok()) {
    return invalidJson(decoded.error());
  }
  if (!answers.Answers || answers.Answers->empty()) {
    return errorReply(422, "answers_required", "answers must name at least one solution path");
  }
  // Both this check and the lock check below come before any write: a draft with one good and one
  // bad answer stores neither.
  if (auto bad = checkAnswers(r->rec, *answers.Answers)) return *bad;
  StoredSpec* existing = store.specs.find(r->specId);
  if (existing && existing->rec.Locked) {
    return errorReply(409, "spec_locked", "the spec of request " + std::string(id) + " is locked",
                      {{"spec_id", std::string(existing->rec.ID)}});
  }

  for (const auto& a : *answers.Answers) {
    for (auto& p : *r->rec.SolutionPaths) {
      if (p.ID != a.SolutionPathID) continue;
      // emplace() drops the path's earlier selections, so drafting again replaces them. Paths that
      // this call does not name keep what they had.
      p.Selections.emplace();
      for (const auto& s : *a.Selections) {
        p.Selections->push_back({store.keep(std::string(s.Label)), s.Custom});
      }
    }
  }
  r->rec.Status = "drafted";
  const json::Timestamp today = timestampOf(now);
  // Has to follow the loop above, since writeSpec reads the selections from r->rec.
  const TextView content = store.keep(writeSpec(r->rec, today.format().substr(0, 10)));
  // A redraft changes title and content in place; the spec keeps its ID and creation time, so
  // references to it stay valid.
  if (existing) {
    existing->rec.Title = r->rec.Name;
    existing->rec.Content = content;
  } else {
    records::Spec spec;
    spec.ID = store.newId("spec");
    spec.RequestID = r->rec.ID;
    spec.Title = r->rec.Name;
    spec.Content = content;
    spec.CreatedAt = today;
    // The link runs both ways: the spec carries RequestID, and the request gets specId from the
    // stored record. Without the latter, the next draft would add another spec.
    r->specId = store.specs.add(StoredSpec{std::move(spec), r->projectId}).rec.ID;
  }
  store.changed();
  return recordReply(200, store.requestRecord(*r));
}

Reply createCapture(Store& store, const Call& call, TimePoint now) {
  auto doc = records::Document::copyOf(call.body);
  if (!doc) return errorReply(500, "internal", "out of memory");
  records::CaptureInput in;
  if (auto decoded = records::decode(*doc, in); !decoded.ok()) return invalidJson(decoded.error());
  if (in.ProjectID.empty()) return invalidField("project_id", "project_id is required");
  const records::Project* project = store.project(in.ProjectID);
  if (!project) return notFound("project", in.ProjectID);
  // The trimmed text serves for the blank check, the name and the matching, while the description
  // is stored as it was sent.
  const std::string_view text = trimmed(in.Description);
  if (text.empty()) return invalidField("description", "description must not be blank");

  StoredCapture c;
  c.rec.ID = store.newId("cap");
  // The name comes from the first line. For "\n  The app crashes.\nSecond line." trimming has
  // already removed the leading break, so the cut falls after "crashes."; without a line break,
  // find() gives npos and substr takes the whole text.
  c.rec.Name = store.keep(shortened(trimmed(text.substr(0, text.find('\n'))), 60));
  c.rec.Description = store.keep(std::string(in.Description));
  c.projectId = project->ID;
  if (!in.OriginID.empty()) c.originId = store.keep(std::string(in.OriginID));
  if (in.Tags) {
    for (TextView t : *in.Tags) c.tags.push_back(store.keep(std::string(t)));
  }

  StoredRequest* r = matchRequest(store, project->ID, text);
  if (r) {
    c.rec.Status = "linked";
    r->rec.Reach += 1;
    // The score depends on reach and must be worked out again after it grows: with impact 3, goal
    // alignment 1.2 and effort 4, going from reach 8 to 9 lifts it from 7.2 to 8.1.
    r->rec.Score = rigeScore(r->rec.Reach, r->rec.Impact, r->rec.GoalAlignment, r->rec.Effort);
  } else {
    c.rec.Status = "new_request";
    const Triage t = triage(text);
    StoredRequest fresh;
    fresh.rec.ID = store.newId("req");
    fresh.rec.Name = store.keep(t.name);
    fresh.rec.Description = c.rec.Description;
    fresh.rec.Analysis = store.keep(t.analysis);
    fresh.rec.Type = t.type;
    fresh.rec.Status = "needs_answers";
    fresh.rec.Reach = t.reach;
    fresh.rec.Impact = t.impact;
    fresh.rec.GoalAlignment = t.goal;
    fresh.rec.Effort = t.effort;
    fresh.rec.Score = rigeScore(t.reach, t.impact, t.goal, t.effort);
    fresh.rec.Captures.emplace();
    // Called once the other descriptive fields are filled, because it takes the record as input;
    // the empty expectation means that none was given.
    fresh.rec.SolutionPaths = writeSolutionPaths(store, fresh.rec, "");
    fresh.rec.CreatedAt = timestampOf(now);
    fresh.projectId = project->ID;
    // From here on r points at the stored request. fresh has been moved from and must not be read
    // again.
    r = &store.requests.add(std::move(fresh));
  }
  c.requestId = r->rec.ID;
  // A matched request may have no capture list yet, and push_back needs one.
  if (!r->rec.Captures) r->rec.Captures.emplace();
  r->rec.Captures->push_back(c.rec);
  // Copied before c is moved into the table, because the reply still needs the record.
  const records::Capture created = c.rec;
  store.captures.add(std::move(c));
  store.changed();
  return recordReply(201, created);
}

Reply listSources(const Store& store, const Call& call) {
  return listOfProject<records::Source>(store, call, store.sources,
                                        [](const StoredSource& s) { return s.rec; });
}

Reply indexSource(Store& store, std::string_view id, TimePoint now) {
  StoredSource* s = store.sources.find(id);
  if (!s) return notFound("source", id);
  // The status is set within the call itself, so a client that reads the source after the 202
  // already finds it indexed.
  s->rec.LookupStatus = "indexed";
  s->rec.LastIndexedAt = timestampOf(now);
  store.changed();
  return recordReply(202, s->rec);
}

}  // namespace sorvo::sandbox
