#include "platform/linux/secret_service.hpp"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "build_identity.hpp"

namespace varnel::platform::linux_impl {
namespace {

// Owners for the GLib and libsecret handles used here.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using OwnedObject = std::unique_ptr<T, ObjectUnref>;

struct GVariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

struct GHashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableDeleter>;

// A list of SecretItem references, as the search answers it.
struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// Collects a GError out-parameter: `call(..., error.out())`.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    GError** out() { return &m_raw; }
    ~ErrorSlot() {
        if (m_raw) g_error_free(m_raw);
    }
    [[nodiscard]] const GError* get() const { return m_raw; }
    [[nodiscard]] bool is_set() const { return m_raw != nullptr; }
    [[nodiscard]] const char* message() const { return m_raw ? m_raw->message : ""; }

private:
    GError* m_raw = nullptr;
};

constexpr const char* secrets_bus_name = "org.freedesktop.secrets";

SecretSchema make_schema(const char* name, std::initializer_list<const char*> attribute_names) {
    SecretSchema schema{};
    schema.name = name;
    schema.flags = SECRET_SCHEMA_NONE;
    std::size_t i = 0;
    for (const char* attribute : attribute_names) schema.attributes[i++] = {attribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

const SecretSchema* schema_for(SecretKind kind) {
    static const std::string credential_name = std::string(build::app_identifier) + ".Credential";
    static const std::string key_wrap_name = std::string(build::app_identifier) + ".StoreKey";
    static const SecretSchema credential = make_schema(credential_name.c_str(), {"target", "user"});
    static const SecretSchema key_wrap = make_schema(key_wrap_name.c_str(), {"purpose"});
    return kind == SecretKind::credential ? &credential : &key_wrap;
}

// Cancels a GCancellable when the call it guards has not finished in time. The libsecret and
// GDBus sync calls run their own main context, so the timer lives on a thread of its own.
class Watchdog {
public:
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds timeout)
        : m_thread([this, cancellable, timeout] {
              std::unique_lock lock(m_mutex);
              if (!m_done_cv.wait_for(lock, timeout, [this] { return m_done; })) g_cancellable_cancel(cancellable);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_done_cv.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done_cv;
    bool m_done = false;
    std::thread m_thread;  // last: starts once the members above exist
};

// A cancellable with its watchdog, for one bounded call.
struct Deadline {
    explicit Deadline(std::chrono::milliseconds timeout) : cancellable(g_cancellable_new()), watchdog(cancellable.get(), timeout) {}
    OwnedObject<GCancellable> cancellable;
    Watchdog watchdog;
};

constexpr auto quiet_period = std::chrono::seconds(60);

bool session_bus_configured() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    // Without an address GIO looks for the bus socket of the user's runtime folder; never let it
    // fall through to autolaunching a bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code ec;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

GHashTablePtr attribute_table(const SecretAttributes& attributes) {
    GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : attributes)
        g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    return table;
}

}  // namespace

SecretServiceClient::SecretServiceClient(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

std::string SecretServiceClient::failure_text(bool timed_out, const char* message) {
    if (timed_out) {
        m_quiet_until = std::chrono::steady_clock::now() + quiet_period;
        return "the Secret Service did not answer within " + std::to_string(m_timeout.count()) + " ms";
    }
    return message && *message ? std::string(message) : std::string("the Secret Service call failed");
}

std::optional<std::string> SecretServiceClient::unavailable_reason() { return availability().reason; }

bool SecretServiceClient::service_absent() { return availability().absent; }

SecretServiceClient::Availability SecretServiceClient::availability() {
    if (!session_bus_configured()) return {std::string("no D-Bus session bus"), true};
    if (std::chrono::steady_clock::now() < m_quiet_until) return {std::string("the Secret Service did not answer recently")};
    Deadline deadline(m_timeout);
    ErrorSlot error;
    OwnedObject<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable.get(), error.out()));
    if (!bus) return {failure_text(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), error.message())};
    // The shared connection must not end the host when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    const int timeout_ms = static_cast<int>(m_timeout.count());
    GVariantPtr owned(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", secrets_bus_name), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, timeout_ms, deadline.cancellable.get(),
                                                  error.out()));
    if (!owned) return {failure_text(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), error.message())};
    gboolean has_owner = FALSE;
    g_variant_get(owned.get(), "(b)", &has_owner);
    if (has_owner) return {};

    // Not running yet, but the bus may start it on the first call.
    GVariantPtr names(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
                                                  deadline.cancellable.get(), error.out()));
    if (!names) return {failure_text(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), error.message())};
    GVariantIter* iter = nullptr;
    g_variant_get(names.get(), "(as)", &iter);
    const char* name = nullptr;
    bool activatable = false;
    while (g_variant_iter_loop(iter, "&s", &name))
        if (std::string_view(name) == secrets_bus_name) activatable = true;
    g_variant_iter_free(iter);
    if (activatable) return {};
    return {std::string("no Secret Service on the session bus"), true};
}

