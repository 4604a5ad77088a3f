// The framework's own page script, which every main-frame document runs before
// any other script: the invoke function and the drag region.
#pragma once

#include <string>
#include <string_view>

namespace weft::gtk {

/// The name of the WebKit script-message handler the page script posts to
/// (window.webkit.messageHandlers.weft).
inline constexpr const char* kMessageHandler = "weft";

/// The page script for `invoke_key`.
///
/// It defines the frozen, read-only window.__WEFT__ with one member,
/// invoke(command, args = {}) → Promise: args go as "payload" (JSON), or as
/// "bytes" when they are an ArrayBuffer or a typed array. The promise settles from
/// the reply text ({"ok", "value"}); a message that gets no reply leaves it
/// pending. The key lives only in the script's closure: the message text is built
/// without handing it to anything a page can hook (toJSON, prototypes).
///
/// The drag region: a primary-button press inside an element with the attribute
/// data-weft-drag-region, and not on a control inside it (button, link, form
/// field, editable text), starts a window move; a double click there toggles
/// maximize.
std::string page_script(std::string_view invoke_key);

}  // namespace weft::gtk
