// The Postgres side of the store: statement translation from SQLite's
// spelling and the Postgres migration run. The connection itself is
// `connect_postgres` (core/db.h); libpq stays inside its source file.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::core {

class Store;

// Statement text for the Postgres driver, in one pass over `sql`: outside
// single-quoted literals `?` becomes `%s` and, when `named`, `:name` becomes
// `%(name)s` (a `::` cast is left alone); when `escape_percent`, every `%`
// (inside literals too) becomes `%%`. Then every GROUP_CONCAT( outside a
// literal, in any letter case, becomes string_agg( with the separator `','`
// added when it had a single argument. Nothing else is translated.
std::string to_postgres(std::string_view sql, bool named, bool escape_percent);

// The advisory lock that serialises migration runs on one database.
inline constexpr long long MIGRATION_LOCK = 742399118;

// Applies the pending files of `migrations_dir` (default: the resources
// root's supabase/migrations) to the store's Postgres database, all in one
// transaction, under the advisory lock; runs `../local/platform_shim.sql`
// beside that directory first when something is pending and the database has
// no `auth` schema. Returns the highest version in `schema_version` (0 when
// none). On any error nothing of the run is kept, the lock is released and
// the error passed on.
int migrate_postgres(Store& store, const std::string& migrations_dir = "");

}  // namespace quorvane::core
