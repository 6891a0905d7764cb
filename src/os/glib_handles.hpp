/*
 * Ties GLib's release functions to unique_ptr, so that each handle is released once on every way
 * out of a scope; unique_ptr skips the deleter for null.
 */
#pragma once

#include <gio/gio.h>
#include <memory>

namespace zelvo {

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Gives back one reference, so the pointer must own one: take a borrowed object with g_object_ref
// first.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
// A string GLib hands over for the caller to g_free.
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

} // namespace zelvo
