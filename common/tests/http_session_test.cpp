// The shared HTTP session against a small handler: the limits and what each server's options
// change (an answer to an oversized header or none).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <thread>

#include "varnel/common/listener.hpp"
#include "varnel/common/testing/http_client.hpp"

namespace varnel::common {
namespace {

namespace http = boost::beast::http;

// Echoes the body; "/small" takes bodies up to 10 bytes, everything else up to 100.
class EchoHandler : public RequestHandler {
 public:
  std::uint64_t largest_body_limit() const override { return 100; }
  std::uint64_t body_limit(const Request& header) const override {
    return header.target() == "/small" ? 10 : 100;
  }
  // The header pointer is null when the header itself was too big to read, so there is no target
  // to name and no request version to copy; hence the fixed 11, which is HTTP/1.1.
  Response too_large(const Request* header) override {
    Response res{http::status::payload_too_large, 11};
    res.body() = header ? "too large: " + std::string(header->target()) : "too large";
    res.prepare_payload();
    return res;
  }
  // The body is copied into the response before the thread starts, and the response is moved into
  // the lambda, so the detached thread never refers to the request, which may be gone by then.
  void handle(Request&& req, Reply reply) override {
    Response res{http::status::ok, req.version()};
    res.body() = req.body();
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    // Answered from another thread, as the server's worker pool does.
    std::thread([reply, res = std::move(res)]() mutable { reply.send(std::move(res)); }).detach();
  }
};

// Each test runs twice, and the parameter sets the two options to opposite values: true answers an
// oversized header without lingering, false lingers without answering.
class Session : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SessionOptions options;
    options.answer_header_too_large = GetParam();
    options.linger_on_close = !GetParam();
    // Port 0 lets the system pick a free port, so test runs don't collide; port() reads back the
    // one chosen.
    m_listener = std::make_shared<Listener>(
        m_ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0),
        [](const boost::asio::ip::tcp::socket&) { return std::make_shared<EchoHandler>(); }, options);
    // The listener starts before the thread because io_context::run returns as soon as it finds no
    // work.
    m_listener->run();
    m_thread = std::thread([this] { m_ioc.run(); });
  }
  void TearDown() override {
    // stop() makes run() return even with work pending; without it join() would wait on a listener
    // that keeps accepting.
    m_ioc.stop();
    m_thread.join();
  }
  unsigned short port() const { return m_listener->port(); }

  // Declared first so that it is destroyed last, after the listener that was built on it.
  boost::asio::io_context m_ioc;
  std::shared_ptr<Listener> m_listener;
  std::thread m_thread;
};

TEST_P(Session, AnswersWithinTheLimitsOfTheRoute) {
  EXPECT_EQ(testing::http_request(port(), "POST", "/big", std::string(100, 'x')).body, std::string(100, 'x'));
  EXPECT_EQ(testing::http_request(port(), "POST", "/small", "0123456789").status, 200u);
  // Eleven bytes is one over the limit of 10; the request above sends exactly 10 and passes, so
  // the limit is inclusive.
  const auto refused = testing::http_request(port(), "POST", "/small", "0123456789a");
  EXPECT_EQ(refused.status, 413u);
  EXPECT_EQ(refused.body, "too large: /small");
  // The handler's too_large sets no connection header, so this one has to come from the session.
  EXPECT_EQ(refused.headers.at("connection"), "close");
  EXPECT_EQ(testing::http_request(port(), "POST", "/big", std::string(101, 'x')).status, 413u);
}

TEST_P(Session, RefusesADeclaredLengthBeforeTheBodyIsSent) {
  // The declared 11 bytes are one over the limit and none of them follow, so the 413 can only be
  // decided from the header.
  const auto r =
      testing::raw_exchange(port(), "POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n", 5);
  EXPECT_EQ(r.status, 413u);
}

TEST_P(Session, KeepsAConnectionForSeveralRequests) {
  // Both requests go out in one piece: the single body byte "1" ends right where the second POST
  // begins, so the session must stop reading the first body after exactly Content-Length bytes.
  const auto r = testing::raw_exchange(
      port(), "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n1POST /a HTTP/1.1\r\nHost: x\r\n\r\n",
      5);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "1");
}

TEST_P(Session, AnOversizedHeaderIsAnsweredOnlyWhenTheOptionsSaySo) {
  const auto r = testing::raw_exchange(
      port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(17 * 1024, 'a') + "\r\n\r\n", 5);
  if (GetParam()) {
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(r.body, "too large");
  } else {
    EXPECT_EQ(r.status, 0u);  // closed without an answer
  }
}

INSTANTIATE_TEST_SUITE_P(BothServers, Session, ::testing::Values(true, false),
                         [](const auto& run) { return run.param ? "Simulator" : "Server"; });

}  // namespace
}  // namespace varnel::common
