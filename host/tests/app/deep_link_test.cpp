/*
 * Checks how a link is taken from a command line and how DeepLinks remembers it. The table-driven
 * part calls deep_link_from_args directly; the last test feeds several command lines to one
 * DeepLinks object, since its result depends on what came before.
 */
#include <gtest/gtest.h>

#include "app/deep_link.hpp"

namespace varnel::app {
namespace {

// The name becomes the suffix of the GoogleTest test name, so it must be unique in the table and
// made of letters and digits. An empty link means that the command line must be refused.
struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> link;
};

class DeepLinkArgs : public ::testing::TestWithParam<ArgsCase> {};

// The first argument is the program path, so a command line with a link has exactly two entries. A
// second link or a trailing flag makes the whole line yield nothing, even though a good URL is in
// it.
TEST_P(DeepLinkArgs, TakesExactlyOneVarnelUrl) {
    const auto& c = GetParam();
    EXPECT_EQ(deep_link_from_args(c.args, "varnel"), c.link);
}

const std::string callback = "varnel://deriv-callback?code=abc&state=xyz";

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinkArgs,
    ::testing::Values(ArgsCase{"NoArguments", {"/opt/varnel"}, std::nullopt},
                      ArgsCase{"NoProgramPath", {}, std::nullopt},
                      ArgsCase{"OneVarnelUrl", {"/opt/varnel", callback}, callback},
                      ArgsCase{"SchemeIsCaseInsensitive",
                               {"/opt/varnel", "VARNEL:deriv-callback"},
                               "VARNEL:deriv-callback"},
                      ArgsCase{"TwoArguments", {"/opt/varnel", callback, callback}, std::nullopt},
                      ArgsCase{"UrlFollowedByOther", {"/opt/varnel", callback, "--flag"}, std::nullopt},
                      ArgsCase{"HttpsUrl", {"/opt/varnel", "https://varnel.app/x"}, std::nullopt},
                      ArgsCase{"SchemePrefixOnly", {"/opt/varnel", "varnelx://x"}, std::nullopt},
                      ArgsCase{"Unparsable", {"/opt/varnel", "not a url"}, std::nullopt},
                      ArgsCase{"EmptyArgument", {"/opt/varnel", ""}, std::nullopt},
                      ArgsCase{"SchemeAlone", {"/opt/varnel", "varnel:"}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DeepLinks, ListStartsEmptyAndHoldsOnlyTheLatestLink) {
    DeepLinks links{"varnel"};
    EXPECT_FALSE(links.current());

    EXPECT_FALSE(links.handle_args(std::vector<std::string>{"/opt/varnel", "https://x.example"}));
    // A foreign URL does not create an empty list: current() still has no value.
    EXPECT_FALSE(links.current());

    auto first = links.handle_args(std::vector<std::string>{"/opt/varnel", "varnel://one"});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::vector<std::string>{"varnel://one"});

    links.handle_args(std::vector<std::string>{"/opt/varnel", "varnel://two"});
    // A command line without a link leaves the list as it was.
    links.handle_args(std::vector<std::string>{"/opt/varnel"});
    // The second link has replaced the first, so the list holds one entry and not two.
    EXPECT_EQ(links.current(), std::vector<std::string>{"varnel://two"});
}

}  // namespace
}  // namespace varnel::app
