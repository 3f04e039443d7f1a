// Administration of the test PostgreSQL server. Databases are created and
// dropped outside any transaction, which the store's connection never does,
// so this talks to the server through the client library directly.
#pragma once

#include <functional>
#include <string>

namespace quorvane::testing {

// `url` with its database name replaced by `database`.
std::string with_database(const std::string& url, const std::string& database);

// Runs one statement in autocommit on `url`. Throws std::runtime_error with
// the server's message.
void pg_admin(const std::string& url, const std::string& sql);

// Makes sure the database `name` exists on the server of `url`. When missing
// it is created empty, handed to `build` (with its URL) and renamed into place
// only once `build` returned, all under a server-wide lock, so that parallel
// test programs build it once and never see it half built.
void ensure_database(const std::string& url, const std::string& name,
                     const std::function<void(const std::string&)>& build);

}  // namespace quorvane::testing
