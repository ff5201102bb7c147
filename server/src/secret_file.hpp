#pragma once
#include <expected>
#include <string>

namespace varnel {

// Reads the signing secret from `path`, creating it (mode 0600, 32 random bytes as hex) when absent.
[[nodiscard]] std::expected<std::string, std::string> load_or_create_secret(const std::string& path);

// The signing secret every instance shares: the file given (never created here), else the
// environment variable's value, else the data folder's own file as above. `origin` tells which.
struct SecretSource {
  std::string file;       // --jwt-secret-file, may be empty
  const char* env_value;  // VARNEL_JWT_SECRET, may be null
  std::string data_file;  // the data folder's jwt_secret
};
[[nodiscard]] std::expected<std::string, std::string> load_shared_secret(const SecretSource& source,
                                                                         std::string* origin = nullptr);

}  // namespace varnel
