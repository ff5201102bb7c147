/*
 * Turns the command line into an Options value, or into a message for the first argument that is
 * wrong. parse_options walks the arguments once, and options that take a value consume the
 * argument after them. Numbers go through parse_number, which accepts nothing but a complete
 * number.
 */
#include "options.hpp"

#include <charconv>

namespace brokersim {
namespace {
template <typename T>
bool parse_number(const std::string& text, T& out) {
  // from_chars stops at the first character it can't use, so the ptr test is what refuses "80x".
  // Empty text and overflow show up in ec.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}
}  // namespace

ClientTable default_clients() {
  return {{"vrnl7Qd2xK9mTa4Lp0Zc3", {"http://127.0.0.1:8790/deriv-callback"}}};
}

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  bool have_port = false;
  bool have_clients = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on, so the loop skips the value, even one that starts with "--". The reference a was
    // bound earlier and still names the option in messages.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--control") {
      o.control = true;
    } else if (a == "--oauth-client") {
      auto v = value();
      if (!v) return std::unexpected(a + " needs CLIENT_ID=REDIRECT_URI");
      // Splits at the first '=', so the address may contain more of them: "app=x:cb?k=1" gives
      // "app" and "x:cb?k=1".
      const auto eq = v->find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v->size()) {
        return std::unexpected("invalid --oauth-client (CLIENT_ID=REDIRECT_URI): " + *v);
      }
      // Clients given on the command line replace the default one.
      if (!have_clients) o.clients.clear();
      have_clients = true;
      // Repeating a client id adds another address to its list.
      o.clients[v->substr(0, eq)].push_back(v->substr(eq + 1));
    } else if (a == "--port" || a == "--data" || a == "--tick-ms" || a == "--seed") {
      auto v = value();
      if (!v) return std::unexpected(a + " needs a value");
      if (a == "--port") {
        unsigned int p = 0;
        // The range test comes before the cast, so 70000 is refused and not cut to 4464.
        if (!parse_number(*v, p) || p > 65535) return std::unexpected("invalid --port: " + *v);
        o.port = static_cast<unsigned short>(p);
        have_port = true;
      } else if (a == "--data") {
        if (v->empty()) return std::unexpected("--data needs a folder");
        o.data_dir = *v;
      } else if (a == "--tick-ms") {
        if (!parse_number(*v, o.tick_ms) || o.tick_ms < 1 || o.tick_ms > 60000) {
          return std::unexpected("invalid --tick-ms (1 to 60000): " + *v);
        }
      } else {
        if (!parse_number(*v, o.seed)) return std::unexpected("invalid --seed: " + *v);
        o.seeded = true;
      }
    } else {
      return std::unexpected("unknown argument: " + a);
    }
  }
  // Checked after the loop, so --port may stand anywhere.
  if (!have_port) return std::unexpected("--port is required");
  return o;
}

}  // namespace brokersim
