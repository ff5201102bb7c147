#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/store_port.hpp"
#include "platform/os_facts.hpp"
#include "platform/paths.hpp"
#include "platform/save_dialog.hpp"
#include "platform/scheme_registration.hpp"
#include "platform/single_instance.hpp"
#include "platform/url_opener.hpp"
#include "platform/web_shell.hpp"

namespace varnel::test {

// Every fake appends what was asked of it here, so tests can check the order of start-up.
using CallLog = std::vector<std::string>;

struct FakeInstance final : platform::SingleInstance {
    explicit FakeInstance(CallLog& call_log) : log(call_log) {}
    std::expected<platform::InstanceRole, std::string> acquire() override;
    std::expected<void, std::string> send_to_primary(std::string_view message) override;
    void on_message(std::function<void(std::string)> h) override;

    CallLog& log;
    std::expected<platform::InstanceRole, std::string> role = platform::InstanceRole::primary;
    std::vector<std::string> sent;
    std::function<void(std::string)> handler;
};

struct FakeOpener final : platform::UrlOpener {
    explicit FakeOpener(CallLog& call_log) : log(call_log) {}
    std::expected<void, std::string> open(std::string_view url) override;

    CallLog& log;
    std::vector<std::string> opened;
    std::optional<std::string> refuse_with;
};

struct FakeOsInfo final : platform::OsInfo {
    explicit FakeOsInfo(CallLog& call_log) : log(call_log) {}
    platform::OsFacts facts() override;
    CallLog& log;
};

struct FakeScheme final : platform::SchemeRegistration {
    explicit FakeScheme(CallLog& call_log) : log(call_log) {}
    std::expected<void, std::string> register_scheme(std::string_view scheme, std::string_view exe) override;

    CallLog& log;
    std::optional<std::string> fail_with;
    std::vector<std::pair<std::string, std::string>> registered;
};

struct FakeShell final : platform::WebShell {
    explicit FakeShell(CallLog& call_log) : log(call_log) {}
    std::expected<int, std::string> run(const platform::ShellConfig& config,
                                        platform::ShellHandlers handlers) override;
    void emit(std::string_view event, std::string_view payload_json) override;
    void focus_window() override;
    void close_window() override { log.push_back("shell.close"); }
    TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel_timer(TimerId id) override;
    // Lets the time of every pending timer pass: each fires once.
    void run_timers();

    CallLog& log;
    std::expected<int, std::string> result = 0;
    std::function<void(FakeShell&)> while_running;  // runs after the set-up step, before run() returns
    platform::ShellConfig config;
    platform::ShellHandlers handlers;
    std::vector<std::pair<std::string, std::string>> events;
    int focus_requests = 0;
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> callback;
    };
    std::map<TimerId, Timer> timers;
    TimerId next_timer = 1;
};

struct FakePaths final : platform::Paths {
    std::expected<std::string, std::string> executable() override {
        return std::string("/opt/varnel/varnel");
    }
    std::string current_directory() override { return "/home/user"; }
    std::string data_dir() override { return data; }
    std::string website_data_dir() override { return "/tmp/web"; }
    std::string cache_dir() override { return "/tmp/cache"; }

    std::string data;  // none unless a test gives one
};

// An in-memory store answering like the real one; fail_with makes every call fail.
struct FakeStore final : app::StorePort {
    std::expected<nlohmann::json, std::string> get(std::string_view key) override;
    std::expected<nlohmann::json, std::string> set(std::string_view key, std::string_view value) override;
    std::expected<nlohmann::json, std::string> remove(std::string_view key) override;

    std::map<std::string, std::string, std::less<>> values;
    std::optional<std::string> fail_with;
};

// A save dialog that answers what the test set: a path, a cancel (nullopt) or a failure. It
// records every request; while_open runs as if the user took time, before the answer.
struct FakeSaveDialog final : platform::SaveDialog {
    std::expected<std::optional<std::string>, std::string> choose_save_path(
        const platform::SaveRequest& request) override {
        requests.push_back(request);
        if (while_open) while_open();
        return answer;
    }

    std::expected<std::optional<std::string>, std::string> answer = std::nullopt;
    std::vector<platform::SaveRequest> requests;
    std::function<void()> while_open;
};

}  // namespace varnel::test
