/*
 * Parses an address and prints it back, so different spellings of it give one key.
 */
#include "address_key.hpp"

#include <boost/asio/ip/address.hpp>

namespace varnel {

std::string address_key(std::string_view address) {
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  auto a = ip::make_address(std::string(address), ec);
  if (ec) return std::string(address);
  if (a.is_v4()) return a.to_string();
  auto v6 = a.to_v6();
  // Must come before the masking: mapped addresses start with eight zero bytes, so all would share
  // ::/64.
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).to_string();
  auto bytes = v6.to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace varnel
