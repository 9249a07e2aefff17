// The device-flow answers of the token endpoint, as sentinels the login polls on.
#pragma once

#include "errors/error.hpp"

namespace sorvo::api {

inline const errors::Error ErrAuthorizationPending = errors::sentinel("authorization pending");
inline const errors::Error ErrSlowDown = errors::sentinel("slow down");
inline const errors::Error ErrDeviceCodeExpired = errors::sentinel("device code expired");

}  // namespace sorvo::api
