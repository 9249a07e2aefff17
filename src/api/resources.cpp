// The service's resources: workspaces, projects, specs, requests, captures
// and sources. "/spec/", "/request/" and "/capture/" end in a slash;
// "/workspace", "/project" and "/source" do not: the service tells them apart.
#include "api/client.hpp"
#include "api/endpoint.hpp"
#include "listpath/list_reader.hpp"

namespace sorvo::api {
namespace {

// `out` is the local that endpoint::into points the decoding at, so it is declared before the
// request and moved into the result only after get has returned. Moving it earlier would hand back
// an empty record. A failed get is not checked here: its error travels inside `doc` to
// endpoint::fetched.
template <class T>
errors::Result<Fetched<T>> getInto(Client& c, const cancel::Context& ctx, std::string_view path,
                                   const Query& query, Decoding decoding = Decoding::Records) {
  // The braces give plain members without an initialiser a zero value, so a field that nothing
  // fills in is not indeterminate.
  T out{};
  auto doc = c.get(ctx, path, query, endpoint::into(out, decoding));
  return endpoint::fetched(std::move(doc), std::move(out));
}

// `body` comes in as a Result so that a caller can pass an encoder's return value straight
// through. An encoding error is returned before client code is reached. Unlike getInto there is no
// Decoding parameter: endpoint::into runs with its own default.
template <class T>
errors::Result<Fetched<T>> postInto(Client& c, const cancel::Context& ctx, std::string_view path,
                                    errors::Result<std::string> body) {
  // A body that cannot be encoded is never sent.
  if (!body.ok()) return body.error();
  T out{};
  auto doc = c.post(ctx, path, std::move(*body), endpoint::into(out));
  return endpoint::fetched(std::move(doc), std::move(out));
}

// A list read while it arrives.
template <class T>
class ListStream final : public StreamTarget {
 public:
  // `each` is moved on into the reader. `shown` is a span and owns nothing, so the names it covers
  // belong to the caller.
  ListStream(typename listpath::ListReader<T>::Each each, std::span<const std::string_view> shown)
      : m_reader(std::move(each), shown) {}
  // consume returns nothing and is noexcept, so an exception that got out of feed would end the
  // process. A bad element can only be reported later, through finish().
  void consume(std::string_view piece) noexcept override { m_reader.feed(piece); }
  errors::Status finish() override { return m_reader.finish(); }

 private:
  listpath::ListReader<T> m_reader;
};

// A list checked while it arrives and kept whole.
template <class T>
class ListCheckStream final : public StreamTarget {
 public:
  void consume(std::string_view piece) noexcept override { m_check.feed(piece); }
  errors::Status finish() override { return m_check.finish(); }
  // Gives the collected body away. CheckedRequests calls it once, after getStreamed has reported
  // success.
  json::Buffer takeBody() { return m_check.takeBody(); }

