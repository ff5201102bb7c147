// Country of a caller's address from the Debian country databases, and which address counts.
#include "country_lookup.hpp"

#include <gtest/gtest.h>

#include "http_types.hpp"

namespace varnel {
namespace {

// Checks which country an address is given and which address of a request counts as the caller's.
// The lookup tests share one CountryLookup, built on the first call to countries(), and skip
// themselves when the database they need is not installed. The missing-database test builds its
// own on a directory that does not exist. The caller_address test needs no database, as it only
// fills in a request and compares the result.
const CountryLookup& countries() {
  static const CountryLookup lookup;
  return lookup;
}

TEST(CountryLookup, PublicAddressesHaveTheirCountryOthersNone) {
  if (!countries().has_v4()) GTEST_SKIP() << "geoip-database is not installed";
  struct Case {
    const char* address;
    const char* code;  // nullptr: no country
    const char* name;
  };
  // Local, private and reserved ranges have no country, and malformed text gives none either,
  // instead of an error.
  const Case cases[] = {
      {"8.8.8.8", "US", "United States"},
      {"1.1.1.1", "AU", "Australia"},
      {"81.2.69.142", "GB", "United Kingdom"},
      {"193.0.6.139", "NL", "Netherlands"},
      {"133.11.0.1", "JP", "Japan"},
      {"::ffff:8.8.8.8", "US", "United States"},  // IPv4 as an IPv6 socket reports it
      {"127.0.0.1", nullptr, nullptr},
      {"10.1.2.3", nullptr, nullptr},
      {"172.16.5.4", nullptr, nullptr},
      {"192.168.1.10", nullptr, nullptr},
      {"100.64.0.1", nullptr, nullptr},
      {"169.254.1.1", nullptr, nullptr},
      {"0.0.0.0", nullptr, nullptr},
      {"::1", nullptr, nullptr},
      {"fe80::1", nullptr, nullptr},
      {"fd12:3456::1", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"not an address", nullptr, nullptr},
      {"8.8.8.8.8", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto got = countries().lookup(c.address);
    if (!c.code) {
      EXPECT_FALSE(got) << c.address << " gave " << (got ? got->code : "");
      continue;
    }
    // Stops the whole test, because the next lines read through the result.
    ASSERT_TRUE(got) << c.address;
    EXPECT_EQ(got->code, c.code) << c.address;
    EXPECT_EQ(got->name, c.name) << c.address;
  }
}

TEST(CountryLookup, IPv6AddressesWhenTheDatabaseIsThere) {
  if (!countries().has_v6()) GTEST_SKIP() << "GeoIPv6.dat is not installed";
  const std::pair<const char*, const char*> cases[] = {
      {"2001:4860:4860::8888", "US"}, {"2a00:1450:4001::1", "DE"}, {"2001:67c:2e8:22::c100:68b", "CZ"}};
  for (const auto& [address, code] : cases) {
    const auto got = countries().lookup(address);
    ASSERT_TRUE(got) << address;
    EXPECT_EQ(got->code, code) << address;
  }
}

// Construction succeeds without the files; lookups then come back empty.
TEST(CountryLookup, AMissingDatabaseAnswersNothing) {
  const CountryLookup none("/nonexistent");
  EXPECT_FALSE(none.has_v4());
  EXPECT_FALSE(none.lookup("8.8.8.8"));
  EXPECT_FALSE(none.lookup("2001:4860:4860::8888"));
}

TEST(CallerAddress, TheForwardedHeaderCountsOnlyBehindATrustedProxy) {
  struct Case {
    const char* forwarded;
    bool trust;
    const char* want;
  };
  const Case cases[] = {
      {"", false, "10.0.0.7"},
      {"", true, "10.0.0.7"},
      {"8.8.8.8", false, "10.0.0.7"},  // anyone can send the header
      {"8.8.8.8", true, "8.8.8.8"},
      {"1.1.1.1, 8.8.8.8", true, "8.8.8.8"},  // the left-most entry is the client's own claim
      {"1.1.1.1,8.8.8.8", true, "8.8.8.8"},
      {"8.8.8.8:5123", true, "8.8.8.8"},
      {"1.1.1.1, [2001:4860:4860::8888]:443", true, "2001:4860:4860::8888"},
      {"1.1.1.1, 2001:4860:4860::8888 ", true, "2001:4860:4860::8888"},
  };
  for (const auto& c : cases) {
    HttpRequest req;
    req.peer_address = "10.0.0.7";
    req.forwarded_for = c.forwarded;
    EXPECT_EQ(caller_address(req, c.trust), c.want) << "'" << c.forwarded << "' trust " << c.trust;
  }
}

}  // namespace
}  // namespace varnel
