#pragma once

#include <string>
#include <string_view>

namespace varnel::app {

// Where the UI comes from: `url` empty means the embedded files. `notice` is a line for standard
// error, empty when there is nothing to say.
struct UiSource {
    std::string url;
    std::string notice;
};

// A development build loads the UI from the Vite server, or from VARNEL_DEV_URL when it is set. A
// release build always serves its embedded files: the development origin may use the host's
// commands, so a variable in the environment must not be able to hand them to another page.
[[nodiscard]] UiSource choose_ui_source(bool development_build, const char* dev_url_variable);

}  // namespace varnel::app
