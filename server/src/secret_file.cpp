/*
 * Gets the signing secret from the first source that is set: the named file, then the environment
 * value, then the data folder's file. A source that is set but bad ends in an error and does not
 * fall through to the next one. Both public functions return the secret or a message saying why
 * there is none.
 */
#include "secret_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "password.hpp"

namespace varnel {

namespace {

std::expected<std::string, std::string> usable(std::string secret, const std::string& where) {
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
    secret.pop_back();
  // Trailing line ends and spaces are gone by now, so 32 characters and a newline pass, while 31
  // and a newline do not.
  if (secret.size() < 32) return std::unexpected(where + " holds no usable secret (32 characters at least)");
  return secret;
}

}  // namespace

std::expected<std::string, std::string> load_shared_secret(const SecretSource& source, std::string* origin) {
  if (!source.file.empty()) {
    if (origin) *origin = source.file;
    std::ifstream in(source.file);
    if (!in) return std::unexpected("cannot read " + source.file + ": " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    return usable(ss.str(), source.file);
  }
  if (source.env_value && *source.env_value) {
    if (origin) *origin = "VARNEL_JWT_SECRET";
    return usable(source.env_value, "VARNEL_JWT_SECRET");
  }
  if (origin) *origin = source.data_file;
  return load_or_create_secret(source.data_file);
}

std::expected<std::string, std::string> load_or_create_secret(const std::string& path) {
  // O_EXCL lets just one of several starting processes create the file; the others get EEXIST and
  // go on to read it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string secret = random_hex(32);
    const bool ok =
        ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      ::unlink(path.c_str());
      return std::unexpected("cannot write " + path + ": " + std::strerror(errno));
    }
    return secret;
  }
  if (errno != EEXIST) return std::unexpected("cannot create " + path + ": " + std::strerror(errno));
  struct stat st{};
  // A file with any group or other permission bits, such as 0644, gets a chmod to 0600 before it
  // is read.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string secret = ss.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  if (secret.size() < 32) return std::unexpected(path + " holds no usable secret");
  return secret;
}

}  // namespace varnel
