/*
 * Feeds good and bad JSON bodies, e-mail addresses, market codes and query strings to the parsing
 * helpers and checks what comes back. parse_json_object carries a refusal in its result, while the
 * Fields getters throw ApiFailure, which refusal() turns into a message the tests can compare. The
 * tests call the functions directly and share no state.
 */
#include "fields.hpp"

#include <gtest/gtest.h>

#include "varnel/common/query.hpp"

namespace varnel {
namespace {

using nlohmann::json;

// Runs a getter and returns the refusal's message, or "" when it passed.
template <class F>
std::string refusal(F&& f) {
  // Another exception type is not caught here and fails the test. A getter that wrongly passes
  // gives "", which matches none of the expected messages.
  try {
    f();
  } catch (const ApiFailure& e) {
    EXPECT_EQ(e.error.status, 400);
    return e.error.message;
  }
  return "";
}

TEST(ParseJsonObject, AcceptsOnlyAnObject) {
  EXPECT_TRUE(parse_json_object(R"({"a":1})"));
  // The last text is valid JSON but not an object, and it gets the same code as text that cannot
  // be parsed.
  for (const char* bad : {"", "[1]", "\"text\"", "{\"a\":", "null"}) {
    auto r = parse_json_object(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().code, "invalid_json");
  }
}

TEST(Fields, ReadsWellTypedMembers) {
  const json body = {{"email", "  A@b.c "}, {"n", 3},         {"f", 2.0},        {"x", 1.5},
                     {"b", true},           {"list", {1, 2}}, {"none", nullptr}, {"pw", " keep "}};
  Fields f(body);
  // text() trims the ends, raw_text() keeps them, so a password's spaces survive.
  EXPECT_EQ(f.text("email"), "A@b.c");
  EXPECT_EQ(f.raw_text("pw"), " keep ");
  EXPECT_EQ(f.integer("n"), 3);
  EXPECT_EQ(f.integer("f"), 2);  // 2.0 is a whole number
  EXPECT_DOUBLE_EQ(f.number("x"), 1.5);
  EXPECT_TRUE(f.boolean("b"));
  EXPECT_EQ(f.array("list", 5).size(), 2u);
  // For the opt_ getters a null member and an absent one both read as no value.
  EXPECT_FALSE(f.opt_text("none"));
  EXPECT_FALSE(f.opt_integer("missing"));
  EXPECT_FALSE(f.opt_number("none"));
}

TEST(Fields, RefusesMissingAndWrongTypesNamingTheField) {
  const json body = {{"s", 5},
                     {"blank", "   "},
                     {"n", "5"},
                     {"frac", 1.5},
                     {"b", "true"},
                     {"list", {1, 2, 3}},
                     {"long", std::string(11, 'x')},
                     {"obj", 1},
                     {"side", "left"}};
  Fields f(body);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  // The calls are stored as lambdas so that the throw happens inside refusal(). Blank text is
  // trimmed to nothing and so counts as missing; "5" and "true" are not converted. The limits are
  // passed by one: 11 characters against 10, three entries against two.
  const Case cases[] = {
      {"missing text", [&] { (void)f.text("absent"); }, "absent is required"},
      {"number as text", [&] { (void)f.text("s"); }, "s must be text"},
      {"blank text", [&] { (void)f.text("blank"); }, "blank is required"},
      {"too long", [&] { (void)f.text("long", 10); }, "long is too long"},
      {"text as integer", [&] { (void)f.integer("n"); }, "n must be a whole number"},
      {"fraction as integer", [&] { (void)f.integer("frac"); }, "frac must be a whole number"},
      {"text as number", [&] { (void)f.number("n"); }, "n must be a number"},
      {"text as boolean", [&] { (void)f.boolean("b"); }, "b must be true or false"},
      {"list too long", [&] { (void)f.array("list", 2); }, "list has too many entries"},
      {"not an object", [&] { (void)f.opt_object("obj"); }, "obj must be an object"},
      {"not a choice", [&] { (void)f.choice("side", {"up", "down"}); }, "side must be one of up, down"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.call), c.message) << c.what;
}

TEST(Helpers, EmailMarketAndQueryParsing) {
  EXPECT_TRUE(is_valid_email("someone@example.com"));
  for (const char* bad : {"", "no-at", "@x.y", "a@", "a@b@c", "a b@c.d", "a@.c"})
    EXPECT_FALSE(is_valid_email(bad)) << bad;
  EXPECT_TRUE(is_market_code("CRASH300N"));
  EXPECT_FALSE(is_market_code("crash300n"));
  // The first "a" wins, "+" becomes a space, %21 becomes "!", and the broken escape %zz stays as
  // written.
  auto q = common::parse_query("a=1&b=x+y%21&a=2&flag&bad=%zz");
  EXPECT_EQ(q["a"], "1");
  EXPECT_EQ(q["b"], "x y!");
  EXPECT_EQ(q["flag"], "");
  EXPECT_EQ(q["bad"], "%zz");
  // 0xC3 opens a two-byte sequence, so alone it is cut short; followed by 0xA9 it is one
  // character.
  EXPECT_FALSE(valid_utf8("\xC3"));
  EXPECT_TRUE(valid_utf8("caf\xC3\xA9"));
}

}  // namespace
}  // namespace varnel
