/*
 * Checks the query helpers, the route table and the loopback tests by calling them directly, with
 * no server or shared fixture. The query part goes from raw text to decoded keys and back. The
 * routing part fills one table and runs a list of requests against it, telling an unknown path
 * from a known path with the wrong method.
 */
#include <gtest/gtest.h>

#include "varnel/common/cors.hpp"
#include "varnel/common/query.hpp"
#include "varnel/common/route_table.hpp"

namespace varnel::common {
namespace {

TEST(Query, DecodesPercentAndPlusAndKeepsTheFirstOfARepeatedKey) {
  // The empty piece in "&&" adds no key and the second "a" is dropped, which leaves a, b, flag, c
  // and d: five.
  const auto q = parse_query("a=1&b=x%20y+z&&a=2&flag&c=%zz&d=%4");
  EXPECT_EQ(q.at("a"), "1");
  EXPECT_EQ(q.at("b"), "x y z");
  EXPECT_EQ(q.at("flag"), "");
  EXPECT_EQ(q.at("c"), "%zz");  // not an escape: kept as written
  EXPECT_EQ(q.at("d"), "%4");
  EXPECT_EQ(q.size(), 5u);
}

TEST(Query, EncodingRoundTripsAnyBytes) {
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  const std::string text("a b&c=d/\xff\x00~", 11);
  EXPECT_EQ(url_decode(url_encode(text)), text);
  EXPECT_EQ(url_encode("a b~"), "a%20b~");
  EXPECT_EQ(target_path("/x/y?z=1?2"), "/x/y");
  EXPECT_EQ(target_query("/x/y?z=1?2"), "z=1?2");
  EXPECT_EQ(target_query("/x/y"), "");
}

TEST(RouteTable, MatchesSegmentsMethodsAndWildcards) {
  RouteTable<int> table(/*head_as_get=*/true);
  table.add("GET", "/a/b", 1);
  table.add("POST", "/a/*/c", 2);
  table.add("*", "/a/*/c", 3);
  table.add("POST", "/a/b", 4);

  struct Case {
    std::string_view method, path;
    int entry;  // 0: none
    bool path_known;
  };
  // PUT on /a/b finds no entry, yet the path is known because GET and POST are registered there.
  // POST on /a/x/c takes its own entry 2, while GET falls back to the any-method entry 3. Empty
  // segments are ignored, so //a/b/ equals /a/b.
  const Case cases[] = {
      {"GET", "/a/b", 1, true},      {"HEAD", "/a/b", 1, true},   {"POST", "//a/b/", 4, true},
      {"PUT", "/a/b", 0, true},      {"POST", "/a/x/c", 2, true}, {"GET", "/a/x/c", 3, true},
      {"GET", "/a/b/c/d", 0, false}, {"GET", "/", 0, false},
  };
  for (const auto& c : cases) {
    const auto m = table.match(c.method, c.path);
    EXPECT_EQ(m.entry ? *m.entry : 0, c.entry) << c.method << " " << c.path;
    EXPECT_EQ(m.path_known, c.path_known) << c.method << " " << c.path;
  }
  // The path is split before decoding, so an escaped slash stays inside its segment.
  EXPECT_EQ(table.match("POST", "/a/x%2Fy/c").params, std::vector<std::string>{"x/y"});
  EXPECT_EQ(RouteTable<int>(false).match("HEAD", "/a/b").entry, nullptr);
  ASSERT_NE(table.find_registered("POST", "/a/*/c"), nullptr);
  // The lookup compares the pattern as registered; match() would find entry 3 for this same path.
  EXPECT_EQ(table.find_registered("GET", "/a/x/c"), nullptr);
}

TEST(Cors, LoopbackOriginsAreThoseOfThisMachineOnly) {
  for (const std::string_view yes : {"http://127.0.0.1:8790", "https://localhost", "http://[::1]:1420",
                                     "http://127.1.2.3", "varnel-app://app"})
    EXPECT_TRUE(is_loopback_origin(yes)) << yes;
  // The host must match as a whole, not as a prefix, and a colon must be followed by digits only.
  for (const std::string_view no :
       {"http://127.0.0.1.evil.com", "http://localhost.evil.com", "http://10.0.0.1", "ftp://127.0.0.1",
        "http://127.0.0.1:", "http://127.0.0.1:80x", "null", ""})
    EXPECT_FALSE(is_loopback_origin(no)) << no;
  EXPECT_TRUE(is_loopback(boost::asio::ip::make_address("::ffff:127.0.0.1")));
  EXPECT_FALSE(is_loopback(boost::asio::ip::make_address("::ffff:10.0.0.1")));
}

}  // namespace
}  // namespace varnel::common
