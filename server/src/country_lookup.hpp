#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct GeoIPTag;

namespace varnel {

struct HttpRequest;

struct Country {
  std::string code;  // ISO 3166 two-letter code
  std::string name;  // English name, UTF-8
};

// Country of an IP address from the Debian country databases (GeoIP.dat and GeoIPv6.dat, read
// through libGeoIP into memory once). Lookups are read-only and safe from every thread.
class CountryLookup {
 public:
  // A missing database leaves its address family without answers; the server still starts.
  explicit CountryLookup(const std::string& dir = "/usr/share/GeoIP");
  ~CountryLookup();
  CountryLookup(const CountryLookup&) = delete;
  CountryLookup& operator=(const CountryLookup&) = delete;

  [[nodiscard]] bool has_v4() const { return m_v4 != nullptr; }
  [[nodiscard]] bool has_v6() const { return m_v6 != nullptr; }

  // None for text that is no address, loopback, private and other non-public ranges, and
  // addresses the database does not place in a country (including its proxy and region codes).
  [[nodiscard]] std::optional<Country> lookup(std::string_view address) const;

 private:
  GeoIPTag* m_v4 = nullptr;
  GeoIPTag* m_v6 = nullptr;
};

// The address a request comes from: the TCP peer, or, behind a trusted proxy, the right-most
// X-Forwarded-For entry (the one the proxy added; entries to its left are the client's own words).
[[nodiscard]] std::string caller_address(const HttpRequest& req, bool trust_proxy);

}  // namespace varnel