std::expected<void, std::string> SecretServiceClient::store(SecretKind kind, const SecretAttributes& attributes,
                                                            std::string_view label, std::span<const std::uint8_t> secret) {
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    const auto table = attribute_table(attributes);
    SecretValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()),
                                          "application/octet-stream"));
    const std::string label_text(label);
    Deadline deadline(m_timeout);
    ErrorSlot error;
    if (!secret_password_storev_binary_sync(schema_for(kind), table.get(), SECRET_COLLECTION_DEFAULT, label_text.c_str(),
                                            value.get(), deadline.cancellable.get(), error.out()))
        return std::unexpected(failure_text(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), error.message()));
    return {};
}

std::expected<void, std::string> SecretServiceClient::store_new(SecretKind kind, const SecretAttributes& attributes,
                                                                std::string_view label,
                                                                std::span<const std::uint8_t> secret) {
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    {
        Deadline deadline(m_timeout);
        ErrorSlot error;
        OwnedObject<SecretService> service(
            secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable.get(), error.out()));
        if (!service) return std::unexpected(failure_text(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), error.message()));
        // Locked items count too: the search neither unlocks nor reads them.
        ItemList items(secret_service_search_sync(service.get(), schema_for(kind), attribute_table(attributes).get(),
                                                  SECRET_SEARCH_ALL, deadline.cancellable.get(), error.out()));
        if (error.is_set()) return std::unexpected(failure_text(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), error.message()));
        if (items.get() != nullptr) return std::unexpected(std::string("the Secret Service already holds this item; it is not replaced"));
    }
    return store(kind, attributes, label, secret);
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> SecretServiceClient::lookup(
    SecretKind kind, const SecretAttributes& attributes) {
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    const auto table = attribute_table(attributes);
    Deadline deadline(m_timeout);
    ErrorSlot error;
    auto failed = [&] {
        return std::unexpected(failure_text(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), error.message()));
    };
    OwnedObject<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable.get(), error.out()));
    if (!service) return failed();
    // Search without unlocking first: libsecret's one-call lookup answers "no item" when the unlock
    // prompt is dismissed, which must never pass for a missing item.
    ItemList items(secret_service_search_sync(service.get(), schema_for(kind), table.get(), SECRET_SEARCH_ALL,
                                              deadline.cancellable.get(), error.out()));
    if (error.is_set()) return failed();
    if (items.get() == nullptr) return std::optional<std::vector<std::uint8_t>>{};

    GList* locked = nullptr;
    for (GList* node = items.get(); node != nullptr; node = node->next)
        if (secret_item_get_locked(SECRET_ITEM(node->data))) locked = g_list_append(locked, node->data);
    if (locked != nullptr) {
        // May show the keyring's unlock prompt; a dismissed prompt unlocks nothing and is no error.
        (void)secret_service_unlock_sync(service.get(), locked, deadline.cancellable.get(), nullptr, error.out());
        g_list_free(locked);
        if (error.is_set() && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return failed();
    }
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        ErrorSlot load_error;
        if (!secret_item_load_secret_sync(item, deadline.cancellable.get(), load_error.out())) {
            if (g_error_matches(load_error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                return std::unexpected(failure_text(true, load_error.message()));
            continue;
        }
        SecretValuePtr value(secret_item_get_secret(item));
        if (!value) continue;
        gsize length = 0;
        const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(data, data + length));
    }
    return std::unexpected(std::string("the keyring holding the Varnel secret is locked"));
}

std::expected<bool, std::string> SecretServiceClient::clear(SecretKind kind, const SecretAttributes& attributes) {
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    const auto table = attribute_table(attributes);
    Deadline deadline(m_timeout);
    ErrorSlot error;
    const gboolean removed = secret_password_clearv_sync(schema_for(kind), table.get(), deadline.cancellable.get(), error.out());
    if (error.is_set()) return std::unexpected(failure_text(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), error.message()));
    return removed != FALSE;
}

std::expected<void, std::string> SecretServiceCredentialStore::write(std::string_view target, std::string_view user_name,
                                                                     std::span<const std::uint8_t> secret) {
    return m_client.store(SecretKind::credential, {{"target", std::string(target)}, {"user", std::string(user_name)}},
                          target, secret);
}

std::expected<std::vector<std::uint8_t>, std::string> SecretServiceCredentialStore::read(std::string_view target) {
    auto found = m_client.lookup(SecretKind::credential, {{"target", std::string(target)}});
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(std::string("no credential with this target name"));
    return std::move(**found);
}

std::expected<void, std::string> SecretServiceCredentialStore::erase(std::string_view target) {
    auto removed = m_client.clear(SecretKind::credential, {{"target", std::string(target)}});
    if (!removed) return std::unexpected(removed.error());
    if (!*removed) return std::unexpected(std::string("no credential with this target name"));
    return {};
}

}  // namespace varnel::platform::linux_impl
