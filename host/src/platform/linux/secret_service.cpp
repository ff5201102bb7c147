/*
 * Stores, finds and removes secrets in the desktop keyring through libsecret, turning each failure
 * into an error string. Each client operation first asks availability() whether the bus and the
 * service can be used, then makes its libsecret calls under a Deadline, whose watchdog thread
 * cancels them when the time is up. A cancelled call passes through failure_text(), which sets
 * m_quiet_until, and that shared state makes later operations fail early in availability(). The
 * credential store at the end maps target and user names to item attributes and leaves the work to
 * the client it refers to, which must outlive it.
 */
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
#include "platform/linux/glib_util.hpp"

namespace varnel::platform::linux_impl {
namespace {

// Owners for the handles only this file uses.
using GHashTablePtr = std::unique_ptr<GHashTable, FreeWith<g_hash_table_unref>>;
using SecretValuePtr = std::unique_ptr<SecretValue, FreeWith<secret_value_unref>>;
using GVariantIterPtr = std::unique_ptr<GVariantIter, FreeWith<g_variant_iter_free>>;
// A list that borrows its items from another list.
using GListPtr = std::unique_ptr<GList, FreeWith<g_list_free>>;

constexpr const char* secrets_bus_name = "org.freedesktop.secrets";

// The schema keeps the pointers it is given, so the name and the attribute names must live as long
// as the schema does. Value initialisation leaves the unused attribute slots with a null name,
// which is how libsecret finds the end of the list. The slots are a fixed array and i is not
// checked against its size, so keep the lists short; the callers pass one or two names.
SecretSchema make_schema(const char* name, std::initializer_list<const char*> attribute_names) {
    SecretSchema schema{};
    schema.name = name;
    schema.flags = SECRET_SCHEMA_NONE;
    std::size_t i = 0;
    for (const char* attribute : attribute_names)
        schema.attributes[i++] = {attribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

// The name strings are static and declared before the schemas because the schemas point into them.
// With an application identifier of "a.b" the credential schema is named "a.b.Credential".
// SECRET_SCHEMA_NONE makes libsecret match the schema name as well as the attributes, so a search
// for one kind does not find items of the other.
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
              // The predicate is tested before the first wait, so a guarded call that finishes
              // before this thread gets going is still noticed and the thread ends without
              // cancelling.
              if (!m_done_cv.wait_for(lock, timeout, [this] { return m_done; }))
                  g_cancellable_cancel(cancellable);
          }) {}
    // Setting the flag under the mutex keeps the wake-up from being lost between the thread's test
    // and its wait. The join means that no cancel can happen once the destructor has returned.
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
    // Member order matters: the watchdog is destroyed, and its thread joined, before the
    // cancellable it points to is released. The time runs from construction and is shared by all
    // calls given this cancellable. Once cancelled it stays cancelled, so the calls that follow
    // fail too.
    explicit Deadline(std::chrono::milliseconds timeout)
        : cancellable(g_cancellable_new()), watchdog(cancellable.get(), timeout) {}
    GObjectPtr<GCancellable> cancellable;
    Watchdog watchdog;
};

constexpr auto quiet_period = std::chrono::seconds(60);

// A bounded call ended by its watchdog (or by another cancellation).
bool cancelled(const GErrorPtr& error) { return error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// An empty variable counts as unset. With XDG_RUNTIME_DIR at /run/user/1000 the test is for a
// socket at /run/user/1000/bus, and a file system error gives false instead of an exception.
bool session_bus_configured() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    // Without an address GIO looks for the bus socket of the user's runtime folder; never let it
    // fall through to autolaunching a bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code ec;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

// The table has no free functions and borrows the strings of the map, so the attributes must
// outlive it. The casts only satisfy GLib's untyped pointers.
GHashTablePtr attribute_table(const SecretAttributes& attributes) {
    GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : attributes)
        g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    return table;
}

}  // namespace

