/*
 * Checks address_key over a table of spellings: an IPv4 address is its own key, while IPv6
 * addresses share one per /64.
 */
#include "address_key.hpp"

#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(AddressKey, IPv4StandsForItselfAndIPv6ForItsSlash64) {
  struct Case {
    const char* address;
    const char* key;
  };
  // Text that is no address, the empty string included, comes back unchanged.
  const Case cases[] = {
      {"198.51.100.7", "198.51.100.7"},
      {"::ffff:198.51.100.7", "198.51.100.7"},  // IPv4 mapped into IPv6
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2:0:0:0:9", "2001:db8:1:2::/64"},  // written another way
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(address_key(c.address), c.key) << c.address;
}

}  // namespace
}  // namespace varnel
