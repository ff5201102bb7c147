/*
 * Wraps POSIX file calls and hands their failures back as message text in std::expected. Reading
 * collects chunks until end of file. Writing never touches the target's own bytes: it builds a
 * sibling file and swaps it in by name, so the order write, flush, close, rename, flush folder
 * must stay as it is. A small owner class closes descriptors on early returns.
 */
#include "varnel/common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace varnel::common {

namespace {

std::unexpected<std::string> errno_error(int err) {
  return std::unexpected(std::generic_category().message(err));
}

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return m_fd; }
  [[nodiscard]] bool valid() const { return m_fd >= 0; }
  // Closes now so that a failing close is reported.
  [[nodiscard]] int close() {
    // Marked as gone whatever the result, so the destructor can't close the same number again
    // after it may have been reused.
    const int r = ::close(m_fd);
    m_fd = -1;
    return r;
  }

 private:
  int m_fd;
};

}  // namespace

std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno_error(errno);
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[16384];
  for (;;) {
    // One read may return less than the buffer holds, so only 0 means the end: 20000 bytes take at
    // least two reads plus the one that returns 0.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file,
                                                       std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder =
      file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  // One fixed temporary name per target: only one writer runs per file, and a crash leaves at most
  // one stray temporary file, which the next write replaces.
  std::filesystem::path temp = file;
  temp += ".tmp";
  ::unlink(temp.c_str());
  // O_EXCL makes a leftover that unlink could not remove an error here. The rename carries mode
  // 0600 over to the target, whatever mode the old file had.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return errno_error(errno);

  // The error number is passed by value, so the unlink can't change which failure is reported.
  const auto fail = [&temp](int err) {
    ::unlink(temp.c_str());
    return errno_error(err);
  };
  std::size_t written = 0;
  // A write may take just part of the bytes. Empty input skips the loop and yields an empty file.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(errno);

  // The rename is durable only once the folder itself is on disk.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // From here on the target already has the new content, even when an error is returned, and no
  // temporary file is left to remove.
  if (!dir.valid()) return errno_error(errno);
  if (::fsync(dir.get()) != 0) return errno_error(errno);
  return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file,
                                                       std::string_view text) {
  return write_file_atomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace varnel::common
