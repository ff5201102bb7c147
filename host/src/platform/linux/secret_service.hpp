#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.hpp"

namespace varnel::platform::linux_impl {

// Which kind of item: the store's credentials, or the key that wraps the store's key file.
enum class SecretKind { credential, key_wrap };

using SecretAttributes = std::map<std::string, std::string, std::less<>>;

// What the key-file protection needs of the Secret Service; the client below is the real one.
class SecretKeyring {
public:
    virtual ~SecretKeyring() = default;

    // The secret of the matching item; nothing (and no error) only when no item matches at all. An
    // item that exists but stays locked (the unlock prompt dismissed or never answered) is an error.
    [[nodiscard]] virtual std::expected<std::optional<std::vector<std::uint8_t>>, std::string> lookup(
        SecretKind kind, const SecretAttributes& attributes) = 0;
    // Creates the item; fails, changing nothing, when a matching item exists already, locked or not.
    [[nodiscard]] virtual std::expected<void, std::string> store_new(
        SecretKind kind, const SecretAttributes& attributes, std::string_view label,
        std::span<const std::uint8_t> secret) = 0;
    // True when no Secret Service runs for this user at all (no session bus, or nobody on it
    // provides the service), as opposed to one that is locked, slow or failing.
    [[nodiscard]] virtual bool service_absent() = 0;
};

// Synchronous access to the freedesktop Secret Service (gnome-keyring, KWallet) through libsecret.
// Every call is bounded: without a reachable session bus or secrets service it fails at once, and
// a call that hangs (an unlock prompt nobody answers) is cancelled after the timeout, after which
// the service counts as unavailable for a minute.
class SecretServiceClient final : public SecretKeyring {
public:
    explicit SecretServiceClient(std::chrono::milliseconds timeout = std::chrono::seconds(3));

    // Empty on success, else why the service cannot be used now.
    [[nodiscard]] std::optional<std::string> unavailable_reason();
    [[nodiscard]] bool service_absent() override;

    // Creates or replaces the matching item.
    [[nodiscard]] std::expected<void, std::string> store(SecretKind kind, const SecretAttributes& attributes,
                                                         std::string_view label,
                                                         std::span<const std::uint8_t> secret);
    [[nodiscard]] std::expected<void, std::string> store_new(SecretKind kind,
                                                             const SecretAttributes& attributes,
                                                             std::string_view label,
                                                             std::span<const std::uint8_t> secret) override;
    [[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, std::string> lookup(
        SecretKind kind, const SecretAttributes& attributes) override;
    // True when an item was removed.
    [[nodiscard]] std::expected<bool, std::string> clear(SecretKind kind, const SecretAttributes& attributes);

private:
    // Why the service cannot be used now (empty when it can), and whether that is because there is
    // no service at all.
    struct Availability {
        std::optional<std::string> reason;
        bool absent = false;
    };
    [[nodiscard]] Availability availability();
    // The error text of a failed call; a call that timed out also starts the quiet period.
    [[nodiscard]] std::string failure_text(bool timed_out, std::string_view message);

    std::chrono::milliseconds m_timeout;
    // After a timeout the service is taken as unusable for a while, so that every later command
    // fails at once instead of waiting out the timeout again.
    std::chrono::steady_clock::time_point m_quiet_until{};
};

// CredentialStore on the Secret Service: one item per target name, the key as user name.
class SecretServiceCredentialStore final : public CredentialStore {
public:
    explicit SecretServiceCredentialStore(SecretServiceClient& client) : m_client(client) {}

    [[nodiscard]] std::expected<void, std::string> write(std::string_view target, std::string_view user_name,
                                                         std::span<const std::uint8_t> secret) override;
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read(
        std::string_view target) override;
    [[nodiscard]] std::expected<void, std::string> erase(std::string_view target) override;

private:
    SecretServiceClient& m_client;
};

}  // namespace varnel::platform::linux_impl
