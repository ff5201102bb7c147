#include <gtest/gtest.h>

#include <cstdlib>

#include "db.hpp"

namespace varnel {
namespace {

TEST(PostgresAddress, ARemoteHostIsVerifiedAndALocalOneIsLeftAsGiven) {
  ::unsetenv("PGHOST");
  struct Case {
    const char* address;
    const char* sslmode;  // what the connection is opened with; "" for the address as given
  };
  const Case cases[] = {
      {"postgresql://varnel@db.internal/varnel", "verify-full"},
      {"postgresql://varnel@203.0.113.5:5433/varnel", "verify-full"},
      {"postgresql://varnel@db.internal/varnel?sslmode=verify-full", "verify-full"},
      {"postgresql://varnel@127.0.0.1,db.internal/varnel", "verify-full"},  // one of several hosts
      {"host=db.internal dbname=varnel", "verify-full"},
      {"postgresql://varnel@127.0.0.1/varnel", ""},
      {"postgresql://varnel@localhost:5433/varnel", ""},
      {"postgresql://varnel@[::1]/varnel", ""},
      {"postgresql://varnel@%2Fvar%2Frun%2Fpostgresql/varnel", ""},
      {"postgresql:///varnel", ""},  // the default local socket
      {"postgresql://varnel@127.0.0.1/varnel?sslmode=disable", ""},
      {"postgresql://varnel@db.internal/varnel?hostaddr=127.0.0.1", ""},  // connects to this machine
  };
  for (const auto& c : cases) {
    const auto mode = postgres_sslmode(c.address);
    ASSERT_TRUE(mode) << c.address << ": " << mode.error();
    EXPECT_EQ(mode->value_or(""), c.sslmode) << c.address;
  }
}

TEST(PostgresAddress, WeakerModesForARemoteHostAndUnreadableAddressesAreRefused) {
  ::unsetenv("PGHOST");
  for (const char* address :
       {"postgresql://db.internal/varnel?sslmode=require",
        "postgresql://db.internal/varnel?sslmode=verify-ca",
        "postgresql://db.internal/varnel?sslmode=disable", "postgresql://[", "host='open"})
    EXPECT_FALSE(postgres_sslmode(address)) << address;
  // Without a host in the address, PGHOST says where it goes.
  ::setenv("PGHOST", "db.internal", 1);
  EXPECT_EQ(postgres_sslmode("postgresql:///varnel").value_or(std::nullopt).value_or(""), "verify-full");
  ::unsetenv("PGHOST");
}

}  // namespace
}  // namespace varnel
