/*
 * Lets a unique_ptr hold a GObject reference and drop it with g_object_unref.
 */
#pragma once

#include <memory>

#include <glib-object.h>

namespace varnel::platform::linux_impl {

// Owns one GObject reference.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace varnel::platform::linux_impl
