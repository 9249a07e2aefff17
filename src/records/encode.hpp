// Writing records as JSON: one object per record, keys in field order,
// compact. Absent lists and records are written as null, empty lists as [];
// the fields a record's table marks as left out when empty are skipped.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "errors/result.hpp"
#include "json/writer.hpp"
#include "records/records.hpp"
#include "records/schema.hpp"

namespace sorvo::records {

inline void write(json::Writer& w, TextView v) { w.string(v); }
inline void write(json::Writer& w, std::int64_t v) { w.int64(v); }
inline void write(json::Writer& w, double v) { w.float64(v); }
inline void write(json::Writer& w, bool v) { w.boolean(v); }
inline void write(json::Writer& w, const json::Timestamp& v) { w.timestamp(v); }
inline void write(json::Writer& w, const json::Object& v) { w.value(v); }

template <Record T>
void write(json::Writer& w, const T& r);

template <class T>
void write(json::Writer& w, const std::optional<T>& v) {
  if (v) {
    write(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write(json::Writer& w, const Box<T>& v) {
  if (v) {
    write(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write(json::Writer& w, const List<T>& list) {
  if (!list) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& item : *list) write(w, item);
  w.endArray();
}

namespace detail {

template <class V>
bool isEmpty(const V& v) {
  if constexpr (requires {
                  v.has_value();
                  v->empty();
                }) {
    return !v.has_value() || v->empty();
  } else {
    return v.empty();
  }
}

}  // namespace detail

template <Record T>
void write(json::Writer& w, const T& r) {
  w.beginObject();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& v = r.*(f.member);
              if constexpr (
                  requires { v.empty(); } || requires { v->empty(); }) {
                if (f.omitEmpty && detail::isEmpty(v)) return;
              }
              w.key(f.key);
              write(w, v);
            }(),
            ...);
      },
      Schema<T>::kFields);
  w.endObject();
}

// The compact encoding of a record or list; fails when a value cannot be
// written (a float that is NaN or infinite).
template <class T>
errors::Result<std::string> toJson(const T& value) {
  json::Writer w;
  write(w, value);
  SORVO_TRY(w.status());
  return w.take();
}

}  // namespace sorvo::records
