/*
 * Pins down which addresses check_external_url lets through and how parse_absolute_url takes one
 * apart. Two tables feed the checker: the UrlCase rows ask only whether an address passes, while
 * the RefusalCase rows also compare the refusal text word for word. Both run as googletest
 * parameterised suites, so a row is a test of its own and a new rule is covered by adding rows.
 * The texts that several rows expect are shared constants, which have to change together with the
 * checker's wording.
 */
#include <gtest/gtest.h>

#include "app/url.hpp"

namespace varnel::app {
namespace {

// The address is a C string, so a row cannot carry a raw NUL byte; the text would end there.
struct UrlCase {
    const char* url;
    bool accepted;
};

class ExternalUrlCheck : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ExternalUrlCheck, AcceptsOnlyAbsoluteWebMailAndPhoneAddresses) {
    const auto& c = GetParam();
    auto checked = check_external_url(c.url);
    // EXPECT rather than ASSERT, so that the error text below is still looked at when the verdict
    // is wrong. The address is streamed because the test name holds only the row's index.
    EXPECT_EQ(checked.has_value(), c.accepted) << c.url;
    if (!checked) {
        EXPECT_FALSE(checked.error().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalUrlCheck,
    ::testing::Values(
        UrlCase{"https://t.me/varnel_community", true},
        UrlCase{"http://127.0.0.1:8791/oauth2/auth?x=1", true}, UrlCase{"HTTPS://Example.com", true},
        UrlCase{"mailto:support@varnel.app", true}, UrlCase{"tel:+441234567", true},
        UrlCase{"https://[::1]:8080/x", true},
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

// Addresses that would show or open something other than what they seem to, with the text the
// refusal carries.
struct RefusalCase {
    const char* url;
    const char* refusal;  // nullptr: accepted
};

constexpr const char* user_name = "refused to open URL: a web address must not carry a user name";
// Covers more than zero-width and direction marks: the no-break space U+00A0, the soft hyphen
// U+00AD and the tag character U+E0041 get the same text.
constexpr const char* invisible =
    "refused to open URL: the address contains invisible or direction-changing characters";
constexpr const char* bad_host = "refused to open URL: the host contains characters no host name may hold";
// Field names are decoded before they are compared, so "att%61ch" is read as "attach". A # does
// not end the list: in "?subject=x#&attach=/etc/passwd" the second field is still found. An empty
// field after a trailing & and a name without a value, as in "?subject", are accepted.
constexpr const char* mail_fields = "refused to open URL: a mail address may carry only subject, cc and body";
// The rows use bytes that look like UTF-8 but are not allowed in it: C0 AF is an overlong form of
// "/", and ED A0 80 encodes the surrogate U+D800.
constexpr const char* not_utf8 = "refused to open URL: the address is not valid UTF-8";

// A second fixture is needed because the parameter type is part of TestWithParam, and these rows
// are of another type than UrlCase.
class DeceptiveUrl : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DeceptiveUrl, IsRefusedWithItsReason) {
    const auto& c = GetParam();
    const auto checked = check_external_url(c.url);
    // The null case has to be sorted out first, since the comparison below would otherwise read a
    // null pointer as text.
    if (c.refusal == nullptr) {
        // The streamed error() is evaluated only if the expectation fails, so it is not called on
        // an accepted address.
        EXPECT_TRUE(checked) << c.url << ": " << checked.error();
    } else {
        // ASSERT leaves the test here, because the next line may ask for the error only when there
        // is one.
        ASSERT_FALSE(checked) << c.url;
        EXPECT_EQ(checked.error(), c.refusal) << c.url;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeceptiveUrl,
    ::testing::Values(
        // user names, with or without a password, even an empty one
        RefusalCase{"https://trusted@evil.example/", user_name},
        RefusalCase{"https://trusted.example:pw@evil.example/", user_name},
        RefusalCase{"http://@evil.example/", user_name},
        RefusalCase{"https://trusted%40x@evil.example/", user_name},
        // an @ in the path or the query is no user name
        RefusalCase{"https://t.me/share?text=a@b", nullptr},
        RefusalCase{"https://example.com/@varnel", nullptr},
        // invisible and bidi characters, raw anywhere
        RefusalCase{"https://exa\u200Bmple.com/", invisible},
        RefusalCase{"https://example.com/\u202Egnp.exe", invisible},
        RefusalCase{"https://example.com/?q=\u2066x\u2069", invisible},
        RefusalCase{"https://\uFEFFexample.com/", invisible},
        RefusalCase{"https://pay\u00ADpal.com/", invisible},
        RefusalCase{"https://example.com/\u200F", invisible},
        RefusalCase{"https://example.com/\u202A", invisible},
        RefusalCase{"https://example.com/\u00A0", invisible},
        RefusalCase{"https://example.com/\U000E0041", invisible},
        RefusalCase{"mailto:support\u202E@varnel.app", invisible},
        // ... and percent-encoded in the host or the mail address
        RefusalCase{"https://exa%E2%80%8Bmple.com/", invisible},
        RefusalCase{"https://example.com%E2%80%AE/", invisible},
        RefusalCase{"https://%C2%ADexample.com/", invisible},
        RefusalCase{"https://example.com%EF%BB%BF:443/", invisible},
        RefusalCase{"mailto:support%E2%80%AE@varnel.app", invisible},
        RefusalCase{"tel:+44%E2%80%8B123", invisible},
        // encoded text in a path is the page's business
        RefusalCase{"https://example.com/a%E2%80%8Bb", nullptr},
        // hosts that decode to something no host name holds
        RefusalCase{"https://evil.example%2F@x/", user_name},
        RefusalCase{"https://trusted.example%2Fevil/", bad_host},
        RefusalCase{"https://trusted%40evil.example/", bad_host},
        RefusalCase{"https://exa%00mple.com/", bad_host},
        RefusalCase{"https://exa%zzmple.com/",
                    "refused to open URL: the host has a malformed percent escape"},
        // raw bytes that are not UTF-8
        RefusalCase{"https://example.com/\xC0\xAF", not_utf8},
        RefusalCase{"https://example.com/\xED\xA0\x80", not_utf8},
        // international names stay fine
        RefusalCase{"https://b\u00FCcher.example/", nullptr},
        // mail header fields: subject, cc and body only, in any case and spelling
        RefusalCase{"mailto:support@varnel.app?subject=Hi&cc=a@b.c&body=x%20y", nullptr},
        RefusalCase{"mailto:support@varnel.app?SUBJECT=Hi&", nullptr},
        RefusalCase{"mailto:support@varnel.app?attach=/home/me/.ssh/id_rsa", mail_fields},
        RefusalCase{"mailto:support@varnel.app?subject=x&attachment=/etc/passwd", mail_fields},
        RefusalCase{"mailto:support@varnel.app?att%61ch=/etc/passwd", mail_fields},
        RefusalCase{"mailto:support@varnel.app?bcc=spy@evil.example", mail_fields},
        RefusalCase{"mailto:support@varnel.app?to=other@evil.example", mail_fields},
        RefusalCase{"mailto:support@varnel.app?subject=x#&attach=/etc/passwd", mail_fields},
        RefusalCase{"mailto:support@varnel.app?subject", nullptr}));

// The scheme comes back in lower case while the other parts keep their text. With no path between
// authority and query, rest starts at the "?" and keeps it.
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
