#pragma once

#include <functional>
#include <string>

#include "platform/single_instance.hpp"

namespace varnel::platform::linux_impl {

// Single instance per user: a lock file decides the primary, which listens on a Unix socket in a
// private folder (mode 0700, owned by the user); every connection's peer must be the same user.
// The folder is <runtime_dir>/<app_id>, runtime_dir defaulting to $XDG_RUNTIME_DIR.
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
    std::string m_socket_path;
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    unsigned m_watch = 0;
    std::function<void(std::string)> m_handler;
};

}  // namespace varnel::platform::linux_impl
