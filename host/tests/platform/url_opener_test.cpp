/*
 * Checks that the opener, when told to by an environment variable, writes each address on a line
 * of its own to a log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/gio_url_opener.hpp"
#include "temp_dir.hpp"

namespace varnel::platform::linux_impl {
namespace {

TEST(GioUrlOpener, UrlLogRecordsWhatWouldBeOpened) {
    test::TempDir dir;
    const auto log = dir.path() / "urls.log";
    // Set only while the opener is constructed, so the variable has to be read then and not when
    // open is called.
    setenv("VARNEL_TEST_URL_LOG", log.c_str(), 1);
    GioUrlOpener opener;
    unsetenv("VARNEL_TEST_URL_LOG");
    ASSERT_TRUE(opener.open("https://t.me/varnel_community"));
    ASSERT_TRUE(opener.open("mailto:support@varnel.app"));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "https://t.me/varnel_community\nmailto:support@varnel.app\n");
}

}  // namespace
}  // namespace varnel::platform::linux_impl
