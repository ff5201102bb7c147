#pragma once

#include <string>

#include "platform/os_facts.hpp"

namespace varnel::app {

// The script injected into the app's pages before their own scripts: the OS facts record
// (window.__VARNEL_OS__), the bridge object (window.__VARNEL_HOST__) and the link-click rule.
[[nodiscard]] std::string make_page_script(const platform::OsFacts& facts);

}  // namespace varnel::app
