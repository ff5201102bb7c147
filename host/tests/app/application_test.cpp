/*
 * Runs the program's start through run_application() with fakes in place of the platform, then
 * checks what was asked of them. Several fakes write to one shared log, so the order of calls
 * across parts can be compared as a list. Code that needs a live window is set as
 * shell.while_running before start(); inside it a test plays the page through ask(), a second
 * instance through instance.handler, or the window through shell.handlers. What holds only during
 * the run is captured there, and the rest is checked after start() returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/application.hpp"
#include "app/fakes.hpp"
#include "app/handover.hpp"
#include "platform/temp_dir.hpp"

namespace varnel::app {
namespace {

using Json = nlohmann::json;

// Holds the fakes as members, so a test can set their results before start() and read their
// records after it. They keep their state between starts within one test, which lets a test start
// the program several times in a row.
class Application : public ::testing::Test {
protected:
    int start(std::vector<std::string> args, StartOptions options = {}) {
        // The parts are put together anew for each start but refer to the same fakes; the last
        // member is left at its default.
        PlatformParts parts{instance, opener, os, scheme, shell, paths, store, save_dialog, {}};
        return run_application(parts, std::move(args), options, err);
    }
    // What a page would get back for a bridge message; only while the shell runs.
    Json ask(const std::string& message) { return Json::parse(shell.handlers.bridge(message)); }

    // Declared before the fakes that are built from it, since members are initialised in order of
    // declaration.
    test::CallLog log;
    test::FakeInstance instance{log};
    test::FakeOpener opener{log};
    test::FakeOsInfo os{log};
    test::FakeScheme scheme{log};
    test::FakeShell shell{log};
    test::FakePaths paths;
    test::FakeStore store;
    test::FakeSaveDialog save_dialog;
    std::ostringstream err;
};

TEST_F(Application, StartsInTheSpecifiedOrder) {
    EXPECT_EQ(start({"/opt/varnel/varnel"}), 0);
    // The whole log is compared, so an extra call fails the test as well as a wrong order. The
    // message handler is set before the shell runs, and the scheme is registered only after
    // shell.run is logged.
    EXPECT_EQ(log, (test::CallLog{"instance.acquire", "os.facts", "instance.on_message", "shell.run",
                                  "scheme.register"}));
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(scheme.registered,
              (std::vector<std::pair<std::string, std::string>>{{"varnel", "/opt/varnel/varnel"}}));
}

TEST_F(Application, ConfiguresTheMainWindowAndEmbeddedOrigin) {
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    const auto& c = shell.config;
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Varnel");
    EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1280, 800));
    EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(980, 640));
    EXPECT_EQ(c.start_url, "varnel-app://app/index.html");
    // The origin is the start URL's scheme and host without the path.
    EXPECT_EQ(c.trusted_origins, std::vector<std::string>{"varnel-app://app"});
    EXPECT_NE(c.page_script.find(R"("platform":"linux")"), std::string::npos);
    EXPECT_NE(c.page_script.find("__VARNEL_HOST__"), std::string::npos);
    // Only the bridge world's script holds the message handler; the page world has the facade.
    EXPECT_EQ(c.page_script.find("messageHandlers"), std::string::npos);
    EXPECT_NE(c.bridge_script.find("messageHandlers.varnel"), std::string::npos);
    EXPECT_FALSE(c.automation);
}

TEST_F(Application, WindowOpensInTheBackgroundOfTheThemeThePageLastShowed) {
    const test::TempDir dir;
    paths.data = (dir.path() / "com.varnel.app").string();
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(shell.config.background_color, "#0B0E13");  // nothing remembered: the dark default

    // The hook is set before the second start and stays set for the third. The second window is
    // configured before the hook remembers the light theme, so only the third shows it.
    shell.while_running = [&](test::FakeShell&) {
        EXPECT_EQ(ask(R"({"kind":"service","name":"window.remember_theme","args":{"theme":"light"}})")["ok"],
                  true);
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(shell.config.background_color, "#0B0E13");  // this window had opened already
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(shell.config.background_color, "#F4F6FA");
}

TEST_F(Application, DevelopmentBuildLoadsTheDevServer) {
    StartOptions options;
    options.dev_url = "http://127.0.0.1:1420/";
    ASSERT_EQ(start({"/opt/varnel/varnel"}, options), 0);
    EXPECT_EQ(shell.config.start_url, "http://127.0.0.1:1420/");
    // The start URL is used as given, but its origin is listed without the trailing slash, after
    // the program's own origin, which stays in the list.
    EXPECT_EQ(shell.config.trusted_origins,
              (std::vector<std::string>{"varnel-app://app", "http://127.0.0.1:1420"}));
}

TEST_F(Application, SecondStartHandsOverAndOpensNothing) {
    instance.role = platform::InstanceRole::secondary;
    EXPECT_EQ(start({"/opt/varnel/varnel", "varnel://deriv-callback?code=1"}), 0);
    // The exact list shows that a secondary instance ends after sending: no shell is run and no
    // scheme is registered.
    EXPECT_EQ(log, (test::CallLog{"instance.acquire", "instance.send"}));
    // An assertion rather than an expectation, because sent[0] below needs the entry to exist.
    ASSERT_EQ(instance.sent.size(), 1u);
    auto handover = decode_handover(instance.sent[0]);
    ASSERT_TRUE(handover);
    EXPECT_EQ(handover->cwd, "/home/user");
    EXPECT_EQ(handover->args,
              (std::vector<std::string>{"/opt/varnel/varnel", "varnel://deriv-callback?code=1"}));
}

TEST_F(Application, UnsafeRendezvousStopsTheStart) {
    instance.role = std::unexpected("/run/user/1000/com.varnel.app belongs to another user");
    EXPECT_EQ(start({"/opt/varnel/varnel"}), 1);
    EXPECT_NE(err.str().find("error while running Varnel"), std::string::npos);
    // The start ends at the failed acquire, before the system's facts are even asked for.
    EXPECT_EQ(log, test::CallLog{"instance.acquire"});
}

TEST_F(Application, ShellFailureEndsAbnormally) {
    shell.result = std::unexpected("cannot open the display");
    EXPECT_NE(start({"/opt/varnel/varnel"}), 0);
    // The shell's own text is passed on behind a fixed prefix, as one line.
    EXPECT_EQ(err.str(), "error while running Varnel: cannot open the display\n");
}

TEST_F(Application, SchemeRegistrationFailureIsOneLineAndNotFatal) {
    scheme.fail_with = "Permission denied";
    EXPECT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(err.str(), "[Varnel] deep-link scheme registration failed (non-fatal): Permission denied\n");
}

TEST_F(Application, LinkThatStartedTheProgramIsTheCurrentLink) {
    // The page can ask for the link while the shell runs, and the same start also raises exactly
    // one event for it.
    shell.while_running = [&](test::FakeShell&) {
        EXPECT_EQ(ask(R"({"kind":"service","name":"deep_link.get_current"})")["value"],
                  Json::array({"varnel://deriv-callback?state=s"}));
    };
    ASSERT_EQ(start({"/opt/varnel/varnel", "varnel://deriv-callback?state=s"}), 0);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "deep-link-opened");
}

TEST_F(Application, AutomationFlagIsNotACommandLineArgument) {
    std::vector<std::string> args{"/opt/varnel/varnel", "--automation", "varnel://x"};
    // The flag is taken out of args in place, so the link moves up to directly follow the program
    // path.
    auto options = take_host_flags(args);
    EXPECT_TRUE(options.automation);
    EXPECT_EQ(args, (std::vector<std::string>{"/opt/varnel/varnel", "varnel://x"}));

    std::vector<std::string> plain{"--automation"};  // the program path itself is never a flag
    EXPECT_FALSE(take_host_flags(plain).automation);
}

// One message from a second instance: the name becomes the test's suffix, args include the program
// path as a real command line does, and delivered is the link the page should get, or nothing.
struct HandoverCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> delivered;
};

// Uses WithParamInterface because Application already derives from Test; TestWithParam would bring
// in a second Test base.
class SecondInstanceMessage : public Application, public ::testing::WithParamInterface<HandoverCase> {};

TEST_P(SecondInstanceMessage, DeliversOnlyASingleVarnelUrlAndAlwaysAsksForFocus) {
    const auto& c = GetParam();
    Json current;
    shell.while_running = [&](test::FakeShell&) {
        // Called inside the run, as a second instance would do while the window is open; the
        // current link is also read here because ask() needs the running shell.
        instance.handler(encode_handover({"/tmp", c.args}));
        current = ask(R"({"kind":"service","name":"deep_link.get_current"})")["value"];
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    // Checked before the branch, so it holds for the cases that deliver nothing too.
    EXPECT_EQ(shell.focus_requests, 1);
    if (c.delivered) {
        ASSERT_EQ(shell.events.size(), 1u);
        EXPECT_EQ(shell.events[0].first, "deep-link-opened");
        EXPECT_EQ(Json::parse(shell.events[0].second), Json::array({*c.delivered}));
        EXPECT_EQ(current, Json::array({*c.delivered}));
    } else {
        EXPECT_TRUE(shell.events.empty());
        EXPECT_TRUE(current.is_null());
    }
}

// Covers no argument, one link of the right scheme, one of another scheme, and two links that
// would each be accepted alone. The lambda puts each case's name in place of the default index;
// GoogleTest requires such names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecondInstanceMessage,
    ::testing::Values(HandoverCase{"NoArgument", {"/opt/varnel/varnel"}, std::nullopt},
                      HandoverCase{"VarnelUrl",
                                   {"/opt/varnel/varnel", "varnel://deriv-callback?code=c&state=s"},
                                   "varnel://deriv-callback?code=c&state=s"},
                      HandoverCase{"HttpsUrl", {"/opt/varnel/varnel", "https://varnel.app"}, std::nullopt},
                      HandoverCase{
                          "TwoArguments", {"/opt/varnel/varnel", "varnel://a", "varnel://b"}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Application, GarbledHandoverIsIgnored) {
    shell.while_running = [&](test::FakeShell&) {
        // In turn an empty message, broken JSON, an object without args, an argument that is not a
        // text, and an array instead of an object. Unlike a readable handover without a link, none
        // of these asks for focus.
        for (const char* message : {"", "{", R"({"cwd":"/"})", R"({"cwd":"/","args":[1]})", "[]"})
            instance.handler(message);
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(shell.focus_requests, 0);
}

// What the shell was asked for during a close, counted.
struct CloseOutcome {
    // Counts events of any name, so a test that expects one also rules out others.
    size_t events = 0;
    // Signed because std::count returns a signed type, and the braces in outcome() would reject a
    // narrowing conversion.
    long closes = 0;
    size_t timers_left = 0;
};

// Adds what the close tests share. A close request starts a grace timer and tells the page, which
// may destroy the window, hold the close or stay silent; the tests walk through these answers and
// compare counts.
class CloseRequest : public Application {
protected:
    // Reads the fakes as they are at the moment of the call, so a test can take one snapshot
    // during the run and another after it.
    CloseOutcome outcome() const {
        return {shell.events.size(), std::count(log.begin(), log.end(), "shell.close"), shell.timers.size()};
    }
    // Plays the page's request to destroy the window. It goes through ask(), so it works only
    // inside while_running.
    void page_destroys() { EXPECT_EQ(ask(R"({"kind":"service","name":"window.destroy"})")["ok"], true); }
};

TEST_F(CloseRequest, ReachesThePageAndKeepsTheWindow) {
    CloseOutcome seen;
    shell.while_running = [&](test::FakeShell& s) {
        s.handlers.close_requested();
        seen = outcome();
        // Guards the begin() below against an empty container. Inside the lambda a failed ASSERT
        // returns from the lambda only; the checks after start() still run.
        ASSERT_EQ(s.timers.size(), 1u);
        EXPECT_EQ(s.timers.begin()->second.delay, std::chrono::milliseconds(3000));
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(seen.events, 1u);
    EXPECT_EQ(seen.closes, 0);
    EXPECT_EQ(shell.events[0], (std::pair<std::string, std::string>{"close-requested", "null"}));
}

TEST_F(CloseRequest, PageAnswerDestroysAtOnceAndStopsTheTimer) {
    // The page answers before the grace ends. One close in total shows that the answer closed the
    // window and that the timer did not close it again.
    shell.while_running = [&](test::FakeShell& s) {
        s.handlers.close_requested();
        page_destroys();
        s.run_timers();  // nothing left to fire
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(outcome().closes, 1);
    EXPECT_EQ(outcome().timers_left, 0u);
}

TEST_F(CloseRequest, SilentPageIsClosedWhenTheGraceRunsOut) {
    shell.while_running = [&](test::FakeShell& s) {
        s.handlers.close_requested();
        EXPECT_EQ(outcome().closes, 0);
        // Fires the pending timer by hand, so the test does not wait for the three seconds.
        s.run_timers();
        page_destroys();  // a late answer closes nothing twice
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(outcome().closes, 1);
}

TEST_F(CloseRequest, RepeatedRequestsWaitOnOneTimer) {
    shell.while_running = [&](test::FakeShell& s) {
        // Three requests in a row leave one timer and one event: while a request is pending,
        // further ones add nothing. After the timer has closed the window, a fourth adds neither
        // an event nor a timer.
        for (int i = 0; i < 3; ++i) s.handlers.close_requested();
        EXPECT_EQ(outcome().timers_left, 1u);
        s.run_timers();
        s.handlers.close_requested();  // already closing
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(outcome().events, 1u);
    EXPECT_EQ(outcome().closes, 1);
    EXPECT_EQ(outcome().timers_left, 0u);
}

TEST_F(CloseRequest, PageThatAsksTheUserKeepsTheWindowUntilItCloses) {
    CloseOutcome asked;
    CloseOutcome again;
    // Takes two snapshots: asked after the hold, with no close and no timer, and again after the
    // second request, with two events and one new timer. The page's own destroy then closes the
    // window once and clears that timer.
    shell.while_running = [&](test::FakeShell& s) {
        s.handlers.close_requested();
        EXPECT_EQ(ask(R"({"kind":"service","name":"window.hold_close"})")["ok"], true);
        s.run_timers();  // the grace was stopped: nothing closes under the question
        asked = outcome();
        // The user presses close again while the question is up: a new event with its own grace,
        // so a page that stopped answering is still closed.
        s.handlers.close_requested();
        again = outcome();
        page_destroys();
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(asked.closes, 0);
    EXPECT_EQ(asked.timers_left, 0u);
    EXPECT_EQ(again.events, 2u);
    EXPECT_EQ(again.timers_left, 1u);
    EXPECT_EQ(outcome().closes, 1);
    EXPECT_EQ(outcome().timers_left, 0u);
}

TEST_F(CloseRequest, HoldWithoutARequestChangesNothing) {
    // A hold sent too early must not carry over to a later request: the request that follows still
    // gets its event and its timer, and the window closes when that fires.
    shell.while_running = [&](test::FakeShell& s) {
        EXPECT_EQ(ask(R"({"kind":"service","name":"window.hold_close"})")["ok"], true);
        s.handlers.close_requested();
        s.run_timers();
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(outcome().events, 1u);
    EXPECT_EQ(outcome().closes, 1);
}

TEST_F(CloseRequest, PageMayCloseWithoutARequest) {
    // The page's destroy works by itself: the window closes once, with no close event sent first.
    shell.while_running = [&](test::FakeShell&) { page_destroys(); };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(outcome().closes, 1);
    EXPECT_EQ(outcome().events, 0u);
}

TEST_F(Application, NavigationAwayOpensOnlyCheckedUrls) {
    // Three navigations leave the page, but only the https one reaches the opener; the file and
    // javascript URLs are dropped. Comparing the full list shows both that the first was opened
    // and that nothing else was.
    shell.while_running = [&](test::FakeShell& s) {
        s.handlers.external_navigation("https://t.me/varnel_community");
        s.handlers.external_navigation("file:///etc/passwd");
        s.handlers.external_navigation("javascript:alert(1)");
    };
    ASSERT_EQ(start({"/opt/varnel/varnel"}), 0);
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://t.me/varnel_community"});
}

}  // namespace
}  // namespace varnel::app
