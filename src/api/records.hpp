// The service's records as the API client names them. They live in the
// records library (types, decoding, encoding), which a server can use
// without the HTTP client.
#pragma once

#include "records/decode.hpp"
#include "records/document.hpp"
#include "records/encode.hpp"
#include "records/records.hpp"

namespace sorvo::api {

using records::Answer;
using records::AnswersDocument;
using records::Box;
using records::Capture;
using records::CaptureInput;
using records::decode;
using records::DeviceCode;
using records::Document;
using records::ErrorBody;
using records::List;
using records::Project;
using records::Request;
using records::Selection;
using records::SolutionOption;
using records::SolutionPath;
using records::SolutionSelection;
using records::Source;
using records::Spec;
using records::TextView;
using records::toJson;
using records::Tokens;
using records::User;
using records::validate;
using records::Workspace;
using records::WorkspaceMember;
using records::write;

}  // namespace sorvo::api
