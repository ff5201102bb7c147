#pragma once
#include "db.hpp"

namespace varnel {

// Brings the schema up to the newest version; each step runs once, recorded in user_version.
void migrate(Connection& c);

}  // namespace varnel
