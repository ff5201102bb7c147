#include <gtest/gtest.h>

#include "app/url.hpp"

namespace varnel::app {
namespace {

struct UrlCase {
    const char* url;
    bool accepted;
};

class ExternalUrlCheck : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ExternalUrlCheck, AcceptsOnlyAbsoluteWebMailAndPhoneAddresses) {
    const auto& c = GetParam();
    auto checked = check_external_url(c.url);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.url;
    if (!checked) EXPECT_FALSE(checked.error().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalUrlCheck,
    ::testing::Values(UrlCase{"https://t.me/varnel_community", true}, UrlCase{"http://127.0.0.1:8791/oauth2/auth?x=1", true},
                      UrlCase{"HTTPS://Example.com", true}, UrlCase{"mailto:support@varnel.app", true},
                      UrlCase{"tel:+441234567", true}, UrlCase{"https://user@host.example/", true},
                      // local files in every spelling
                      UrlCase{"/etc/passwd", false}, UrlCase{"file:///etc/passwd", false},
                      UrlCase{"FILE:///C:/Windows/win.ini", false}, UrlCase{"C:\\Windows\\system32\\calc.exe", false},
                      UrlCase{"C:/Windows/system32/calc.exe", false}, UrlCase{"\\\\server\\share\\x.exe", false},
                      UrlCase{"//server/share/x.exe", false}, UrlCase{"https://host\\share", false},
                      // script and other schemes
                      UrlCase{"javascript:alert(1)", false}, UrlCase{"data:text/html,<b>x</b>", false},
                      UrlCase{"varnel://deriv-callback?code=1", false}, UrlCase{"ftp://example.com/", false},
                      // relative, empty, malformed
                      UrlCase{"docs/help.html", false}, UrlCase{"", false}, UrlCase{"https:", false},
                      UrlCase{"https://", false}, UrlCase{"https:///path", false}, UrlCase{"https://user@/x", false},
                      UrlCase{"https://exa mple.com", false}, UrlCase{"https://example.com/\n", false},
                      UrlCase{"mailto:", false}, UrlCase{"mailto://x", false}));

TEST(ParseAbsoluteUrl, SplitsSchemeAndAuthority) {
    auto url = parse_absolute_url("Varnel://deriv-callback?code=a&state=b");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "varnel");
    EXPECT_TRUE(url->has_authority);
    EXPECT_EQ(url->authority, "deriv-callback");
    EXPECT_EQ(url->rest, "?code=a&state=b");
}

}  // namespace
}  // namespace varnel::app
