#pragma once
#include <boost/beast/core/error.hpp>

namespace varnel::common {

// Reports a failed network operation on standard error, as Beast's examples do. An operation
// cancelled on purpose (a listener stopped, a timer replaced) and a peer that closed or reset the
// connection are the normal end of a connection, not failures, and stay quiet.
void fail(boost::beast::error_code ec, const char* what);

}  // namespace varnel::common
