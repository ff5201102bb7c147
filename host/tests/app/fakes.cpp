/*
 * Implements the test doubles that record what the application asks of the platform and answer as
 * the test has set. The platform fakes write to a shared call log owned by the test, before they
 * decide on success or failure, so a refused call still shows in the order of events. FakeStore
 * keeps its values in a map and writes no log. FakeShell goes further and plays a short run of the
 * window, with timers that fire when the test says so.
 */
#include "app/fakes.hpp"

namespace varnel::test {

std::expected<platform::InstanceRole, std::string> FakeInstance::acquire() {
    log.push_back("instance.acquire");
    return role;
}

std::expected<void, std::string> FakeInstance::send_to_primary(std::string_view message) {
    log.push_back("instance.send");
    sent.emplace_back(message);
    return {};
}

// The handler is kept so that a test can call it and play a message from another instance.
void FakeInstance::on_message(std::function<void(std::string)> h) {
    log.push_back("instance.on_message");
    handler = std::move(h);
}

std::expected<void, std::string> FakeOpener::open(std::string_view url) {
    log.push_back("opener.open");
    if (refuse_with) return std::unexpected(*refuse_with);
    opened.emplace_back(url);
    return {};
}

platform::OsFacts FakeOsInfo::facts() {
    log.push_back("os.facts");
    return {"\n", "Linux", "linux", "unix", "6.1.0", "x86_64", ""};
}

std::expected<void, std::string> FakeScheme::register_scheme(std::string_view scheme, std::string_view exe) {
    log.push_back("scheme.register");
    if (fail_with) return std::unexpected(*fail_with);
    registered.emplace_back(scheme, exe);
    return {};
}

// A preset failure returns before ready() is called, so neither the set-up step nor while_running
// takes place. Otherwise ready() comes first, and while_running can then use whatever the set-up
// left behind. The handlers stay stored after the return.
std::expected<int, std::string> FakeShell::run(const platform::ShellConfig& c, platform::ShellHandlers h) {
    log.push_back("shell.run");
    config = c;
    handlers = std::move(h);
    if (!result) return result;
    handlers.ready();
    if (while_running) while_running(*this);
    return result;
}

void FakeShell::emit(std::string_view event, std::string_view payload_json) {
    log.push_back("shell.emit");
    events.emplace_back(event, payload_json);
}

void FakeShell::focus_window() {
    log.push_back("shell.focus");
    ++focus_requests;
}

// No time passes here: the callback waits in the map until run_timers or cancel_timer. Ids count
// up from 1 and are not reused.
platform::WebShell::TimerId FakeShell::start_timer(std::chrono::milliseconds delay,
                                                   std::function<void()> callback) {
    log.push_back("shell.start_timer");
    timers[next_timer] = Timer{delay, std::move(callback)};
    return next_timer++;
}

void FakeShell::cancel_timer(TimerId id) {
    log.push_back("shell.cancel_timer");
    timers.erase(id);
}

void FakeShell::run_timers() {
    // The pending timers are moved out before they run, so a callback may start a new timer
    // without changing the map being walked; the new one waits for the next call. Cancelling from
    // a callback does not stop a timer that is already in due.
    auto due = std::move(timers);
    timers.clear();
    for (auto& [id, timer] : due) timer.callback();
}

std::expected<nlohmann::json, std::string> FakeStore::get(std::string_view key) {
    if (fail_with) return std::unexpected(*fail_with);
    // The map's transparent std::less<> allows a lookup by string_view; the subscript in set()
    // needs a real std::string.
    auto it = values.find(key);
    if (it == values.end()) return nlohmann::json{{"backend", "none"}, {"value", nullptr}};
    return nlohmann::json{{"backend", "file"}, {"value", it->second}};
}

std::expected<nlohmann::json, std::string> FakeStore::set(std::string_view key, std::string_view value) {
    if (fail_with) return std::unexpected(*fail_with);
    values[std::string(key)] = std::string(value);
    return nlohmann::json{{"backend", "file"}};
}

std::expected<nlohmann::json, std::string> FakeStore::remove(std::string_view key) {
    if (fail_with) return std::unexpected(*fail_with);
    // An absent key is passed over, and the answer is null either way.
    if (auto it = values.find(key); it != values.end()) values.erase(it);
    return nlohmann::json(nullptr);
}

}  // namespace varnel::test
