/*
 * Starts the server and sees it through to shutdown. Arguments, libsodium, the data folder and the
 * signing secret come first; then the App is built, its database is migrated and seeded, and the
 * routes are registered before the listener runs. The main thread serves requests beside the
 * worker threads until SIGINT or SIGTERM stops the I/O context.
 */
#include <sodium.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "app.hpp"
#include "api_handler.hpp"
#include "varnel/common/fail.hpp"
#include "varnel/common/listener.hpp"
#include "migrations.hpp"
#include "password.hpp"
#include "request_log.hpp"
#include "secret_file.hpp"
#include "seed.hpp"

int main(int argc, char** argv) {
  using namespace varnel;
  auto cfg = parse_args(argc, argv);
  if (!cfg) {
    std::fprintf(stderr, "varnel-server: %s\n%s", cfg.error().c_str(), usage().c_str());
    // Exit code 2 marks bad arguments; failures later in the start return 1.
    return 2;
  }
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "varnel-server: libsodium failed to start\n");
    return 1;
  }
  try {
    namespace fs = std::filesystem;
    fs::create_directories(cfg->data_dir);
    ::chmod(cfg->data_dir.c_str(), 0700);
    fs::create_directories(cfg->data_dir + "/uploads/reviews");
    for (const auto& p : cfg->password_flags_problems())
      std::fprintf(stderr, "varnel-server: warning: %s\n", p.c_str());

    // Set before seeding and before the first request, so that both run with the chosen cost.
    if (cfg->dev_fast_hash) set_hash_cost(HashCost::minimal);
    auto secret = load_shared_secret(
        SecretSource{cfg->jwt_secret_file, std::getenv("VARNEL_JWT_SECRET"), cfg->data_dir + "/jwt_secret"});
    if (!secret) {
      std::fprintf(stderr, "varnel-server: %s\n", secret.error().c_str());
      return 1;
    }
    // True when neither the flag nor the environment variable names a secret, which leaves the one
    // in the data folder.
    const bool own_secret = cfg->jwt_secret_file.empty() && !std::getenv("VARNEL_JWT_SECRET");
    App app(*cfg, std::move(*secret));
    if (app.db().dialect() == Dialect::postgres && own_secret)
      std::fprintf(stderr,
                   "varnel-server: warning: the signing secret is this data folder's own; instances sharing "
                   "the database need the same one (--jwt-secret-file or VARNEL_JWT_SECRET)\n");
    {
      // Instances starting at once on one database migrate and seed one after another.
      auto& c = app.db().conn();
      // Held over both migrating and seeding, so a second instance finds the schema and the
      // accounts finished.
      c.lock_schema();
      migrate(c);
      for (const auto& s : seed_if_new(c, app.config(), app.clock().now()))
        std::printf("seed account %s password: %s\n", s.email.c_str(), s.password.c_str());
      c.unlock_schema();
    }
    register_routes(app);

    boost::asio::io_context ioc(app.config().threads);
    auto listener = std::make_shared<common::Listener>(
        ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), app.config().port),
        [&app](const boost::asio::ip::tcp::socket& socket) -> std::shared_ptr<common::RequestHandler> {
          return ApiHandler::open(socket, app);
        },
        api_session_options());
    // Taken from the listener and not from the configuration, and set before run() lets requests
    // in.
    app.set_listen_port(listener->port());
    listener->run();

    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) return common::fail(ec, "signal wait");
      listener->stop();
      // Makes run() return on every thread without waiting for handlers still queued.
      ioc.stop();
    });

    std::printf("varnel-server listening on 127.0.0.1:%u\n", static_cast<unsigned>(listener->port()));
    // Output to a pipe or file is buffered, so without the flush a parent process could wait long
    // for this line.
    std::fflush(stdout);

    std::vector<std::thread> workers;
    // Starts at 1 because the main thread runs the context too: with threads = 4, three workers
    // are started.
    for (int i = 1; i < app.config().threads; ++i) workers.emplace_back([&ioc] { ioc.run(); });
    ioc.run();
    for (auto& t : workers) t.join();
    app.workers().stop();  // before the I/O context goes: finished jobs post their answers to it
    request_log().stop();  // every request line before the last line
    std::fprintf(stderr, "varnel-server stopped\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varnel-server: %s\n", e.what());
    return 1;
  }
}
