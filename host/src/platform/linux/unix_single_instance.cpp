/*
 * Lets one process per user become the primary and take messages from later starts. An exclusive
 * file lock decides the role in acquire(); the primary then listens on a socket in the same
 * folder, while a secondary calls send_to_primary() to connect, write one message and wait for the
 * close. On the primary, on_message() puts the listening socket on the GLib main loop, on_accept()
 * gives each accepted client a Connection, and on_readable() gathers its bytes and calls the
 * handler at end of stream. acquire() must come before on_message(), which installs the watch only
 * when a listening socket exists.
 */
#include "platform/linux/unix_single_instance.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <glib-unix.h>
#include <glib.h>

namespace varnel::platform::linux_impl {
namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

std::expected<sockaddr_un, std::string> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero needs room as well: with the 108 bytes Linux gives sun_path, a path of
    // 107 bytes fits and one of 108 is refused.
    if (path.size() >= sizeof(address.sun_path)) return std::unexpected("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool peer_is_same_user(int fd) {
    // The kernel supplies these credentials, so the peer cannot claim another user. A failed query
    // counts as a different user.
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// The rendezvous folder must be ours alone: a real folder (not a link), owned by this user,
// closed to everyone else. One that is open to others is refused rather than closed: someone else
// may already have put a socket or a lock file into it.
std::expected<void, std::string> secure_folder(const std::string& path) {
    // An existing entry is no error yet; the checks below decide whether it may be used.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno_text("cannot create " + path));
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0) return std::unexpected(errno_text("cannot inspect " + path));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(path + " is not a folder");
    if (info.st_uid != getuid()) return std::unexpected(path + " belongs to another user");
    // 077 covers the group and other bits: 0750 & 077 is 050 and is refused, 0700 & 077 is 0 and
    // passes.
    if ((info.st_mode & 077) != 0)
        return std::unexpected(path + " is open to other users (it must have mode 0700)");
    return {};
}

// Creates the missing folders of a path, each new one closed to other users.
void create_private_parents(const std::string& path) {
    // Starting at 1 skips the root slash: /a/b/.cache makes /a, then /a/b, and the whole path
    // after the loop. Results are ignored because a folder may exist already; if a parent is still
    // missing, the mkdir in secure_folder() fails and reports it.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    mkdir(path.c_str(), 0700);
}

std::string absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all come back as an empty string, so callers need a single
    // test.
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

std::expected<std::string, std::string> default_instance_folder(std::string_view app_id) {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); !runtime.empty())
        return runtime + "/" + std::string(app_id);
    // No runtime folder: never a shared temporary folder, where another user could get there first;
    // the user's own cache folder instead.
    auto cache = absolute_env("XDG_CACHE_HOME");
    if (cache.empty()) {
        auto home = absolute_env("HOME");
        if (home.empty()) {
            const passwd* entry = getpwuid(getuid());
            if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
                return std::unexpected(
                    std::string("no runtime, cache or home folder for the single-instance lock"));
            home = entry->pw_dir;
        }
        cache = home + "/.cache";
    }
    // The app's own folder is left to secure_folder(), whose mkdir creates one level only and so
    // needs these parents.
    create_private_parents(cache);
    return cache + "/" + std::string(app_id);
}

// State of one accepted client: created in on_accept(), deleted in on_readable() when the stream
// ends, fails or grows too large.
struct UnixSingleInstance::Connection {
    UnixSingleInstance* owner;
    std::string buffer;
};

UnixSingleInstance::UnixSingleInstance(std::string app_id, std::string runtime_dir) {
    if (!runtime_dir.empty()) {
        m_folder = runtime_dir + "/" + app_id;
    } else if (auto folder = default_instance_folder(app_id)) {
        m_folder = std::move(*folder);
    } else {
        // A constructor cannot return an error, so the reason is kept for acquire() to report.
        m_folder_error = folder.error();
    }
    m_socket_path = m_folder + "/instance.sock";
}

UnixSingleInstance::~UnixSingleInstance() {
    // The watch goes first, so the main loop does not poll a descriptor that is closed or reused.
    if (m_watch != 0) g_source_remove(m_watch);
    // A secondary never opens a listening socket, so it leaves the primary's socket file in place.
    // The file is removed while the lock is still held; after the release it could already be a
    // successor's.
    if (m_listen_fd >= 0) {
        close(m_listen_fd);
        unlink(m_socket_path.c_str());
    }
    if (m_lock_fd >= 0) close(m_lock_fd);  // releases the lock
}

