/*
 * Covers the password rules, the generator that has to satisfy them, and a hash-and-verify round
 * trip. The tests that generate or hash initialise libsodium first.
 */
#include "password.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace varnel {
namespace {

TEST(PasswordRules, ListsEveryRuleThatDoesNotHold) {
  struct Case {
    const char* password;
    std::vector<std::string> broken;
  };
  // Vectors compare element by element, so the order of the messages counts as well as their
  // presence.
  const Case cases[] = {
      {"Str0ng#pass", {}},
      {"Sh0rt#", {"At least 8 characters"}},
      {"UPPER0#CASE", {"A lowercase letter"}},
      {"lower0#case", {"An uppercase letter"}},
      {"NoDigits#here", {"A number"}},
      {"NoSpecial0here", {"A special character"}},
      {"Spaces 0 Count", {}},  // a blank is a character other than letters and digits
      {"",
       {"At least 8 characters", "A lowercase letter", "An uppercase letter", "A number",
        "A special character"}},
  };
  for (const auto& c : cases) EXPECT_EQ(broken_password_rules(c.password), c.broken) << c.password;
}

TEST(PasswordRules, GeneratedPasswordsMeetEveryRule) {
  // sodium_init returns 1 when the library is already initialised, so a repeat call in the same
  // process passes too.
  ASSERT_GE(sodium_init(), 0);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(broken_password_rules(generate_password()).empty());
}

TEST(PasswordHash, VerifiesOnlyTheHashedPassword) {
  ASSERT_GE(sodium_init(), 0);
  set_hash_cost(HashCost::minimal);
  auto hash = hash_password("Str0ng#pass");
  ASSERT_TRUE(hash);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(verify_password(*hash, "Str0ng#pass"));
  EXPECT_FALSE(verify_password(*hash, "Str0ng#pasS"));
  EXPECT_FALSE(verify_password("not a hash", "Str0ng#pass"));
}

}  // namespace
}  // namespace varnel
