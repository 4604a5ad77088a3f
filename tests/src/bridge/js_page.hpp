// A page for the bridge script, run by WebKit's JavaScript engine without a
// display: a global object with a `location` of the page's origin and a framework
// invoke that gives back what it was asked.
#pragma once

#include <jsc/jsc.h>

#include <memory>
#include <string>

namespace halvorine::js {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// The engine every page runs in, for the whole run. WebKit is built without type
// information, and the sanitizer build's type check can't follow the engine's own
// clean-up when it goes.
inline JSCVirtualMachine* engine() {
  static JSCVirtualMachine* const machine = jsc_virtual_machine_new();
  return machine;
}

// One page's global object with the bridge script run in it.
class Page {
 public:
  /// A page whose `location.origin` is `origin`, given the bridge `script`.
  Page(const std::string& origin, const std::string& script)
      : context_(jsc_context_new_with_virtual_machine(engine())) {
    run("var window = globalThis; var location = {origin: " + quoted(origin) +
        "};"
        "window.__WEFT__ = {invoke: function (command, args) {"
        "  return {command: command, args: args};"
        "}};"
        "var before = Object.getOwnPropertyNames(globalThis);");
    run(script);
  }

  /// What the script added to the global object, as JSON.
  std::string added() {
    return eval(
        "Object.getOwnPropertyNames(globalThis).filter("
        "function (name) { return before.indexOf(name) < 0; })");
  }

  /// The value of `expression`, as JSON ("undefined" when it has none), or the
  /// message of what it threw.
  std::string eval(const std::string& expression) {
    return run("(function () { var value = (" + expression +
               "); return value === undefined ? 'undefined' : JSON.stringify(value); })()");
  }

 private:
  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  std::string run(const std::string& code) {
    const std::unique_ptr<JSCValue, Unref> value(
        jsc_context_evaluate(context_.get(), code.data(), static_cast<gssize>(code.size())));
    if (JSCException* thrown = jsc_context_get_exception(context_.get())) {
      std::string message = std::string("threw ") + jsc_exception_get_name(thrown) + ": " +
                            jsc_exception_get_message(thrown);
      jsc_context_clear_exception(context_.get());
      return message;
    }
    const std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), g_free);
    return text ? text.get() : "";
  }

  std::unique_ptr<JSCContext, Unref> context_;
};

}  // namespace halvorine::js
