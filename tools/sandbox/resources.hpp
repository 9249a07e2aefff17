// The resource endpoints of the service over the store, once the caller's
// token has been checked: lists, single records, and the changes (capture,
// regenerate, draft, lock, index). Each returns the reply to send; failures
// are the service's error objects (404 not_found for unknown identifiers,
// 422 with a code and meta naming what was wrong).
#pragma once

#include <string_view>

#include "sandbox/clock.hpp"
#include "sandbox/exchange.hpp"
#include "sandbox/store.hpp"

namespace sorvo::sandbox {

Reply currentUser(const Store& store);
Reply listWorkspaces(const Store& store);
Reply listProjects(const Store& store, const Call& call);
Reply listSpecs(const Store& store, const Call& call);
Reply getSpec(const Store& store, std::string_view id);
Reply lockSpec(Store& store, std::string_view id, const Call& call);
Reply listRequests(const Store& store, const Call& call);
Reply getRequest(const Store& store, std::string_view id);
Reply regenerateRequest(Store& store, std::string_view id, const Call& call);
Reply draftRequest(Store& store, std::string_view id, const Call& call, TimePoint now);
Reply createCapture(Store& store, const Call& call, TimePoint now);
Reply listSources(const Store& store, const Call& call);
Reply indexSource(Store& store, std::string_view id, TimePoint now);

// Roles of a workspace membership, as the service numbers them.
inline constexpr std::int64_t kRoleMember = 1;
inline constexpr std::int64_t kRoleAdmin = 2;
inline constexpr std::int64_t kRoleOwner = 3;

}  // namespace sorvo::sandbox