SecretServiceClient::SecretServiceClient(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

// With a timeout of 3000 ms, a timed-out call reports "did not answer within 3000 ms" and makes
// availability() refuse for the next 60 seconds. Other failures keep the library's message and
// leave the quiet period alone, so the next operation tries again.
std::string SecretServiceClient::failure_text(bool timed_out, std::string_view message) {
    if (timed_out) {
        m_quiet_until = std::chrono::steady_clock::now() + quiet_period;
        return "the Secret Service did not answer within " + std::to_string(m_timeout.count()) + " ms";
    }
    return !message.empty() ? std::string(message) : std::string("the Secret Service call failed");
}

std::optional<std::string> SecretServiceClient::unavailable_reason() { return availability().reason; }

bool SecretServiceClient::service_absent() { return availability().absent; }

// Checks run from cheapest to dearest, and the first two need no bus traffic. The absent flag is
// set in two results, no session bus and a service neither running nor startable; timeouts and
// failed calls leave it false, so that trouble is not taken for absence.
SecretServiceClient::Availability SecretServiceClient::availability() {
    if (!session_bus_configured()) return {std::string("no D-Bus session bus"), true};
    if (std::chrono::steady_clock::now() < m_quiet_until)
        return {std::string("the Secret Service did not answer recently")};
    // One deadline covers the connection and both queries, so the whole probe shares a single
    // timeout.
    Deadline deadline(m_timeout);
    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable.get(), error.out()));
    if (!bus) return {failure_text(cancelled(error), error.text())};
    // The shared connection must not end the host when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    const int timeout_ms = static_cast<int>(m_timeout.count());
    GVariantPtr owned(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", secrets_bus_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
        deadline.cancellable.get(), error.out()));
    if (!owned) return {failure_text(cancelled(error), error.text())};
    gboolean has_owner = FALSE;
    g_variant_get(owned.get(), "(b)", &has_owner);
    // A running service settles it, and the second query is skipped.
    if (has_owner) return {};

    // Not running yet, but the bus may start it on the first call.
    GVariantPtr names(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
                                                  deadline.cancellable.get(), error.out()));
    if (!names) return {failure_text(cancelled(error), error.text())};
    GVariantIter* raw_iter = nullptr;
    g_variant_get(names.get(), "(as)", &raw_iter);
    const GVariantIterPtr iter(raw_iter);
    // The "&s" format lends pointers into the reply, so name is valid while names lives and must
    // not be freed.
    const char* name = nullptr;
    bool activatable = false;
    while (g_variant_iter_loop(iter.get(), "&s", &name))
        if (std::string_view(name) == secrets_bus_name) activatable = true;
    if (activatable) return {};
    return {std::string("no Secret Service on the session bus"), true};
}

std::expected<void, std::string> SecretServiceClient::store(SecretKind kind,
                                                            const SecretAttributes& attributes,
                                                            std::string_view label,
                                                            std::span<const std::uint8_t> secret) {
    // The probe has a deadline of its own that has ended before the one below starts, so an
    // operation may take up to about two timeouts, 6 seconds at the default of 3.
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    const auto table = attribute_table(attributes);
    SecretValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "application/octet-stream"));
    // libsecret needs a terminated string, which a string_view does not promise.
    const std::string label_text(label);
    Deadline deadline(m_timeout);
    GErrorPtr error;
    if (!secret_password_storev_binary_sync(schema_for(kind), table.get(), SECRET_COLLECTION_DEFAULT,
                                            label_text.c_str(), value.get(), deadline.cancellable.get(),
                                            error.out()))
        return std::unexpected(failure_text(cancelled(error), error.text()));
    return {};
}

// Looks for a match first and hands over to store() when there is none. Since store() would
// replace a matching item, the search has to come before it.
std::expected<void, std::string> SecretServiceClient::store_new(SecretKind kind,
                                                                const SecretAttributes& attributes,
                                                                std::string_view label,
                                                                std::span<const std::uint8_t> secret) {
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    {
        // This scope ends the search's deadline and joins its thread before store() probes again
        // and starts its own.
        Deadline deadline(m_timeout);
        GErrorPtr error;
        // No session is opened, because a session serves to transfer secrets and this search reads
        // none.
        GObjectPtr<SecretService> service(
            secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable.get(), error.out()));
        if (!service) return std::unexpected(failure_text(cancelled(error), error.text()));
        // Locked items count too: the search neither unlocks nor reads them.
        GObjectListPtr items(secret_service_search_sync(service.get(), schema_for(kind),
                                                        attribute_table(attributes).get(), SECRET_SEARCH_ALL,
                                                        deadline.cancellable.get(), error.out()));
        // A null list means either no match or a failed search, so the error is tested first.
        // Otherwise a failed search would pass for a free place and lead to a replacement.
        if (error) return std::unexpected(failure_text(cancelled(error), error.text()));
        if (items.get() != nullptr)
            return std::unexpected(
                std::string("the Secret Service already holds this item; it is not replaced"));
    }
    return store(kind, attributes, label, secret);
}

