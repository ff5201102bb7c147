#pragma once
// A plain SMTP client (no TLS, no authentication) for the operator's test e-mail: one exchange
// with one relay, every step bounded by a timeout.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

struct SmtpRelay {
  std::string host;  // empty: e-mail is not configured
  uint16_t port = 25;
  std::string from = "no-reply@varnel.local";
  std::chrono::milliseconds timeout{10000};
};

// One complete reply of the server: its code and the text of its last line. `consumed` is the
// number of bytes it took from the buffer.
struct SmtpReply {
  int code = 0;
  std::string text;
  size_t consumed = 0;
};
enum class SmtpReplyState { incomplete, complete, malformed };
// Reads the first reply in `buffer` ("250-..." lines up to the "250 ..." line, CRLF or LF ended).
[[nodiscard]] SmtpReplyState parse_smtp_reply(std::string_view buffer, SmtpReply& out);

// Sends one text message; none on success, else what failed (with the server's reply when there
// was one). `to` must already be a checked address without line breaks.
[[nodiscard]] std::optional<std::string> send_mail(const SmtpRelay& relay, const std::string& to,
                                                   const std::string& subject, const std::string& body);

}  // namespace varnel
