#pragma once

#include <string>

#include "platform/os_facts.hpp"

namespace varnel::app {

// The host's scripts live in two worlds of the app's top frame. Only the bridge world can post to
// the host, and no code of the page or of any other frame runs there. The page world gets a small
// facade that hands its calls to the bridge world through window events carrying JSON texts:
//   page -> bridge  "varnel-host-call"   {"id":<n>,"message":"<bridge message>"}  (cancelled when taken)
//   bridge -> page  "varnel-host-reply"  {"id":<n>,"text":"<bridge reply>"}

// The page world's script: the OS facts record (window.__VARNEL_OS__), the facade
// (window.__VARNEL_HOST__) and the link-click rule.
[[nodiscard]] std::string make_page_script(const platform::OsFacts& facts);

// The bridge world's script: relays the facade's calls to the host's message handler.
[[nodiscard]] std::string make_bridge_script();

}  // namespace varnel::app