// Finds all matching items, tries to unlock the locked ones, then returns the first secret that
// loads. Connecting, searching, unlocking and loading share one deadline, so time spent at an
// unlock prompt is taken from the loading.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> SecretServiceClient::lookup(
    SecretKind kind, const SecretAttributes& attributes) {
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    const auto table = attribute_table(attributes);
    Deadline deadline(m_timeout);
    GErrorPtr error;
    auto failed = [&] { return std::unexpected(failure_text(cancelled(error), error.text())); };
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable.get(), error.out()));
    if (!service) return failed();
    // Search without unlocking first: libsecret's one-call lookup answers "no item" when the unlock
    // prompt is dismissed, which must never pass for a missing item.
    GObjectListPtr items(secret_service_search_sync(service.get(), schema_for(kind), table.get(),
                                                    SECRET_SEARCH_ALL, deadline.cancellable.get(),
                                                    error.out()));
    if (error) return failed();
    // From here on a match is known to exist, so the remaining paths return its secret or an
    // error, never the empty result.
    if (items.get() == nullptr) return std::optional<std::vector<std::uint8_t>>{};

    // Borrows the item pointers from items, which holds the references and must stay alive while
    // this list is used. Appending may change the head of the list, hence the release and reset.
    GListPtr locked;
    for (GList* node = items.get(); node != nullptr; node = node->next)
        if (secret_item_get_locked(SECRET_ITEM(node->data)))
            locked.reset(g_list_append(locked.release(), node->data));
    if (locked) {
        // May show the keyring's unlock prompt; a dismissed prompt unlocks nothing and is no error.
        (void)secret_service_unlock_sync(service.get(), locked.get(), deadline.cancellable.get(), nullptr,
                                         error.out());
        locked.reset();
        // Other unlock errors are passed over, because one of the matches may have been unlocked
        // from the start and can still be read below.
        if (cancelled(error)) return failed();
    }
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        GErrorPtr load_error;
        if (!secret_item_load_secret_sync(item, deadline.cancellable.get(), load_error.out())) {
            // Cancellation ends the loop, since the shared cancellable would fail the remaining
            // items as well. Other load errors just move on to the next match.
            if (cancelled(load_error)) return std::unexpected(failure_text(true, load_error.text()));
            continue;
        }
        // Gives a reference of our own, or null when the item has no secret loaded, as with one
        // still locked.
        SecretValuePtr value(secret_item_get_secret(item));
        if (!value) continue;
        gsize length = 0;
        const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
        // The bytes belong to value, so they are copied out before it is released.
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(data, data + length));
    }
    return std::unexpected(std::string("the keyring holding the Varnel secret is locked"));
}

std::expected<bool, std::string> SecretServiceClient::clear(SecretKind kind,
                                                            const SecretAttributes& attributes) {
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    const auto table = attribute_table(attributes);
    Deadline deadline(m_timeout);
    GErrorPtr error;
    const gboolean removed =
        secret_password_clearv_sync(schema_for(kind), table.get(), deadline.cancellable.get(), error.out());
    // The call returns FALSE both on failure and when nothing matched; the error tells the two
    // apart.
    if (error) return std::unexpected(failure_text(cancelled(error), error.text()));
    return removed != FALSE;
}

std::expected<void, std::string> SecretServiceCredentialStore::write(std::string_view target,
                                                                     std::string_view user_name,
                                                                     std::span<const std::uint8_t> secret) {
    // The target also serves as the label shown in keyring tools. Both attributes identify the
    // item to be replaced, while read() and erase() search by target alone.
    return m_client.store(SecretKind::credential,
                          {{"target", std::string(target)}, {"user", std::string(user_name)}}, target,
                          secret);
}

std::expected<std::vector<std::uint8_t>, std::string> SecretServiceCredentialStore::read(
    std::string_view target) {
    auto found = m_client.lookup(SecretKind::credential, {{"target", std::string(target)}});
    if (!found) return std::unexpected(found.error());
    // The outer result says whether the lookup worked, the inner one whether an item matched. A
    // missing item is a normal answer from the client but an error for callers of this interface.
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
