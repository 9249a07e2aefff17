/*
 * Issues identifiers and follows the links between records. Requests and specs are stored with
 * each other's identifiers, and copies are joined one level deep when sent, so the two never nest
 * endlessly.
 */
#include "sandbox/store.hpp"

#include <cstdio>

namespace sorvo::sandbox {

// Counters start at 0 and are raised first, so "spec" gives "spec_0001". Four digits are a
// minimum: 10000 is written in full.
TextView Store::newId(std::string_view prefix) {
  const int n = ++m_counters[std::string(prefix)];
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", n);
  return keep(std::string(prefix) + "_" + digits);
}

const records::Project* Store::project(std::string_view id) const {
  for (const auto& w : workspaces) {
    if (!w.Projects) continue;
    for (const auto& p : *w.Projects) {
      if (p.ID == id) return &p;
    }
  }
  return nullptr;
}

const records::Workspace* Store::workspaceOf(std::string_view projectId) const {
  for (const auto& w : workspaces) {
    if (!w.Projects) continue;
    for (const auto& p : *w.Projects) {
      if (p.ID == projectId) return &w;
    }
  }
  return nullptr;
}

records::Request Store::requestRecord(const StoredRequest& r) const {
  records::Request out = r.rec;
  // An empty or unknown identifier leaves the copy's Spec as stored.
  if (const StoredSpec* s = specs.find(r.specId)) out.Spec = s->rec;
  return out;
}

records::Spec Store::specRecord(const StoredSpec& s) const {
  records::Spec out = s.rec;
  if (const StoredRequest* r = requests.find(s.rec.RequestID)) out.Request = r->rec;
  return out;
}

}  // namespace sorvo::sandbox
