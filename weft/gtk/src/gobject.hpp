// Ownership of GObject references and of signal connections.
//
// Every GObject the backend keeps is held by a Ref; every handler it connects is
// held by a Connection, declared after the Ref of the object it is connected to,
// so that the handler is disconnected before the object can go.
#pragma once

#include <glib-object.h>

#include <utility>

namespace weft::gtk {

/// One strong reference to a GObject of type T.
template <class T>
class Ref {
 public:
  Ref() = default;
  /// Takes over a reference the caller owns (a "transfer full" return value).
  static Ref adopt(T* object) { return Ref(object); }
  /// Adds a reference of its own; sinks a floating one.
  static Ref retain(T* object) {
    if (object != nullptr) g_object_ref_sink(object);
    return Ref(object);
  }

  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Ref() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }

 private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

/// One signal handler, disconnected when the Connection goes.
class Connection {
 public:
  Connection() = default;
  /// Connects `handler` to `signal` of `instance`; `after` runs it after the
  /// class handler.
  Connection(gpointer instance, const char* signal, GCallback handler, gpointer data,
             bool after = false)
      : instance_(instance),
        id_(g_signal_connect_data(instance, signal, handler, data, nullptr,
                                  after ? G_CONNECT_AFTER : GConnectFlags(0))) {}

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~Connection() { disconnect(); }

  void disconnect() {
    if (id_ != 0 && g_signal_handler_is_connected(instance_, id_)) {
      g_signal_handler_disconnect(instance_, id_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace weft::gtk
