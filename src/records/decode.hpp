// Reading JSON documents into records.
#pragma once

#include "errors/result.hpp"
#include "records/document.hpp"
#include "records/records.hpp"

namespace sorvo::records {

// Decodes `doc` (exactly one JSON value, white space around it allowed) into
// `out`, which is reset to its empty value first. A document of null leaves
// the record empty or the list absent. Keys match exactly or else without
// regard to letter case; of two keys that select one field the later wins;
// keys that select no field are ignored, whatever well-formed value they
// hold. A value that its field cannot hold fails the whole decoding with a
// one-line "json: ..." message; so does a document that is not well-formed
// JSON. A lone UTF-16 surrogate escape reads as U+FFFD. Texts of `out` are
// views into `doc`, which must outlive them. Defined for every record and for
// the lists the service sends (List<Workspace>, List<Project>, List<Spec>,
// List<Request>, List<Source>, List<Answer>).
template <class T>
errors::Status decode(Document& doc, T& out);

// Fails exactly where decode<T> would, but keeps no list elements: for
// callers that only need to know the document is one the service may send.
template <class T>
errors::Status validate(Document& doc);

}  // namespace sorvo::records
