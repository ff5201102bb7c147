#pragma once
#include "db.hpp"

namespace varnel {

// Brings the schema up to the newest version; each step runs once, recorded in user_version
// (SQLite) or the schema_version table (PostgreSQL). Instances sharing a PostgreSQL database call
// it under Connection::lock_schema().
void migrate(Connection& c);

}  // namespace varnel
