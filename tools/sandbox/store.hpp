// Everything the sandbox's service knows, in memory: the one user, the
// workspaces with their projects, and the project's requests, captures,
// specs and sources. Records hold views; every text they point at is kept in
// the store's text pool, which only grows, so a record stays valid for the
// store's lifetime. Not thread-safe: the service serialises every call.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/records.hpp"

namespace sorvo::sandbox {

using records::TextView;

// Stable storage for texts: a view of a kept text never dangles.
class TextPool {
 public:
  TextView keep(std::string text) { return m_texts.emplace_back(std::move(text)); }

 private:
  std::deque<std::string> m_texts;
};

// A request as stored: its captures and solution paths inside, its spec by
// identifier (attached when the request is sent).
struct StoredRequest {
  records::Request rec;
  TextView projectId;
  TextView specId;  // empty while no spec was drafted
};

// A spec as stored: its request by identifier (attached when sent).
struct StoredSpec {
  records::Spec rec;
  TextView projectId;
};

struct StoredCapture {
  records::Capture rec;
  TextView projectId;
  TextView requestId;
  TextView originId;
  std::vector<TextView> tags;
};

struct StoredSource {
  records::Source rec;
  TextView projectId;
};

// A finder over a deque of stored entries by their identifiers.
template <class T>
class Table {
 public:
  T& add(T entry) {
    T& added = m_items.emplace_back(std::move(entry));
    m_index[added.rec.ID] = m_items.size() - 1;
    return added;
  }
  T* find(std::string_view id) {
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : &m_items[it->second];
  }
  const T* find(std::string_view id) const { return const_cast<Table*>(this)->find(id); }
  // In the order they were added.
  const std::deque<T>& all() const { return m_items; }
  std::size_t size() const { return m_items.size(); }

 private:
  std::deque<T> m_items;
  std::unordered_map<std::string_view, std::size_t> m_index;
};

class Store {
 public:
  TextPool texts;
  records::User user;
  std::vector<records::Workspace> workspaces;  // each with its projects and membership
  Table<StoredRequest> requests;
  Table<StoredSpec> specs;
  Table<StoredCapture> captures;
  Table<StoredSource> sources;

  // Keeps a copy of `text` in the pool.
  TextView keep(std::string text) { return texts.keep(std::move(text)); }

  // A fresh identifier: `prefix`, "_" and a zero-padded counter of its own.
  TextView newId(std::string_view prefix);

  const records::Project* project(std::string_view id) const;
  // The workspace that holds the project `projectId`, or nullptr.
  const records::Workspace* workspaceOf(std::string_view projectId) const;

  // The request or spec as the service sends it: a request with its spec
  // (without the spec's own request) and a spec with its request (without
  // the request's own spec).
  records::Request requestRecord(const StoredRequest& r) const;
  records::Spec specRecord(const StoredSpec& s) const;

  // Counts changes; anything derived from the store (cached bodies) is
  // stale once it moves.
  void changed() { ++m_generation; }
  std::uint64_t generation() const { return m_generation; }

 private:
  std::unordered_map<std::string, int> m_counters;
  std::uint64_t m_generation = 0;
};

}  // namespace sorvo::sandbox
