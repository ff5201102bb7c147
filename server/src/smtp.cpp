/*
 * Sends one plain-text message through a mail relay over a blocking socket. send_mail resolves the
 * host, tries its addresses until one connects, then walks a fixed list of commands, each of which
 * must get a reply of the expected class. Exchange carries the dialogue: it writes a command, then
 * collects bytes until parse_smtp_reply finds a whole reply. Failures travel up as text, and an
 * empty optional means success.
 */
#include "smtp.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace varnel {

namespace {

// Checked before each receive, so the buffer can pass this by one 2048-byte chunk at most.
constexpr size_t k_max_reply = 64 * 1024;
constexpr size_t k_max_line = 4096;

// Owns the descriptor and closes it on every way out of a scope. Copying is off because two owners
// would close the same number twice. A negative value is accepted, so the result of a failed
// socket() can be wrapped first and tested afterwards.
class Socket {
 public:
  explicit Socket(int fd) : m_fd(fd) {}
  ~Socket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  [[nodiscard]] int fd() const { return m_fd; }

 private:
  int m_fd;
};

// Splits the time into whole seconds and the rest: 2500 ms become 2 s and 500000 µs. The limit
// holds for each socket call, not for the whole exchange, and zero would mean no limit.
void set_timeouts(int fd, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // On Linux this bounds connect() too.
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Borrows the descriptor, so the Socket must outlive it. Bytes that arrive beyond the current
// reply stay in m_buffer for the next read.
class Exchange {
 public:
  Exchange(int fd) : m_fd(fd) {}

  // The next reply, or the reason there is none.
  std::optional<std::string> read(SmtpReply& reply) {
    for (;;) {
      // Parsing comes before receiving, so a reply that is already buffered is returned without
      // waiting for more bytes.
      switch (parse_smtp_reply(m_buffer, reply)) {
        case SmtpReplyState::complete:
          m_buffer.erase(0, reply.consumed);
          return std::nullopt;
        case SmtpReplyState::malformed:
          return std::string("the server's reply could not be read");
        case SmtpReplyState::incomplete:
          break;
      }
      if (m_buffer.size() > k_max_reply) return std::string("the server's reply is too long");
      char chunk[2048];
      const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
      if (n == 0) return std::string("the server closed the connection");
      if (n < 0) {
        if (errno == EINTR) continue;
        // This is how recv reports that SO_RCVTIMEO ran out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::string("the server did not answer in time");
        return errno_text("receive");
      }
      m_buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  std::optional<std::string> write(std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed
      // connection an error here; otherwise SIGPIPE would by default end the process.
      const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_text("send");
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
  }

  // Sends a command (may be empty: only read) and expects a reply of the given class (2 or 3).
  std::optional<std::string> step(const std::string& command, int expected_class) {
    if (!command.empty())
      if (auto e = write(command + "\r\n")) return e;
    SmtpReply reply;
    if (auto e = read(reply)) return e;
    // Integer division leaves the class: 250 gives 2, 354 gives 3. The error names the command by
    // its first word, as in "RCPT refused: 550 ...".
    if (reply.code / 100 != expected_class)
      return (command.empty() ? std::string("greeting") : command.substr(0, command.find(' '))) +
             " refused: " + std::to_string(reply.code) + " " + reply.text;
    return std::nullopt;
  }

 private:
  int m_fd;
  std::string m_buffer;
};

// Lines end in CRLF; a line that starts with "." gets another one (RFC 5321 4.5.2).
std::string dot_stuffed(std::string_view body) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < body.size(); ++i) {
    const char ch = body[i];
    // Without the extra dot, a body line holding only "." would end the message early; it goes out
    // as "..".
    if (line_start && ch == '.') out += '.';
    if (ch == '\n') {
      // A bare \n gains its \r, while \r\n is left alone because the \r was copied one pass
      // earlier.
      if (out.empty() || out.back() != '\r') out += '\r';
      out += '\n';
      line_start = true;
      continue;
    }
    // A lone \r counts as a line end too, so a dot right after it is also doubled.
    if (ch == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n')) {
      out += "\r\n";
      line_start = true;
      continue;
    }
    out += ch;
    line_start = false;
  }
  // send_mail appends the closing "." directly, so the text must end in CRLF; an empty body
  // becomes just that CRLF.
  if (out.size() < 2 || out.substr(out.size() - 2) != "\r\n") out += "\r\n";
  return out;
}

}  // namespace

// Works through whole lines that must share one code: "250-a" then "250 b" is complete with the
// text "b", but "250-a" then "354 b" is malformed. The output is written only when the reply is
// complete.
SmtpReplyState parse_smtp_reply(std::string_view buffer, SmtpReply& out) {
  size_t pos = 0;
  int first_code = -1;
  while (pos < buffer.size()) {
    const size_t nl = buffer.find('\n', pos);
    if (nl == std::string_view::npos)
      return buffer.size() - pos > k_max_line ? SmtpReplyState::malformed : SmtpReplyState::incomplete;
    std::string_view line = buffer.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 3 || line.size() > k_max_line) return SmtpReplyState::malformed;
    int code = 0;
    for (size_t i = 0; i < 3; ++i) {
      if (line[i] < '0' || line[i] > '9') return SmtpReplyState::malformed;
      code = code * 10 + (line[i] - '0');
    }
    if (code < 200 || code > 599 || (first_code >= 0 && code != first_code)) return SmtpReplyState::malformed;
    first_code = code;
    // A line of just "250" counts as the last one, with empty text.
    const char sep = line.size() > 3 ? line[3] : ' ';
    if (sep != ' ' && sep != '-') return SmtpReplyState::malformed;
    pos = nl + 1;
    if (sep == ' ') {
      out.code = code;
      out.text = std::string(line.size() > 4 ? line.substr(4) : std::string_view());
      out.consumed = pos;
      return SmtpReplyState::complete;
    }
  }
  // Reached when the buffer is empty or holds only continuation lines. Nothing is consumed, so the
  // next call starts again from the first line.
  return SmtpReplyState::incomplete;
}

