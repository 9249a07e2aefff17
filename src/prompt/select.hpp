// The arrow-key selector: a menu drawn on standard error while standard
// input, in raw mode, delivers the keys.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "process/stream.hpp"
#include "prompt/errors.hpp"
#include "prompt/menu.hpp"

namespace sorvo::prompt {

// Lets the user pick one of `items` on the terminal behind `in`, drawing
// `label` and the items on `err` (whose write failures are ignored). Returns
// the chosen item. Fails with "nothing to select" for an empty list (before
// anything else), "interactive selection requires a terminal" when `in` is
// not one, the terminal layer's error when raw mode cannot be set,
// ErrSelectionCancelled on Ctrl-C, Escape or "q", and the read failure when
// input fails or ends. Whenever the menu was shown, it is erased, the cursor
// shown again and the terminal restored before Select returns.
// The menu is measured on the terminal behind `err`, asked for its size
// before every frame: a menu taller than the terminal shows a window of the
// items that follows the highlight. Drawn as `style` says.
errors::Result<Item> Select(const process::Input& in, process::Writer& err, std::string_view label,
                            std::span<const Item> items, Style style = {});

// What one read of at most three bytes means.
enum class Key { Cancel, Choose, Up, Down, Other };
Key recognise(std::string_view bytes);

}  // namespace sorvo::prompt
