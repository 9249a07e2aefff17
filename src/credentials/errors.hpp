#pragma once

#include "errors/error.hpp"

namespace sorvo::credentials {

// The keyring holds no token: the user has not logged in (exit status 2).
inline const errors::Error ErrNotLoggedIn =
    errors::sentinel("not logged in: run `sorvo auth login`");

}  // namespace sorvo::credentials
