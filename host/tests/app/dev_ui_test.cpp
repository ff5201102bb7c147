/*
 * Checks which address the UI is loaded from for each build flavour and value of the environment
 * variable. Each table row is one call to choose_ui_source, compared on both the address and the
 * notice.
 */
#include <gtest/gtest.h>

#include "app/dev_ui.hpp"

namespace varnel::app {
namespace {

// An empty url stands for the embedded files, and an empty notice means there is nothing to
// report.
struct SourceCase {
    bool development_build;
    const char* variable;  // VARNEL_DEV_URL, nullptr when unset
    const char* url;
    const char* notice;
};

class UiSourceChoice : public ::testing::TestWithParam<SourceCase> {};

TEST_P(UiSourceChoice, FollowsTheBuildFlavour) {
    const auto& c = GetParam();
    const auto source = choose_ui_source(c.development_build, c.variable);
    EXPECT_EQ(source.url, c.url);
    EXPECT_EQ(source.notice, c.notice);
}

constexpr const char* ignored =
    "[Varnel] VARNEL_DEV_URL ignored: this is a release build, it serves its own UI files";

// An empty variable counts as unset: a release build then gives no notice, and a development build
// falls back to its default address. Only a variable with content in a release build produces the
// notice.
INSTANTIATE_TEST_SUITE_P(Cases, UiSourceChoice,
                         ::testing::Values(
                             // release: the embedded files whatever the environment says
                             SourceCase{false, nullptr, "", ""}, SourceCase{false, "", "", ""},
                             SourceCase{false, "http://127.0.0.1:1420/", "", ignored},
                             SourceCase{false, "https://evil.example/", "", ignored},
                             // development: the Vite server, or the variable's address
                             SourceCase{true, nullptr, "http://127.0.0.1:1420/", ""},
                             SourceCase{true, "", "http://127.0.0.1:1420/", ""},
                             SourceCase{true, "http://localhost:5173/", "http://localhost:5173/", ""}));

}  // namespace
}  // namespace varnel::app
