// Responses that are not JSON: uploaded review photos and the broker login relay page.
#include <fstream>
#include <regex>
#include <sstream>

#include "app.hpp"
#include "endpoints.hpp"

namespace varnel {

namespace {

HttpResponse review_image(Context& ctx) {
  // Only names the server generated; nothing else on disk can be reached.
  static const std::regex k_name("^[0-9a-f]{32}\\.(png|jpg|webp)$");
  const std::string& name = ctx.params().at(0);
  std::smatch m;
  if (!std::regex_match(name, m, k_name)) fail(404, "not_found", "No such image");
  // Photos of rejected reviews (and files no review holds) are not served. Pending ones are: the
  // operator console shows them through a plain image address, and their random names are only
  // handed to the author and the operators.
  auto review = ctx.db().query(
      "SELECT status FROM reviews WHERE image_path = ? AND status != 'rejected' LIMIT 1", name);
  if (!review.next()) fail(404, "not_found", "No such image");
  const bool approved = review.text(0) == "approved";
  review.run();
  std::ifstream in(ctx.app().uploads_dir() + "/" + name, std::ios::binary);
  if (!in) fail(404, "not_found", "No such image");
  std::ostringstream data;
  data << in.rdbuf();
  HttpResponse r;
  const std::string ext = m[1];
  r.content_type = ext == "png" ? "image/png" : ext == "jpg" ? "image/jpeg" : "image/webp";
  r.body = data.str();
  // Only public photos may be kept by caches; a pending one may still be rejected.
  r.headers.emplace_back("Cache-Control", approved ? "public, max-age=86400" : "private, no-store");
  r.headers.emplace_back("Content-Security-Policy", "default-src 'none'");
  return r;
}

}  // namespace

// The query exactly as received, with every byte that is not plain URL text percent-encoded, so
// it can only ever be the query of the deep link.
std::string safe_query(std::string_view raw) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~%&=+,;:@/?!$*()").find(ch) != std::string_view::npos;
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(k_hex[c >> 4]);
      out.push_back(k_hex[c & 15]);
    }
  }
  return out;
}

HttpResponse deriv_callback(Context& ctx) {
  const std::string query = safe_query(ctx.req().query_string);
  const std::string target = "varnel://deriv-callback" + (query.empty() ? std::string() : "?" + query);
  // JSON string escaping plus "<" and ">" so the value cannot close the script element.
  std::string js = nlohmann::json(target).dump();
  std::string escaped_js;
  for (char ch : js) {
    if (ch == '<') escaped_js += "\\u003c";
    else if (ch == '>') escaped_js += "\\u003e";
    else escaped_js.push_back(ch);
  }
  std::string html_attr;
  for (char ch : target) {
    if (ch == '&') html_attr += "&amp;";
    else if (ch == '"') html_attr += "&quot;";
    else if (ch == '<') html_attr += "&lt;";
    else if (ch == '>') html_attr += "&gt;";
    else html_attr.push_back(ch);
  }
  HttpResponse r;
  r.content_type = "text/html; charset=utf-8";
  r.body =
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
      "<title>Returning to Varnel</title></head>\n<body style=\"font-family:sans-serif;text-align:center;"
      "padding-top:15vh\"><h1>Returning to Varnel…</h1><p>If Varnel does not open, "
      "<a id=\"open\" href=\"" +
      html_attr +
      "\">open Varnel</a>.</p>\n"
      "<script>window.location.replace(" +
      escaped_js + ");</script></body></html>\n";
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'");
  return r;
}

void register_page_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/uploads/reviews/*", Access::open, review_image);
  r.add("GET", "/api/uploads/reviews/*", Access::open, review_image);
  r.add("GET", "/deriv-callback", Access::open, deriv_callback);
}

}  // namespace varnel
