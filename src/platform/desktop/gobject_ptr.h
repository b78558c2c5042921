#pragma once
// Owners for GLib/GObject resources, so that every reference is released by a
// destructor instead of by a hand-written unref on each path.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A strong reference to a GObject. adopt() takes over a reference the caller
// already owns (a constructor's or a "transfer full" result); share() adds one.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  static GObjectPtr share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }
  // Floating references (GtkWidgets before they are packed) are sunk first so
  // that this owner holds a real one.
  static GObjectPtr adopt_floating(T* object) {
    if (object != nullptr) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  T* get() const { return ptr_.get(); }
  T* operator->() const { return ptr_.get(); }
  explicit operator bool() const { return ptr_ != nullptr; }
  T* release() { return ptr_.release(); }
  void reset() { ptr_.reset(); }

 private:
  explicit GObjectPtr(T* object) : ptr_(object) {}
  std::unique_ptr<T, GObjectUnref> ptr_;
};

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// Out-parameter adapter: `fn(..., GErrorOut(err))` fills the owner afterwards.
class GErrorOut {
 public:
  explicit GErrorOut(GErrorPtr& owner) : owner_(owner) {}
  ~GErrorOut() {
    if (raw_ != nullptr) owner_.reset(raw_);
  }
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  operator GError**() { return &raw_; }

 private:
  GErrorPtr& owner_;
  GError* raw_ = nullptr;
};

}  // namespace platform
