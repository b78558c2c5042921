#pragma once
// What a signal or URI-scheme handler holds in place of a raw pointer to its
// owner. The web context, the web views, their content managers and the
// windows are reference-counted by WebKit and GTK and may outlive the record
// their handlers point to: the owner clears its link when it goes, and GLib
// frees each connection's share of the link with the connection (its destroy
// notify), so a handler that runs late finds no owner instead of freed memory.
// Main thread only.

#include <glib-object.h>

#include <memory>

namespace platform {

template <class T>
class HandlerLink {
 public:
  explicit HandlerLink(T* owner) : owner_(std::make_shared<T*>(owner)) {}
  ~HandlerLink() { clear(); }
  HandlerLink(const HandlerLink&) = delete;
  HandlerLink& operator=(const HandlerLink&) = delete;

  // From now on every handler of this link finds no owner.
  void clear() { *owner_ = nullptr; }

  // Connects a handler whose data is a share of the link.
  gulong connect(gpointer instance, const char* signal, GCallback handler) const {
    return g_signal_connect_data(
        instance, signal, handler, share(), [](gpointer data, GClosure*) { release(data); }, GConnectFlags{});
  }

  // A share kept by a task rather than a connection: *handle() is the owner.
  std::shared_ptr<T*> handle() const { return owner_; }

  // A share for an interface that takes data with a GDestroyNotify (release).
  gpointer share() const { return new std::shared_ptr<T*>(owner_); }
  static void release(gpointer data) { delete static_cast<std::shared_ptr<T*>*>(data); }

  // The owner a handler's data stands for; nullptr once it has gone.
  static T* owner(gpointer data) { return **static_cast<std::shared_ptr<T*>*>(data); }

  // Shares still held by connections.
  long shares() const { return owner_.use_count() - 1; }

 private:
  std::shared_ptr<T*> owner_;
};

}  // namespace platform
