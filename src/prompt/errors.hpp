#pragma once

#include "errors/error.hpp"

namespace sorvo::prompt {

// The user backed out of the selector (Ctrl-C, Escape or "q").
inline const errors::Error ErrSelectionCancelled = errors::sentinel("selection cancelled");

}  // namespace sorvo::prompt
