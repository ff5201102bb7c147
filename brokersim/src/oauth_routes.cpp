// OAuth 2.0 authorisation page and token endpoint (authorisation code with PKCE S256, refresh).
#include <algorithm>
#include <expected>

#include "broker.hpp"
#include "routes.hpp"

namespace brokersim {

using nlohmann::json;

namespace {

// Raw values of one authorization request, from the query or the posted form. They are unchecked
// until check_auth_request has run.
struct AuthRequest {
  std::string response_type, client_id, redirect_uri, scope, state, challenge, method;
};

// A missing parameter and an empty one both come out as an empty string. The initialisers follow
// the member order of AuthRequest; as the members are all strings, a swapped pair would still
// compile.
AuthRequest read_auth_request(const std::map<std::string, std::string>& f) {
  auto get = [&](const char* k) {
    auto it = f.find(k);
    return it == f.end() ? std::string() : it->second;
  };
  return {get("response_type"), get("client_id"),      get("redirect_uri"),         get("scope"),
          get("state"),         get("code_challenge"), get("code_challenge_method")};
}

// Needs a scheme that starts with a letter and something after the colon: "app:cb" passes, ":cb"
// and "app:" do not. A '#' is refused because with_query appends at the end, and parameters placed
// inside a fragment are not sent to the server.
bool absolute_uri(const std::string& uri) {
  const auto colon = uri.find(':');
  if (colon == std::string::npos || colon == 0 || uri.find('#') != std::string::npos) return false;
  if (!std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = uri[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return uri.size() > colon + 1;
}

// A digest of 32 bytes is 256 bits, and at 6 bits a character that takes 43 characters without
// padding. A padded value of 44 is refused.
bool valid_challenge(const std::string& c) {
  if (c.size() != 43) return false;  // Base64url of a SHA-256 digest
  return std::all_of(c.begin(), c.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_';
  });
}

std::string with_query(const std::string& uri,
                       const std::vector<std::pair<std::string, std::string>>& params) {
  // A registered address may carry a query of its own: "/cb?x=1" with code=abc becomes
  // "/cb?x=1&code=abc", while "/cb" becomes "/cb?code=abc".
  std::string out = uri + (uri.find('?') == std::string::npos ? "?" : "&");
  bool first = true;
  for (const auto& [k, v] : params) {
    if (!first) out += "&";
    out += common::url_encode(k) + "=" + common::url_encode(v);
    first = false;
  }
  return out;
}

// Call this only once the redirect_uri is known to be registered, since the result sends the
// browser there. The state goes back unchanged so the client can match the answer to its request,
// and is left out when it was empty.
std::string error_redirect(const AuthRequest& a, const std::string& error, const std::string& description) {
  std::vector<std::pair<std::string, std::string>> p = {{"error", error}, {"error_description", description}};
  if (!a.state.empty()) p.emplace_back("state", a.state);
  return with_query(a.redirect_uri, p);
}

// Answers 302, which browsers follow with a GET even after the form's POST, so the form fields are
// not posted on to the client.
Response redirect(const Request& req, const std::string& location) {
  auto res = make_response(req, http::status::found, "text/plain", "");
  res.set(http::field::location, location);
  return res;
}

// Ties a form token to the exact request the page displayed. It is computed once when the page is
// built and again from the posted hidden fields, so a changed field makes take_form_token fail.
// response_type and method are left out because check_auth_request lets one value of each through
// to approval. The scope goes in as received, without the "trade" default used for display.
std::string binding_of(const AuthRequest& a) {
  return a.client_id + "\n" + a.redirect_uri + "\n" + a.challenge + "\n" + a.state + "\n" + a.scope;
}

// The body is inserted as it stands, so callers must pass request and account text through
// html_escape first.
Response html_page(const Request& req, http::status status, const std::string& body) {
  auto res = make_response(
      req, status, "text/html; charset=utf-8",
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Broker sign-in</title>"
      "<style>body{font-family:sans-serif;max-width:28rem;margin:3rem auto;padding:0 1rem}"
      "button{margin-right:.5rem;padding:.4rem 1.2rem}select{padding:.3rem}</style></head><body>" +
          body + "</body></html>");
  res.set(http::field::x_frame_options, "DENY");
  // Blocks scripts and outside resources; inline style is allowed for the style block above.
  // Together with X-Frame-Options it keeps other sites from showing the approval buttons inside a
  // frame.
  res.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
  return res;
}

// Compares the whole string, with no prefix match or normalising: a trailing slash or another port
// makes it a different address.
bool registered(const Broker& b, const std::string& client_id, const std::string& redirect_uri) {
  auto it = b.opts().clients.find(client_id);
  if (it == b.opts().clients.end()) return false;
  return std::find(it->second.begin(), it->second.end(), redirect_uri) != it->second.end();
}

// Checks that hold before anything is shown. Until the client and its redirect address are known
// to belong together, problems get a page, never a redirect: otherwise the endpoint would bounce a
// browser, with an error or a code, to any address a link names.
std::optional<Response> check_auth_request(const Broker& b, const Request& req, const AuthRequest& a,
                                           bool& redirect_error, std::string& location) {
  // There are three outcomes. A returned page must be sent as it is; nullopt with redirect_error
  // set means send the browser to location; nullopt with it clear means the request may go on to
  // approval.
  if (a.client_id.empty() || !absolute_uri(a.redirect_uri)) {
    return html_page(req, http::status::bad_request,
                     "<h1>Invalid request</h1><p>client_id and an absolute redirect_uri are required.</p>");
  }
  // registered would also answer false for an unknown client; the separate test gives that case
  // its own message.
  if (!b.opts().clients.contains(a.client_id)) {
    return html_page(req, http::status::bad_request,
                     "<h1>Unknown application</h1><p>No application is registered with this client_id.</p>");
  }
  if (!registered(b, a.client_id, a.redirect_uri)) {
    return html_page(req, http::status::bad_request,
                     "<h1>Invalid redirect address</h1><p>The redirect_uri is not registered for this "
                     "application.</p>");
  }
  // From here the address is known to belong to the client, so errors may travel to it. The flag
  // is set first and cleared in the one branch that finds nothing wrong.
  redirect_error = true;
  if (a.response_type != "code") {
    location = error_redirect(a, "unsupported_response_type", "Only response_type=code is supported");
  } else if (a.method != "S256" || !valid_challenge(a.challenge)) {
    location = error_redirect(a, "invalid_request",
                              "A PKCE code_challenge with code_challenge_method=S256 is required");
  } else {
    redirect_error = false;
  }
  return std::nullopt;
}

// The page carries the whole request in hidden fields, because the server keeps nothing of it but
// the form token and its binding. The POST handler rebuilds the AuthRequest from those fields.
Response show_approval_page(Broker& b, const Request& req, const AuthRequest& a) {
  std::string options;
  for (const auto& u : b.accounts().users()) {
    options += "<option value=\"" + html_escape(u.login) + "\">" + html_escape(u.name) + " (" +
               html_escape(u.login) + ")</option>";
  }
  auto hidden = [](const char* name, const std::string& value) {
    return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + html_escape(value) + "\">";
  };
  // Each display gets its own token, so two tabs open on the same request can be answered
  // independently.
  const std::string token = b.oauth().issue_form_token(binding_of(a), b.now());
  const std::string body =
      "<h1>Sign in to the broker</h1><p>The application <strong>" + html_escape(a.client_id) +
      "</strong> asks for access to your trading accounts (scope: " +
      html_escape(a.scope.empty() ? "trade" : a.scope) +
      ").</p><form method=\"post\" action=\"/oauth2/auth\">" + hidden("response_type", a.response_type) +
      hidden("client_id", a.client_id) + hidden("redirect_uri", a.redirect_uri) + hidden("scope", a.scope) +
      hidden("state", a.state) + hidden("code_challenge", a.challenge) +
      hidden("code_challenge_method", a.method) + hidden("form_token", token) +
      "<p><label for=\"login\">Test login</label> <select id=\"login\" name=\"login\">" + options +
      "</select></p><p><button type=\"submit\" name=\"decision\" value=\"approve\">Approve</button>"
      "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button></p></form>";
  return html_page(req, http::status::ok, body);
}

// The user's decision: a redirect with a code, or with access_denied.
std::expected<std::string, std::string> decide(Broker& b, const AuthRequest& a, const std::string& decision,
                                               const std::string& login) {
  // Denial comes before the login check, so it works without a valid login. It is a normal result
  // with a location; the unexpected strings below are for a page shown to the user.
  if (decision == "deny") return error_redirect(a, "access_denied", "The user denied access");
  if (decision != "approve") return std::unexpected("decision must be approve or deny");
  if (!b.accounts().find_user(login)) return std::unexpected("unknown test login");
  // Stores the redirect_uri and challenge with the code, since exchange_code compares both with
  // what the client sends later.
  const std::string code = b.oauth().issue_code(a.client_id, a.redirect_uri, a.challenge, login, b.now());
  std::vector<std::pair<std::string, std::string>> p = {{"code", code}};
  if (!a.state.empty()) p.emplace_back("state", a.state);
  b.mark_dirty();
  return with_query(a.redirect_uri, p);
}

// An unknown client gets 401 and other errors get 400.
Response token_error(const Request& req, const OAuthError& e) {
  auto status = e.error == "invalid_client" ? http::status::unauthorized : http::status::bad_request;
  return oauth_error(req, status, e.error, e.description);
}

Response token_endpoint(Broker& b, const Request& req) {
  if (req.method() != http::verb::post) return token_error(req, {"invalid_request", "Use POST"});
  const auto form = common::parse_query(req.body());
  auto get = [&](const char* k) {
    auto it = form.find(k);
    return it == form.end() ? std::string() : it->second;
  };
  const std::string grant = get("grant_type");
  // Runs only for a known grant type with a client_id present. Otherwise a missing client_id is
  // reported as invalid_request by the store, and an unknown grant as unsupported_grant_type
  // below, not as invalid_client.
  if ((grant == "authorization_code" || grant == "refresh_token") && !get("client_id").empty() &&
      !b.opts().clients.contains(get("client_id"))) {
    return token_error(req, {"invalid_client", "Unknown client"});
  }
  // Starts as an empty TokenSet that counts as success, so a branch added below must either assign
  // r or return.
  std::expected<TokenSet, OAuthError> r;
  if (grant == "authorization_code") {
    r = b.oauth().exchange_code(get("code"), get("client_id"), get("redirect_uri"), get("code_verifier"),
                                b.now());
  } else if (grant == "refresh_token") {
    r = b.oauth().refresh(get("refresh_token"), get("client_id"), b.now());
  } else {
    return token_error(req,
                       {"unsupported_grant_type", "grant_type must be authorization_code or refresh_token"});
  }
  if (!r) return token_error(req, r.error());
  b.mark_dirty();
  return json_response(req, http::status::ok,
                       {{"access_token", r->access_token},
                        {"refresh_token", r->refresh_token},
                        {"token_type", "Bearer"},
                        {"expires_in", r->expires_in},
                        {"scope", "trade"}});
}

// Reads the request from the query string and follows the three outcomes of check_auth_request.
// The order matters: location is filled in only when redirect_error is set.
Response show_page_or_redirect(Broker& b, const Request& req) {
  const AuthRequest a = read_auth_request(common::parse_query(common::target_query(req.target())));
  bool redirect_error = false;
  std::string location;
  if (auto page = check_auth_request(b, req, a, redirect_error, location)) return *page;
  if (redirect_error) return redirect(req, location);
  return show_approval_page(b, req, a);
}

// The approval form's answer, or (`test_post`) the non-interactive approval for automated tests.
Response take_decision(Broker& b, const Request& req, bool test_post) {
  // The request is read from the form and checked again in full, because hidden fields come back
  // from the browser and may differ from what the page held.
  const auto form = common::parse_query(req.body());
  const AuthRequest a = read_auth_request(form);
  auto get = [&](const char* k) {
    auto it = form.find(k);
    return it == form.end() ? std::string() : it->second;
  };
  bool redirect_error = false;
  std::string location;
  if (auto page = check_auth_request(b, req, a, redirect_error, location)) return *page;
  // The token is taken before the decision is looked at, so sending the form twice, or with an
  // invalid decision, means starting again. The test route has no page and therefore no token to
  // present.
  if (!test_post && !b.oauth().take_form_token(get("form_token"), binding_of(a), b.now())) {
    return html_page(
        req, http::status::bad_request,
        "<h1>This sign-in page has expired</h1><p>Start the sign-in again from the application.</p>");
  }
  if (!redirect_error) {
    std::string login = get("login");
    // Needs at least one account, as front() on an empty list is undefined.
    if (login.empty() && test_post) login = b.accounts().users().front().login;
    // An absent decision means approve on the test route alone; from the form it stays empty and
    // decide rejects it.
    const std::string decision = get("decision").empty() && test_post ? "approve" : get("decision");
    auto d = decide(b, a, decision, login);
    if (!d)
      return html_page(req, http::status::bad_request,
                       "<h1>Invalid request</h1><p>" + html_escape(d.error()) + "</p>");
    location = *d;
  }
  // Tests get the target as JSON, so they can read the code or error from it without following a
  // redirect.
  if (test_post) return json_response(req, http::status::ok, {{"redirect_to", location}});
  return redirect(req, location);
}

Response method_not_allowed(Broker&, const Request& req, const std::vector<std::string>&) {
  return make_response(req, http::status::method_not_allowed, "text/plain", "method not allowed\n");
}

}  // namespace

void add_oauth_routes(Routes& routes) {
  // Takes every method because token_endpoint answers a non-POST itself, with an OAuth error in
  // place of the plain 405.
  routes.add("*", "/oauth2/token",
             [](Broker& b, const Request& req, const auto&) { return token_endpoint(b, req); });
  routes.add("GET", "/oauth2/auth",
             [](Broker& b, const Request& req, const auto&) { return show_page_or_redirect(b, req); });
  routes.add("POST", "/oauth2/auth",
             [](Broker& b, const Request& req, const auto&) { return take_decision(b, req, false); });
  routes.add("*", "/oauth2/auth", method_not_allowed);
  // Only offered with the control API on.
  routes.add("POST", "/oauth2/auth/approve",
             [](Broker& b, const Request& req, const std::vector<std::string>& p) {
               // The option is read on each request. With control off, a POST gets the same 405 as
               // the other methods on this path.
               return b.opts().control ? take_decision(b, req, true) : method_not_allowed(b, req, p);
             });
  routes.add("*", "/oauth2/auth/approve", method_not_allowed);
}

}  // namespace brokersim
