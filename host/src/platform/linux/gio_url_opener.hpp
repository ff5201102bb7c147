#pragma once

#include <string>

#include "platform/url_opener.hpp"

namespace varnel::platform::linux_impl {

// Launches the default handler through GIO (never a shell). When VARNEL_TEST_URL_LOG names a
// file, the URL is appended to it as one line instead, so tests can see what would be opened.
class GioUrlOpener final : public UrlOpener {
public:
    GioUrlOpener();
    [[nodiscard]] std::expected<void, std::string> open(std::string_view url) override;

private:
    std::string m_log_file;
};

}  // namespace varnel::platform::linux_impl
