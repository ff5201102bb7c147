// SMTP replies from a mail relay: any bytes must give a reply that lies within them, or none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "smtp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read replies one after another as the client does.
  while (!text.empty()) {
    varnel::SmtpReply reply;
    if (varnel::parse_smtp_reply(text, reply) != varnel::SmtpReplyState::complete) break;
    if (reply.consumed == 0 || reply.consumed > text.size() || reply.code < 200 || reply.code > 599 ||
        reply.text.size() >= reply.consumed)
      __builtin_trap();
    text.remove_prefix(reply.consumed);
  }
  return 0;
}
