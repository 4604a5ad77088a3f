// The page bridge: window.halvorineApp, defined only in pages of the Site origin.
// The four __HALVORINE_*__ names are replaced by JSON string literals when a window
// is opened, in the order they appear here.
(function () {
  "use strict";
  if (location.origin !== __HALVORINE_ORIGIN__) return;

  // Looked up on every call: the framework's page script defines it for each
  // document, and a page never gets a copy that outlives it.
  function invoke(command, args) {
    return window.__WEFT__.invoke(command, args || {});
  }

  window.halvorineApp = Object.freeze({
    info: Object.freeze({
      version: __HALVORINE_VERSION__,
      platform: __HALVORINE_PLATFORM__,
      scheme: __HALVORINE_SCHEME__
    }),
    auth: Object.freeze({
      start: function () {
        return invoke("app_sign_in_start");
      },
      state: function () {
        return invoke("app_sign_in_state");
      },
      take: function () {
        return invoke("app_sign_in_take");
      }
    }),
    openWindow: function (path) {
      return invoke("app_open_window", { path: path });
    },
    openExternal: function (url) {
      return invoke("app_open_external", { url: url });
    },
    window: Object.freeze({
      minimize: function () {
        return invoke("app_window_minimize");
      },
      toggleMaximize: function () {
        return invoke("app_window_toggle_maximize");
      },
      close: function () {
        return invoke("app_window_close");
      },
      isMaximized: function () {
        return invoke("app_window_is_maximized");
      }
    }),
    updates: Object.freeze({
      ready: function () {
        return invoke("app_update_ready");
      },
      install: function () {
        return invoke("app_update_install");
      }
    }),
    connect: Object.freeze({
      status: function () {
        return invoke("app_connect_status");
      },
      open: function () {
        return invoke("app_connect_open");
      }
    })
  });
})();
