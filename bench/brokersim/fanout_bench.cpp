// Connects N sockets to a running simulator, subscribes each to ticks of one market (round robin
// over the six), counts the tick messages received for a fixed time and prints the rate.
//   brokersim_fanout_bench PORT [SOCKETS=200] [SECONDS=5]
#include <utility>  // before Boost 1.74 Asio, which forgets it under C++23
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
const char* markets[] = {"BOOM300N", "BOOM500", "BOOM1000", "CRASH300N", "CRASH500", "CRASH1000"};

// Each step's handler starts the next one: connect, handshake, write, then a read that re-arms
// itself, so one operation is pending at a time. The handlers hold a shared_ptr to the client,
// which keeps the stream and buffers alive until the chain ends on an error.
struct client : std::enable_shared_from_this<client> {
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buf;
  std::string request;
  long long* counter;
  bool* counting;
  client(asio::io_context& ioc, long long* c, bool* on) : ws(ioc), counter(c), counting(on) {}

  void start(unsigned short port, const std::string& market) {
    // Kept in a member because async_write only refers to the bytes; a local string would be gone
    // before the write runs.
    request = R"({"ticks":")" + market + R"(","subscribe":1})";
    beast::get_lowest_layer(ws).async_connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
        [self = shared_from_this()](beast::error_code ec) {
          if (ec) return std::fprintf(stderr, "connect: %s\n", ec.message().c_str()), void();
          beast::get_lowest_layer(self->ws).expires_never();
          self->ws.async_handshake(
              "127.0.0.1", "/trading/v1/options/ws/public", [self](beast::error_code ec2) {
                if (ec2) return std::fprintf(stderr, "handshake: %s\n", ec2.message().c_str()), void();
                self->ws.async_write(asio::buffer(self->request), [self](beast::error_code ec3, std::size_t) {
                  if (!ec3) self->read();
                });
              });
        });
  }
  void read() {
    ws.async_read(buf, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (*self->counting) ++*self->counter;
      // async_read appends to the buffer, so without this the messages would pile up in it.
      self->buf.consume(self->buf.size());
      self->read();
    });
  }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [SOCKETS] [SECONDS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::stoi(argv[1]));
  const int sockets = argc > 2 ? std::stoi(argv[2]) : 200;
  const int seconds = argc > 3 ? std::stoi(argv[3]) : 5;
  asio::io_context ioc;
  long long received = 0;
  bool counting = false;
  std::vector<std::shared_ptr<client>> clients;
  for (int i = 0; i < sockets; ++i) {
    clients.push_back(std::make_shared<client>(ioc, &received, &counting));
    // With 200 sockets the first two markets get 34 clients and the other four 33.
    clients.back()->start(port, markets[i % 6]);
  }
  // One second to connect and settle, then count for the measured window.
  ioc.run_for(std::chrono::seconds(1));
  // Handlers run only inside run_for() on this thread, so a plain bool can be switched between the
  // two calls.
  counting = true;
  const auto start = std::chrono::steady_clock::now();
  ioc.run_for(std::chrono::seconds(seconds));
  // Measured rather than taken from the argument, because run_for() returns early when no work is
  // left, for example after every connect failed.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  counting = false;
  std::printf("brokersim fan-out: %d sockets, %lld tick messages in %.2f s = %.0f messages/s\n", sockets,
              received, elapsed, static_cast<double>(received) / elapsed);
  for (auto& c : clients) {
    beast::error_code ec;
    // Closing makes the pending read finish with an error, which ends that client's read loop.
    beast::get_lowest_layer(c->ws).socket().close(ec);
  }
  // A context that ran out of work stays stopped until restart(); poll() then runs the aborted
  // handlers, which lets go of their clients.
  ioc.restart();
  ioc.poll();
  return received > 0 ? 0 : 1;
}
