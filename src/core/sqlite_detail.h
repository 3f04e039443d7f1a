// Pieces both SQLite users share: the store's connection and the published
// query surface, which drives the library directly for its authorizer.
#pragma once

#include <sqlite3.h>

#include "core/db.h"

namespace quorvane::core::sqlite_detail {

// True when what follows a prepared statement is only blanks, semicolons and
// comments, that is when the text held exactly one statement.
bool only_trivia(const char* tail);
// Column `c` of the current row as a Value.
Value column_value(sqlite3_stmt* stmt, int c);

}  // namespace quorvane::core::sqlite_detail
