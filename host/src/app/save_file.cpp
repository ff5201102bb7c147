#include "app/save_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

namespace varnel::app {
namespace {

constexpr std::string_view fallback_name = "export";
constexpr std::size_t max_name_bytes = 255;  // the longest name common file systems take
constexpr std::size_t max_kept_extension = 16;

// Length of the UTF-8 sequence starting at text[i] and its code point; 0 for a malformed one.
std::size_t next_code_point(std::string_view text, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// Control characters, and the invisible marks that turn text direction around (which could make
// "report\u202Evsc.exe" read as "reportexe.csv").
bool dropped(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary (of valid UTF-8).
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::unexpected<std::string> write_error(const std::string& path, int err) {
    return std::unexpected("could not save " + path + ": " + std::generic_category().message(err));
}

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Closes now so that a failing close (a full disk on some file systems) is seen.
    [[nodiscard]] int close() {
        const int r = ::close(m_fd);
        m_fd = -1;
        return r;
    }

private:
    int m_fd;
};

// A new, hidden file beside the target, created exclusively so it never replaces anything.
std::expected<std::pair<Fd, std::string>, int> create_temporary(const std::string& folder,
                                                                const std::string& name) {
    std::random_device random;
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Leaves room for the prefix and suffix within the longest name.
    const std::string stem(utf8_prefix(name, max_name_bytes - 10));
    int err = EEXIST;
    for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
        std::string suffix(6, '0');
        for (auto& c : suffix) c = digits[random() % (sizeof digits - 1)];
        std::string temp = folder + "/." + stem + "." + suffix;
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.valid()) return std::pair<Fd, std::string>{std::move(fd), std::move(temp)};
        err = errno;
    }
    return std::unexpected(err);
}

}  // namespace

std::string clean_suggested_name(std::string_view suggested) {
    if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    for (std::size_t i = 0; i < suggested.size();) {
        char32_t cp = 0;
        const std::size_t length = next_code_point(suggested, i, cp);
        if (length == 0) {
            ++i;  // a stray byte: not part of any name the dialog can show
            continue;
        }
        if (!dropped(cp)) name.append(suggested.substr(i, length));
        i += length;
    }
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return std::string(fallback_name);
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name == "." || name == "..") return std::string(fallback_name);
    if (name.size() > max_name_bytes) {
        const auto dot = name.rfind('.');
        const std::string extension =
            dot != std::string::npos && dot > 0 && name.size() - dot <= max_kept_extension ? name.substr(dot)
                                                                                           : "";
        const std::string_view stem(name.data(), name.size() - extension.size());
        name = std::string(utf8_prefix(stem, max_name_bytes - extension.size())) + extension;
    }
    return name;
}

std::optional<platform::FileFilter> filter_for_mime_type(std::string_view mime_type) {
    mime_type = mime_type.substr(0, mime_type.find(';'));
    std::string type;
    for (char c : mime_type) {
        if (c != ' ' && c != '\t') type += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (type == "text/csv") return platform::FileFilter{"CSV files", {"*.csv", "*.CSV"}};
    if (type == "application/json") return platform::FileFilter{"JSON files", {"*.json", "*.JSON"}};
    if (type == "text/plain") return platform::FileFilter{"Text files", {"*.txt", "*.TXT"}};
    return std::nullopt;
}

std::expected<void, std::string> write_file_replacing(const std::string& path, std::string_view bytes) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return std::unexpected("could not save " + path + ": not a path to a file");
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);

    auto created = create_temporary(slash == 0 ? "" : folder, path.substr(slash + 1));
    if (!created) return write_error(path, created.error());
    auto& [fd, temp] = *created;
    const auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return write_error(path, err);
    };

    // A file that is replaced keeps who may read it.
    struct stat existing{};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        return fail(errno);

    std::size_t written = 0;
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
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

    // The new name is on disk once the folder is; the file is complete either way.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) (void)::fsync(dir.get());
    return {};
}

}  // namespace varnel::app
