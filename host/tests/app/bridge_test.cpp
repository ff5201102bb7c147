/*
 * Sends JSON messages to Bridge::handle as the page would and compares the JSON replies. A message
 * of kind "command" goes on to the dispatcher and its fakes, while one of kind "service" reaches
 * the deep links, the opener or a callback that the test has set on the bridge. Success comes back
 * as ok with a value, and failure as ok false with an error text. The tests also look at the fakes
 * and callbacks, to show that a refused message had no effect.
 */
#include <gtest/gtest.h>

#include "app/bridge.hpp"
#include "app/fakes.hpp"

namespace varnel::app {
namespace {

using Json = nlohmann::json;

class BridgeTest : public ::testing::Test {
protected:
    // Json::parse throws on bad input, so a reply that is not valid JSON fails the calling test
    // here.
    Json call(const std::string& message) { return Json::parse(bridge.handle(message)); }

    // Members are built in the order of their declaration: log must come before opener, the fakes
    // before commands, and commands and links before bridge.
    test::CallLog log;
    test::FakeStore store;
    test::FakeOpener opener{log};
    test::FakeSaveDialog save_dialog;
    CommandDispatcher commands{store, opener, save_dialog};
    DeepLinks links{"varnel"};
    Bridge bridge{commands, links, opener};
};

TEST_F(BridgeTest, CommandRoundTrip) {
    EXPECT_EQ(call(R"({"kind":"command","name":"secure_store_set","args":{"key":"k","value":"v"}})"),
              (Json{{"ok", true}, {"value", {{"backend", "file"}}}}));
    EXPECT_EQ(call(R"({"kind":"command","name":"secure_store_get","args":{"key":"k"}})"),
              (Json{{"ok", true}, {"value", {{"backend", "file"}, {"value", "v"}}}}));
}

TEST_F(BridgeTest, FailuresCarryTheBareErrorText) {
    store.fail_with = "disk full";
    EXPECT_EQ(call(R"({"kind":"command","name":"secure_store_get","args":{"key":"k"}})"),
              (Json{{"ok", false}, {"error", "disk full"}}));
}

TEST_F(BridgeTest, MalformedMessagesAreRefused) {
    // The list runs from text that does not parse, through JSON that is not an object, to objects
    // whose kind or name is absent, mistyped or unknown.
    for (const char* message :
         {"", "not json", "[]", "42", R"({"name":"secure_store_get"})", R"({"kind":"command"})",
          R"({"kind":5,"name":"x"})", R"({"kind":"other","name":"secure_store_get"})"}) {
        auto reply = call(message);
        EXPECT_EQ(reply["ok"], false) << message;
        EXPECT_TRUE(reply["error"].is_string());
    }
}

TEST_F(BridgeTest, MissingArgsCountAsAnEmptyObject) {
    // The error has to mention "key", which shows that the message got as far as the command's own
    // argument check and was not refused for lacking args.
    auto reply = call(R"({"kind":"command","name":"secure_store_get"})");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["error"].get<std::string>().find("key"), std::string::npos);
}

TEST_F(BridgeTest, CurrentDeepLinksAreNullUntilALinkArrives) {
    const char* ask = R"({"kind":"service","name":"deep_link.get_current","args":{}})";
    // Before a link arrives the value is null, not an empty list; afterwards it is a list with one
    // entry.
    EXPECT_EQ(call(ask), (Json{{"ok", true}, {"value", nullptr}}));
    links.handle_args(std::vector<std::string>{"/opt/varnel", "varnel://deriv-callback?code=1"});
    EXPECT_EQ(call(ask), (Json{{"ok", true}, {"value", {"varnel://deriv-callback?code=1"}}}));
}

TEST_F(BridgeTest, LinkClicksPassTheOpenersChecks) {
    EXPECT_EQ(
        call(R"({"kind":"service","name":"opener.open_link","args":{"url":"https://x.example/"}})")["ok"],
        true);
    EXPECT_EQ(
        call(R"({"kind":"service","name":"opener.open_link","args":{"url":"file:///etc/passwd"}})")["ok"],
        false);
    // The file URL is missing from the list, so it was refused before the opener was called.
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://x.example/"});
}

TEST_F(BridgeTest, PageMayDestroyItsOwnWindow) {
    int closed = 0;
    bridge.on_close_window([&] { ++closed; });
    EXPECT_EQ(call(R"({"kind":"service","name":"window.destroy"})"),
              (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(closed, 1);
}

TEST_F(BridgeTest, PageMayHoldItsCloseWhileItAsksTheUser) {
    const char* hold = R"({"kind":"service","name":"window.hold_close"})";
    // With no callback set, the service is refused like one that was not granted; the same message
    // succeeds once on_hold_close has been given a handler.
    EXPECT_EQ(call(hold), (Json{{"ok", false}, {"error", "shell service window.hold_close is not allowed"}}));
    int held = 0;
    bridge.on_hold_close([&] { ++held; });
    EXPECT_EQ(call(hold), (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(held, 1);
}

TEST_F(BridgeTest, ThemeReportsTakeOnlyDarkOrLight) {
    std::vector<Theme> told;
    bridge.on_theme([&](Theme theme) { told.push_back(theme); });
    EXPECT_EQ(call(R"({"kind":"service","name":"window.remember_theme","args":{"theme":"light"}})"),
              (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(call(R"({"kind":"service","name":"window.remember_theme","args":{"theme":"dark"}})")["ok"],
              true);
    // The theme must match exactly: another case, a trailing newline or an array around a good
    // value is refused with the same text as a missing one. The check on told below shows that
    // these reports did not reach the callback.
    for (const char* args : {R"({})", R"({"theme":"Light"})", R"({"theme":"blue"})", R"({"theme":1})",
                             R"({"theme":"dark\n"})", R"({"theme":["dark"]})"}) {
        auto reply =
            call(std::string(R"({"kind":"service","name":"window.remember_theme","args":)") + args + "}");
        EXPECT_EQ(reply, (Json{{"ok", false},
                               {"error", R"(window.remember_theme needs a theme of "dark" or "light")"}}))
            << args;
    }
    EXPECT_EQ(told, (std::vector<Theme>{Theme::light, Theme::dark}));
}

TEST_F(BridgeTest, UngrantedServicesAreRefused) {
    for (const char* name : {"window.set_size", "shell.execute", "fs.read_file", "deep_link.register"}) {
        auto reply = call(Json{{"kind", "service"}, {"name", name}, {"args", Json::object()}}.dump());
        EXPECT_EQ(reply["ok"], false) << name;
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(BridgeTest, RepliesStayValidJsonForInvalidUtf8) {
    // The bytes ff fe cannot occur in UTF-8, and nlohmann's dump throws on such text by default,
    // so an error text copied straight into the reply would break it.
    store.fail_with = std::string("cannot open \xff\xfe");
    auto reply = bridge.handle(R"({"kind":"command","name":"secure_store_get","args":{"key":"k"}})");
    // With exceptions switched off, parse returns a discarded value for bad JSON, which turns a
    // parse error into a plain failed check.
    EXPECT_FALSE(Json::parse(reply, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace varnel::app
