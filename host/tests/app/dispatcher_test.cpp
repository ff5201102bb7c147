/*
 * Calls CommandDispatcher directly with command names and JSON arguments, without the bridge's
 * message layer. Good calls are checked by their JSON answer and by what the fake store and opener
 * recorded. Refused calls must carry an error text and leave the fakes untouched. Each test gets a
 * new fixture, so values stored or failures set in one do not reach the next.
 */
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/fakes.hpp"

namespace varnel::app {
namespace {

using Json = nlohmann::json;

class Dispatcher : public ::testing::Test {
protected:
    // opener is built with a reference to log, and commands is built from the three fakes, so this
    // order of declaration has to stay.
    test::CallLog log;
    test::FakeStore store;
    test::FakeOpener opener{log};
    test::FakeSaveDialog save_dialog;
    CommandDispatcher commands{store, opener, save_dialog};
};

TEST_F(Dispatcher, RefusesUnknownCommandsWithoutSideEffects) {
    // Names are matched exactly: a different case or one trailing space is enough to make a known
    // command unknown.
    for (const char* name :
         {"secure_store_list", "", "SECURE_STORE_GET", "plugin:shell|open", "open_external_url "}) {
        auto answer = commands.dispatch(name, Json::object());
        ASSERT_FALSE(answer) << name;
        EXPECT_NE(answer.error().find("not found"), std::string::npos);
    }
    EXPECT_TRUE(log.empty());
}

struct BadArgs {
    const char* command;
    Json args;
};

TEST_F(Dispatcher, RefusesMissingOrMistypedArguments) {
    // The rows cover absent keys, wrong JSON types, a misspelt key and arguments that are not an
    // object. In the last row save_file gets a path in place of suggested_name and is refused, so
    // a page cannot choose the target file that way.
    const std::vector<BadArgs> cases = {
        {"secure_store_get", Json::object()},
        {"secure_store_get", {{"key", 5}}},
        {"secure_store_get", {{"key", nullptr}}},
        {"secure_store_get", Json::array({"k"})},
        {"secure_store_get", "k"},
        {"secure_store_set", {{"key", "k"}}},
        {"secure_store_set", {{"key", "k"}, {"value", Json::object()}}},
        {"secure_store_set", {{"key", true}, {"value", "v"}}},
        {"secure_store_delete", {{"keys", "k"}}},
        {"open_external_url", {{"url", Json::array({"https://x.example"})}}},
        {"oauth_open_browser", Json::object()},
        {"save_file", {{"content", "a,b"}}},
        {"save_file", {{"suggested_name", "t.csv"}}},
        {"save_file", {{"suggested_name", 5}, {"content", "a,b"}}},
        {"save_file", {{"suggested_name", "t.csv"}, {"content", Json::array({"a", "b"})}}},
        {"save_file", {{"suggested_name", "t.csv"}, {"content", nullptr}}},
        {"save_file", {{"suggested_name", "t.csv"}, {"content", "a,b"}, {"mime_type", 7}}},
        {"save_file", {{"path", "/etc/passwd"}, {"content", "a,b"}}},
    };
    // ASSERT_FALSE ends the test at the first accepted row, because asking for the error of a
    // successful result is not valid.
    for (const auto& c : cases) {
        auto answer = commands.dispatch(c.command, c.args);
        ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
        EXPECT_FALSE(answer.error().empty());
    }
    // Checked once after the loop: a single row that got through to the store, the opener or the
    // dialog would leave a trace in one of these.
    EXPECT_TRUE(store.values.empty());
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(save_dialog.requests.empty());
}

TEST_F(Dispatcher, StoreCommandsAnswerTheStoresValues) {
    // A key that was not stored is no failure: the answer has a null value and the backend "none".
    EXPECT_EQ(*commands.dispatch("secure_store_get", {{"key", "deriv_token_set:7"}}),
              (Json{{"backend", "none"}, {"value", nullptr}}));
    EXPECT_EQ(*commands.dispatch("secure_store_set", {{"key", "deriv_token_set:7"}, {"value", "{\"a\":1}"}}),
              (Json{{"backend", "file"}}));
    EXPECT_EQ(*commands.dispatch("secure_store_get", {{"key", "deriv_token_set:7"}}),
              (Json{{"backend", "file"}, {"value", "{\"a\":1}"}}));
    EXPECT_EQ(*commands.dispatch("secure_store_delete", {{"key", "deriv_token_set:7"}}), Json(nullptr));
    // Deleting is idempotent, so an unknown key gives the same null as a key that was there.
    EXPECT_EQ(*commands.dispatch("secure_store_delete", {{"key", "never-set"}}), Json(nullptr));
    EXPECT_TRUE(store.values.empty());
}

TEST_F(Dispatcher, StoreFailuresReachTheCallerAsTheirText) {
    store.fail_with = "Permission denied";
    // One set of arguments serves all three commands; get and delete still reach the store
    // although they are handed a value as well.
    for (const char* command : {"secure_store_get", "secure_store_set", "secure_store_delete"}) {
        auto answer = commands.dispatch(command, {{"key", "k"}, {"value", "v"}});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Permission denied");
    }
}

TEST_F(Dispatcher, UrlCommandsOpenCheckedUrlsAndAnswerNull) {
    for (const char* command : {"open_external_url", "oauth_open_browser"}) {
        EXPECT_EQ(*commands.dispatch(command, {{"url", "https://t.me/varnel_community"}}), Json(nullptr));
        auto refused = commands.dispatch(command, {{"url", "file:///etc/passwd"}});
        ASSERT_FALSE(refused);
        EXPECT_FALSE(refused.error().empty());
    }
    // One entry per command: both opened the https address, and neither passed the file URL on.
    EXPECT_EQ(opener.opened,
              (std::vector<std::string>{"https://t.me/varnel_community", "https://t.me/varnel_community"}));
}

TEST_F(Dispatcher, SystemRefusalIsReported) {
    // The URL itself is acceptable here, so the refusal comes from the opener, and its text must
    // arrive unchanged.
    opener.refuse_with = "no application handles https";
    auto answer = commands.dispatch("open_external_url", {{"url", "https://x.example"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "no application handles https");
}

}  // namespace
}  // namespace varnel::app