std::optional<std::string> send_mail(const SmtpRelay& relay, const std::string& to,
                                     const std::string& subject, const std::string& body) {
  if (relay.host.empty()) return std::string("e-mail is not configured (--smtp-host)");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(relay.host.c_str(), std::to_string(relay.port).c_str(), &hints, &found); rc != 0)
    return "cannot resolve " + relay.host + ": " + ::gai_strerror(rc);
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
  std::string last_error = "no address for " + relay.host;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (s.fd() < 0) {
      last_error = errno_text("socket");
      continue;
    }
    // Must come before connect(), which the send timeout also bounds.
    set_timeouts(s.fd(), relay.timeout);
    if (::connect(s.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
      last_error =
          errno == EINPROGRESS || errno == EAGAIN ? std::string("connect: timed out") : errno_text("connect");
      continue;
    }
    Exchange x(s.fd());
    // Ends in "." without a line break, because step adds the CRLF that completes the end mark.
    const std::string message =
        "From: Varnel <" + relay.from + ">\r\nTo: <" + to + ">\r\nSubject: " + subject +
        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + dot_stuffed(body) + ".";
    // The empty first command only reads the greeting. DATA expects class 3, the go-ahead for the
    // message. A refusal at any step returns at once; the remaining addresses are tried only when
    // connecting fails.
    for (const auto& [command, expected] :
         std::initializer_list<std::pair<std::string, int>>{{"", 2},
                                                            {"EHLO varnel.local", 2},
                                                            {"MAIL FROM:<" + relay.from + ">", 2},
                                                            {"RCPT TO:<" + to + ">", 2},
                                                            {"DATA", 3},
                                                            {message, 2}}) {
      if (auto e = x.step(command, expected)) return e;
    }
    (void)x.step("QUIT", 2);  // the message is accepted; a rude goodbye changes nothing
    return std::nullopt;
  }
  return last_error;
}

}  // namespace varnel
