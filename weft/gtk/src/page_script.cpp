/*
 * Produces the framework's page script by copying a fixed JavaScript template and filling its
 * three placeholders with JSON string literals: the invoke key, encoded twice, and the names of
 * the two window commands. The template binds every built-in it calls at document start. It
 * defines window.__WEFT__.invoke, which assembles the message text by concatenation and posts it
 * to the weft handler, and it turns presses in drag regions into those two commands. page_script
 * calls replace once per placeholder and returns the finished text.
 */
#include "page_script.hpp"

#include <nlohmann/json.hpp>

#include "weft/backend.hpp"

namespace weft::gtk {

namespace {

// Everything the script uses later is taken at document start, before any page
// script can replace it. Placeholders are JSON string literals filled in below.
constexpr std::string_view kTemplate = R"js((function () {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.weft;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const isView = ArrayBuffer.isView;
  const join = Array.prototype.join;
  const from = Array.from;
  const closest = Element.prototype.closest;
  const contains = Node.prototype.contains;
  const Bytes = Uint8Array;
  const Buffer = ArrayBuffer;
  const KeyedPromise = Promise;
  const KEY_FIELD = ',"key":' + @KEY_JSON@ + ',';
  const START_DRAGGING = @START_DRAGGING@;
  const TOGGLE_MAXIMIZE = @TOGGLE_MAXIMIZE@;

  function body(args) {
    if (args instanceof Buffer) args = new Bytes(args);
    else if (isView(args)) args = new Bytes(args.buffer, args.byteOffset, args.byteLength);
    else return '"payload":' + (stringify(args) ?? 'null');
    return '"bytes":[' + apply(join, from(args), [',']) + ']';
  }

  function invoke(command, args = {}) {
    return new KeyedPromise((resolve, reject) => {
      const text = '{"cmd":' + stringify(String(command)) + KEY_FIELD + body(args) + '}';
      apply(then, post(text), [(reply) => {
        if (typeof reply !== 'string') return;
        let answer;
        try {
          answer = parse(reply);
        } catch (e) {
          return;
        }
        if (answer.ok === true) resolve(answer.value);
        else reject(answer.value);
      }, () => {}]);
    });
  }

  Object.defineProperty(window, '__WEFT__', {
    value: freeze({ invoke: freeze(invoke) }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  const CONTROLS = 'button, a[href], input, select, textarea, label, [contenteditable]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = apply(closest, event.target, ['[data-weft-drag-region]']);
    if (!region) return;
    const control = apply(closest, event.target, [CONTROLS]);
    if (control && apply(contains, region, [control])) return;
    if (event.detail === 2) invoke(TOGGLE_MAXIMIZE);
    else if (event.detail === 1) invoke(START_DRAGGING);
  });
})();
)js";

// Swaps only the first match of placeholder for value, written as a JSON string literal with
// quotes and escapes; each placeholder occurs once in the template. A placeholder that is not
// found leaves text unchanged, and nlohmann's dump throws on a value that is not valid UTF-8.
void replace(std::string& text, std::string_view placeholder, std::string_view value) {
  const auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), nlohmann::json(value).dump());
}

}  // namespace

std::string page_script(std::string_view invoke_key) {
  // A fresh copy on each call, so every placeholder is still present. With the key abc, the key
  // placeholder becomes the literal "\"abc\"", which gives KEY_FIELD the text ,"key":"abc",.
  std::string script(kTemplate);
  // The key goes in as the JSON text of its JSON text, so that the script only
  // ever concatenates it and never asks JSON.stringify about it.
  replace(script, "@KEY_JSON@", nlohmann::json(invoke_key).dump());
  // The command names are encoded only once: in the script they are plain string values, which
  // invoke then stringifies into the cmd field.
  replace(script, "@START_DRAGGING@", kStartDraggingCommand);
  replace(script, "@TOGGLE_MAXIMIZE@", kToggleMaximizeCommand);
  return script;
}

}  // namespace weft::gtk