 private:
  listpath::ListCheck<T> m_check;
};

}  // namespace

errors::Result<Fetched<List<Workspace>>> Client::ListWorkspaces(const cancel::Context& ctx,
                                                                Decoding decoding) {
  return getInto<List<Workspace>>(*this, ctx, "/workspace", {}, decoding);
}

errors::Result<Fetched<List<Project>>> Client::ListProjects(const cancel::Context& ctx,
                                                            std::string_view workspaceId,
                                                            Decoding decoding) {
  Query query;
  // An empty id leaves the parameter out altogether, so the request carries no workspace filter;
  // "w1" sends workspace_id=w1. The lists by project below have no such case.
  if (!workspaceId.empty()) query["workspace_id"] = {std::string(workspaceId)};
  return getInto<List<Project>>(*this, ctx, "/project", query, decoding);
}

// project_id is sent even when `projectId` is empty. The nested braces in the query are a name and
// its list of values, here a list of one.
errors::Result<Fetched<List<Spec>>> Client::ListSpecs(const cancel::Context& ctx,
                                                      std::string_view projectId,
                                                      Decoding decoding) {
  return getInto<List<Spec>>(*this, ctx, "/spec/", {{"project_id", {std::string(projectId)}}},
                             decoding);
}

errors::Result<Fetched<Spec>> Client::GetSpec(const cancel::Context& ctx, std::string_view specId) {
  // The id goes through pathSegment before it is joined to the path, as in each other method here
  // that puts an id in a path. Keep this for new ones.
  return getInto<Spec>(*this, ctx, "/spec/" + pathSegment(specId), {});
}

// Spells out for PATCH what postInto does for POST. The body is an object with the single member
// "locked" set to true, and an encoding error returns before anything is sent.
errors::Result<Fetched<Spec>> Client::LockSpec(const cancel::Context& ctx,
                                               std::string_view specId) {
  Spec out;
  SORVO_TRY_ASSIGN(std::string body, endpoint::objectWith("locked", true));
  auto doc = patch(ctx, "/spec/" + pathSegment(specId), std::move(body), endpoint::into(out));
  return endpoint::fetched(std::move(doc), std::move(out));
}

errors::Result<Fetched<List<Request>>> Client::ListRequests(const cancel::Context& ctx,
                                                            std::string_view projectId,
                                                            Decoding decoding) {
  return getInto<List<Request>>(*this, ctx, "/request/", {{"project_id", {std::string(projectId)}}},
                                decoding);
}

// Hands over the requests one by one instead of returning a list. `each` may already have run for
// the first elements when a later failure makes the status an error, so a caller must not take
// what it saw as the whole list until the status is a success.
errors::Status Client::EachRequest(const cancel::Context& ctx, std::string_view projectId,
                                   const std::function<void(const Request&)>& each,
                                   std::span<const std::string_view> shown) {
  // The reader gets its own copy of `each`. The stream is a local that getStreamed uses by
  // reference, so it must live until that call returns.
  ListStream<Request> stream(each, shown);
  return getStreamed(ctx, "/request/", {{"project_id", {std::string(projectId)}}}, stream);
}

// Returns the list as the JSON text that arrived, not as records, once it has passed the check for
// a list of Request.
errors::Result<json::Buffer> Client::CheckedRequests(const cancel::Context& ctx,
                                                     std::string_view projectId) {
  ListCheckStream<Request> stream;
  // An error leaves the method here, so takeBody below never hands out a body that broke off or
  // failed the check.
  SORVO_TRY(getStreamed(ctx, "/request/", {{"project_id", {std::string(projectId)}}}, stream));
  return stream.takeBody();
}

errors::Result<Fetched<Request>> Client::GetRequest(const cancel::Context& ctx,
                                                    std::string_view requestId) {
  return getInto<Request>(*this, ctx, "/request/" + pathSegment(requestId), {});
}

// For id "r1" and expectation "faster" this posts {"expectation":"faster"} to
// "/request/r1/regenerate". The answer is decoded as a Request, like that of GetRequest.
errors::Result<Fetched<Request>> Client::RegenerateRequest(const cancel::Context& ctx,
                                                           std::string_view requestId,
                                                           std::string_view expectation) {
  return postInto<Request>(*this, ctx, "/request/" + pathSegment(requestId) + "/regenerate",
                           endpoint::objectWith("expectation", expectation));
}

// All answers go in one body, as the list under the single member "answers".
errors::Result<Fetched<Request>> Client::DraftRequest(const cancel::Context& ctx,
                                                      std::string_view requestId,
                                                      const List<Answer>& answers) {
  return postInto<Request>(*this, ctx, "/request/" + pathSegment(requestId) + "/draft",
                           endpoint::objectWith("answers", answers));
}

errors::Result<Fetched<Capture>> Client::CreateCapture(const cancel::Context& ctx,
                                                       const CaptureInput& input) {
  // toJson runs before postInto is entered. Its error, if there is one, becomes the result of this
  // call and no capture is posted.
  return postInto<Capture>(*this, ctx, "/capture/", records::toJson(input));
}

errors::Result<Fetched<List<Source>>> Client::ListSources(const cancel::Context& ctx,
                                                          std::string_view projectId,
                                                          Decoding decoding) {
  return getInto<List<Source>>(*this, ctx, "/source", {{"project_id", {std::string(projectId)}}},
                               decoding);
}

// Calls doRequest directly because there is no body to send (nullopt) and no record to decode
// (null target). Whatever document comes back is dropped: the caller learns only success or the
// error.
errors::Status Client::IndexSource(const cancel::Context& ctx, std::string_view sourceId) {
  SORVO_TRY(doRequest(ctx, "POST", "/source/" + pathSegment(sourceId) + "/index", {}, true,
                      std::nullopt, nullptr));
  return {};
}

}  // namespace sorvo::api
