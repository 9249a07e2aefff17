// The tables measure their cells with the display width that the selector
// shares (text/width.hpp); these are its names as the output layer uses them.
#pragma once

#include "text/width.hpp"

namespace sorvo::output {

using text::AmbiguousWidth;
using text::ambiguousWidth;
using text::displayWidth;
using text::isEastAsianLocale;
using text::kEastAsianWidthVariable;
using text::LookupEnv;

}  // namespace sorvo::output
