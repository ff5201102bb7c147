/*
 * Turns the text of an IP address into a country. The text is parsed, the address is sorted by
 * family, non-public ranges are dropped, and the numeric id found in that family's database
 * becomes a code and a name. The constructor opens both databases, lookups only read them and the
 * destructor frees them; either handle may be null, so it is tested before use. A separate
 * function picks the caller's address out of a request, in a form the lookup can parse.
 */
#include "country_lookup.hpp"

#include <GeoIP.h>

#include <array>
#include <boost/asio/ip/address.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "http_types.hpp"

namespace varnel {

namespace {

namespace ip = boost::asio::ip;

// Null when the file is absent or libGeoIP cannot open it. The caller owns the handle and frees it
// with GeoIP_delete.
GeoIP* open_database(const std::string& path) {
  if (!std::filesystem::exists(path)) return nullptr;
  // Held in memory: lookups then never touch the file and need no lock.
  return GeoIP_open(path.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
}

bool public_v4(const ip::address_v4& a) {
  const auto b = a.to_bytes();
  if (b[0] == 0 || b[0] == 10 || b[0] == 127 || b[0] >= 224)
    return false;                                        // this network, private, loopback, multicast
  // The mask keeps the top two bits: 64 to 127 all give 64, while 128 gives 128 and stays public.
  if (b[0] == 100 && (b[1] & 0xC0) == 64) return false;  // shared address space 100.64/10
  if (b[0] == 169 && b[1] == 254) return false;          // link-local
  // 16 to 31 all give 16 under the mask; 32 gives 32 and passes.
  if (b[0] == 172 && (b[1] & 0xF0) == 16) return false;  // 172.16/12
  if (b[0] == 192 && b[1] == 168) return false;
  return true;
}

bool public_v6(const ip::address_v6& a) {
  if (a.is_loopback() || a.is_unspecified() || a.is_link_local() || a.is_multicast() || a.is_site_local())
    return false;
  const auto b = a.to_bytes();
  // Dropping the lowest bit makes 0xFC and 0xFD compare equal.
  return (b[0] & 0xFE) != 0xFC;  // unique local fc00::/7
}

// Codes the database uses for things that are not countries.
bool is_country_code(const char* code) {
  if (!code || std::strlen(code) != 2) return false;
  for (const char* other : {"--", "A1", "A2", "O1", "AP", "EU"})
    if (std::strcmp(code, other) == 0) return false;
  return true;
}

std::optional<Country> country_of(int id) {
  // The id indexes the library's name table directly below, so its range is checked first; 0 is
  // the library's answer for "not found".
  if (id <= 0 || id >= 256) return std::nullopt;
  const char* code = GeoIP_code_by_id(id);
  const char* name = GeoIP_utf8_country_name[id];
  if (!is_country_code(code) || !name) return std::nullopt;
  return Country{code, name};
}

// Text of one forwarded entry without a port ("1.2.3.4:5678", "[2001:db8::1]:443").
std::string_view strip_port(std::string_view entry) {
  if (entry.starts_with('[')) {
    const auto close = entry.find(']');
    // Without a closing bracket the entry stays as it is and later fails to parse as an address.
    return close == std::string_view::npos ? entry : entry.substr(1, close - 1);
  }
  const auto colon = entry.find(':');
  // Two or more colons mean a bare IPv6 address, which must stay whole.
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos)
    return entry.substr(0, colon);  // one colon: IPv4 with a port
  return entry;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

CountryLookup::CountryLookup(const std::string& dir)
    : m_v4(open_database(dir + "/GeoIP.dat")), m_v6(open_database(dir + "/GeoIPv6.dat")) {
  if (!m_v4)
    std::fprintf(stderr, "varnel-server: no country database at %s/GeoIP.dat; countries stay unknown\n",
                 dir.c_str());
}

CountryLookup::~CountryLookup() {
  if (m_v4) GeoIP_delete(m_v4);
  if (m_v6) GeoIP_delete(m_v6);
}

std::optional<Country> CountryLookup::lookup(std::string_view address) const {
  boost::system::error_code ec;
  auto a = ip::make_address(std::string(address), ec);
  if (ec) return std::nullopt;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = ip::make_address_v4(ip::v4_mapped, a.to_v6());
  GeoIPLookup gl{};
  if (a.is_v4()) {
    if (!m_v4 || !public_v4(a.to_v4())) return std::nullopt;
    return country_of(GeoIP_id_by_ipnum_gl(m_v4, a.to_v4().to_uint(), &gl));
  }
  if (!m_v6 || !public_v6(a.to_v6())) return std::nullopt;
  const auto bytes = a.to_v6().to_bytes();
  geoipv6_t num{};
  // Both sides hold the 16 bytes in network order, so a plain copy is enough.
  std::memcpy(&num, bytes.data(), bytes.size());
  return country_of(GeoIP_id_by_ipnum_v6_gl(m_v6, num, &gl));
}

std::string caller_address(const HttpRequest& req, bool trust_proxy) {
  if (!trust_proxy || req.forwarded_for.empty()) return req.peer_address;
  std::string_view list = req.forwarded_for;
  const auto comma = list.rfind(',');
  const auto last = trim_blanks(comma == std::string_view::npos ? list : list.substr(comma + 1));
  return std::string(strip_port(last));
}

}  // namespace varnel