std::expected<InstanceRole, std::string> UnixSingleInstance::acquire() {
    if (!m_folder_error.empty()) return std::unexpected(m_folder_error);
    if (auto ok = secure_folder(m_folder); !ok) return std::unexpected(ok.error());
    const std::string lock_path = m_folder + "/instance.lock";
    // O_NOFOLLOW refuses a symbolic link in place of the lock file. O_CLOEXEC keeps started
    // programs from inheriting the descriptor, which would hold the lock after this process ends.
    m_lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock_fd < 0) return std::unexpected(errno_text("cannot open " + lock_path));
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, the normal result for a second
    // start. The kernel drops the lock when its holder ends, so a lock file left by a crash does
    // not block the next start.
    if (flock(m_lock_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return InstanceRole::secondary;
        return std::unexpected(errno_text("cannot lock " + lock_path));
    }

    // The lock is ours, so any socket file left behind belongs to a process that has ended.
    auto address = socket_address(m_socket_path);
    if (!address) return std::unexpected(address.error());
    // bind fails on an existing path even when nobody listens there.
    unlink(m_socket_path.c_str());
    // Non-blocking, so that accept4 in on_accept() cannot stall the main loop when no client is
    // waiting any more.
    m_listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen_fd < 0) return std::unexpected(errno_text("cannot create the instance socket"));
    if (bind(m_listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        listen(m_listen_fd, 16) != 0)
        return std::unexpected(errno_text("cannot listen on " + m_socket_path));
    chmod(m_socket_path.c_str(), 0600);
    return InstanceRole::primary;
}

std::expected<void, std::string> UnixSingleInstance::send_to_primary(std::string_view message) {
    auto address = socket_address(m_socket_path);
    if (!address) return std::unexpected(address.error());

    // The primary takes the lock just before it listens; give it a moment to get there.
    int fd = -1;
    // 100 tries with 20 ms pauses make about two seconds of waiting.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(errno_text("cannot create a socket"));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) break;
        const int failure = errno;
        close(fd);
        fd = -1;
        // ENOENT means there is no socket file yet, ECONNREFUSED that nobody listens on it; both
        // can pass while the primary starts. An error outside this list ends the attempts.
        if (failure != ENOENT && failure != ECONNREFUSED && failure != EAGAIN)
            return std::unexpected(std::string("cannot reach the running instance: ") +
                                   std::strerror(failure));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return std::unexpected("the running instance does not answer");
    if (!peer_is_same_user(fd)) {
        close(fd);
        return std::unexpected("the running instance belongs to another user");
    }
    // Limits each blocking send or recv to five seconds, so that an unresponsive primary cannot
    // block one of them for ever.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    std::size_t sent = 0;
    while (sent < message.size()) {
        // send may take only part of the message, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error instead of a SIGPIPE, which would end the process by default.
        const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return std::unexpected(errno_text("cannot hand over to the running instance"));
        }
        sent += static_cast<std::size_t>(n);
    }
    // The message has no length field: this end of stream tells on_readable() that it is complete.
    // The read side stays open for the wait below.
    shutdown(fd, SHUT_WR);
    // The primary closes once it has taken the whole message; wait for that so nothing is lost.
    char ignored = 0;
    while (recv(fd, &ignored, 1, 0) > 0) {}
    close(fd);
    return {};
}

void UnixSingleInstance::on_message(std::function<void(std::string)> handler) {
    m_handler = std::move(handler);
    // A later call only replaces the handler, since the existing watch keeps working.
    if (m_listen_fd >= 0 && m_watch == 0)
        m_watch = g_unix_fd_add(m_listen_fd, G_IO_IN,
                                reinterpret_cast<GUnixFDSourceFunc>(&UnixSingleInstance::on_accept), this);
}

int UnixSingleInstance::on_accept(int fd, unsigned /*condition*/, void* self) {
    auto* owner = static_cast<UnixSingleInstance*>(self);
    const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;
    if (!peer_is_same_user(client)) {
        close(client);
        return G_SOURCE_CONTINUE;
    }
    auto* connection = new Connection{owner, {}};
    g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  reinterpret_cast<GUnixFDSourceFunc>(&UnixSingleInstance::on_readable), connection);
    return G_SOURCE_CONTINUE;
}

int UnixSingleInstance::on_readable(int fd, unsigned /*condition*/, void* data) {
    auto* connection = static_cast<Connection*>(data);
    char chunk[4096];
    // Reads until the socket has nothing more for now. A message can span several callbacks, so
    // its first part waits in the connection's buffer.
    while (true) {
        const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n > 0) {
            connection->buffer.append(chunk, static_cast<std::size_t>(n));
            // Checked after each chunk, so the buffer exceeds the limit by at most 4096 bytes
            // before the client is dropped without a handler call.
            if (connection->buffer.size() > max_message) break;  // oversized: drop it
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        // End of the message (or an error): hand over what arrived complete.
        if (n == 0 && connection->owner->m_handler)
            connection->owner->m_handler(std::move(connection->buffer));
        break;
    }
    close(fd);
    // The source holds this pointer, so freeing it must go together with G_SOURCE_REMOVE.
    delete connection;
    return G_SOURCE_REMOVE;
}

}  // namespace varnel::platform::linux_impl
