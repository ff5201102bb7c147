#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <glib-object.h>

// Owners for the GLib handles of the Linux platform parts, and the one place that turns a GError
// into the text the host reports. A handle used by one file only gets its owner beside that user,
// built from FreeWith like the ones here.
namespace varnel::platform::linux_impl {

// Frees a handle with the given GLib function; a null handle is left alone.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* handle) const {
        if (handle != nullptr) Free(handle);
    }
};

// One GObject reference.
template <typename T>
using GObjectPtr = std::unique_ptr<T, FreeWith<g_object_unref>>;

// One GVariant reference.
using GVariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;

// A string GLib hands over with its ownership.
using GCharPtr = std::unique_ptr<gchar, FreeWith<g_free>>;

inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }

// A list that owns one reference to each of its GObjects.
using GObjectListPtr = std::unique_ptr<GList, FreeWith<free_object_list>>;

// The text of a GError, or the fallback when there is none.
[[nodiscard]] inline std::string error_text(const GError* error, std::string_view fallback = {}) {
    if (error == nullptr || error->message == nullptr) return std::string(fallback);
    return error->message;
}

// Owns the GError a call reports through its GError** parameter: `call(..., error.out())`.
class GErrorPtr {
public:
    GErrorPtr() = default;
    ~GErrorPtr() { reset(); }
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;

    // GLib wants an empty slot: an error left from an earlier call is dropped first.
    [[nodiscard]] GError** out() {
        reset();
        return &m_error;
    }
    [[nodiscard]] const GError* get() const { return m_error; }
    [[nodiscard]] explicit operator bool() const { return m_error != nullptr; }
    [[nodiscard]] bool matches(GQuark domain, int code) const {
        return g_error_matches(m_error, domain, code) != FALSE;
    }
    [[nodiscard]] std::string text(std::string_view fallback = {}) const {
        return error_text(m_error, fallback);
    }

    void reset() {
        if (m_error != nullptr) g_error_free(m_error);
        m_error = nullptr;
    }

private:
    GError* m_error = nullptr;
};

}  // namespace varnel::platform::linux_impl
