#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"

namespace varnel::platform::linux_impl {

// $XDG_RUNTIME_DIR/<app_id>; without a runtime folder $XDG_CACHE_HOME/<app_id> or
// ~/.cache/<app_id> (missing parents are created with mode 0700). Relative variables count as
// unset. Fails only when no home folder is known either.
[[nodiscard]] std::expected<std::string, std::string> default_instance_folder(std::string_view app_id);

// Single instance per user: a lock file decides the primary, which listens on a Unix socket in a
// private folder (mode 0700, owned by the user); every connection's peer must be the same user.
// The folder is <runtime_dir>/<app_id>, by default default_instance_folder(app_id).
class UnixSingleInstance final : public SingleInstance {
public:
    explicit UnixSingleInstance(std::string app_id, std::string runtime_dir = {});
    ~UnixSingleInstance() override;
    UnixSingleInstance(const UnixSingleInstance&) = delete;
    UnixSingleInstance& operator=(const UnixSingleInstance&) = delete;

    [[nodiscard]] std::expected<InstanceRole, std::string> acquire() override;
    [[nodiscard]] std::expected<void, std::string> send_to_primary(std::string_view message) override;
    void on_message(std::function<void(std::string)> handler) override;

    [[nodiscard]] const std::string& folder() const { return m_folder; }

    // Largest message accepted from a second start.
    static constexpr std::size_t max_message = 1 << 20;

private:
    struct Connection;
    static int on_accept(int fd, unsigned condition, void* self);
    static int on_readable(int fd, unsigned condition, void* connection);

    std::string m_folder;
    std::string m_folder_error;  // why no folder could be chosen
    std::string m_socket_path;
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    unsigned m_watch = 0;
    std::function<void(std::string)> m_handler;
};

}  // namespace varnel::platform::linux_impl
