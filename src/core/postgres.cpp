// Statement translation for Postgres and the Postgres migration run.
#include "core/postgres.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/migrations.h"
#include "core/store.h"

namespace quorvane::core {
namespace fs = std::filesystem;
namespace {

// Both take the character through unsigned char, because the <cctype> classifiers are undefined
// for negative values other than EOF; non-ASCII bytes are therefore never name characters.
bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One pass that tracks whether it is inside a single-quoted literal, so a `?` or `:name` inside
// quotes is copied unchanged. For example, "a = ? AND b LIKE '5%'" with escape_percent becomes "a
// = %s AND b LIKE '5%%'".
std::string placeholders(std::string_view sql, bool named, bool escape_percent) {
  std::string out;
  out.reserve(sql.size() + 16);
  bool in_literal = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (in_literal) {
      if (c == '\'') {
        // The doubled quote is checked before the closing test, so '' inside a literal keeps the
        // literal open instead of ending and reopening it.
        if (i + 1 < sql.size() && sql[i + 1] == '\'') {  // an escaped quote
          out += "''";
          ++i;
          continue;
        }
        in_literal = false;
      }
      if (c == '%' && escape_percent) out += '%';
      out += c;
      continue;
    }
    if (c == '\'') {
      in_literal = true;
      out += c;
    } else if (c == '?') {
      out += "%s";
    } else if (c == '%' && escape_percent) {
      out += "%%";
    } else if (named && c == ':' && i + 1 < sql.size() && name_start(sql[i + 1]) &&
               (i == 0 || sql[i - 1] != ':')) {
      // The test above skips `::` casts: in "x::text" the first ':' is followed by ':', and the
      // second is preceded by ':'. ":id" becomes "%(id)s".
      size_t end = i + 1;
      while (end < sql.size() && name_char(sql[end])) ++end;
      out += "%(";
      out += sql.substr(i + 1, end - i - 1);
      out += ")s";
      // Set to the last name character, so that the loop's ++i resumes right after the name.
      i = end - 1;
    } else {
      out += c;
    }
  }
  return out;
}

bool at_group_concat(std::string_view s, size_t i) {
  static constexpr std::string_view kWord = "group_concat(";
  // Callers pass i < s.size(), so the subtraction cannot wrap. The identifier check keeps
  // "my_group_concat(" from matching.
  if (s.size() - i < kWord.size()) return false;
  if (i > 0 && name_char(s[i - 1])) return false;
  for (size_t k = 0; k < kWord.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[i + k])) != kWord[k]) return false;
  return true;
}

std::string string_agg(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_literal = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (in_literal) {
      out += c;
      if (c == '\'') {
        if (i + 1 < s.size() && s[i + 1] == '\'') {
          out += '\'';
          i += 2;
          continue;
        }
        in_literal = false;
      }
      ++i;
      continue;
    }
    if (c == '\'') {
      in_literal = true;
      out += c;
      ++i;
      continue;
    }
    if (!at_group_concat(s, i)) {
      out += c;
      ++i;
      continue;
    }
    // Split the arguments at top-level commas, up to the matching ")".
    size_t open = i + 12;
    std::vector<std::string_view> args;
    // `open` is the index of the '(' after the 12 letters of "group_concat". `depth` counts
    // brackets nested inside the call, so commas within them do not split arguments.
    size_t start = open + 1, depth = 0, j = open + 1;
    bool literal = false, closed = false;
    for (; j < s.size(); ++j) {
      char d = s[j];
      if (literal) {
        if (d == '\'') {
          if (j + 1 < s.size() && s[j + 1] == '\'')
            ++j;
          else
            literal = false;
        }
      } else if (d == '\'') {
        literal = true;
      } else if (d == '(') {
        ++depth;
      } else if (d == ')') {
        if (depth == 0) {
          args.push_back(s.substr(start, j - start));
          closed = true;
          break;
        }
        --depth;
      } else if (d == ',' && depth == 0) {
        args.push_back(s.substr(start, j - start));
        start = j + 1;
      }
    }
    if (!closed) {  // unbalanced: leave the rest for the server to reject
      out += s.substr(i);
      break;
    }
    std::vector<std::string> parts;
    // Each argument is translated recursively, so a GROUP_CONCAT nested in an argument is
    // converted too.
    for (auto a : args) parts.push_back(string_agg(a));
    // SQLite's default separator is ','. For example, "GROUP_CONCAT(name)" becomes
    // "string_agg(name, ',')".
    if (parts.size() == 1) parts.push_back(" ','");
    out += "string_agg(" + base::join(parts, ",") + ")";
    // Resume after the call's closing ')'.
    i = j + 1;
  }
  return out;
}

// The books the platform's command-line tool keeps, so a project it has
// already migrated reads as up to date.
constexpr const char* kBooks =
    "CREATE SCHEMA IF NOT EXISTS supabase_migrations;\n"
    "CREATE TABLE IF NOT EXISTS supabase_migrations.schema_migrations (\n"
    "  version text PRIMARY KEY,\n"
    "  statements text[],\n"
    "  name text\n"
    ");\n";

}  // namespace

std::string to_postgres(std::string_view sql, bool named, bool escape_percent) {
  // Placeholders are rewritten first, and the GROUP_CONCAT pass then runs over that output.
  return string_agg(placeholders(sql, named, escape_percent));
}

int migrate_postgres(Store& store, const std::string& migrations_dir) {
  fs::path dir = migrations_dir.empty() ? fs::path(base::resources()) / "supabase" / "migrations"
                                        : fs::path(migrations_dir);
  // A trailing separator leaves no filename ("db/migrations/"), so it is dropped. parent_path()
  // below then gives "db", and the shim path becomes "db/local/platform_shim.sql".
  dir = dir.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  const fs::path shim = dir.parent_path() / "local" / "platform_shim.sql";
  Connection& conn = store.connection();

  // The advisory lock belongs to the session, so committing at once ends only the transaction the
  // SELECT opened; the lock outlives that commit and every later rollback until it is released.
  store.execute("SELECT pg_advisory_lock(?)", {MIGRATION_LOCK});
  store.commit();
  auto release = [&] {
    try {
      store.execute("SELECT pg_advisory_unlock(?)", {MIGRATION_LOCK});
      store.commit();
    } catch (const std::exception&) {
      // A broken connection releases its session locks by itself.
    }
  };

  try {
    // Listing happens inside the try, so a misnamed file still rolls back and releases the lock.
    std::vector<MigrationFile> files = list_migrations(dir);
    conn.executescript(kBooks);
    std::set<std::string> applied;
    for (const auto& row : store.query("SELECT version FROM supabase_migrations.schema_migrations"))
      applied.insert(row[0].as_text());
    std::vector<const MigrationFile*> pending;
    for (const auto& f : files)
      if (!applied.count(f.version)) pending.push_back(&f);
    if (!pending.empty() &&
        store.query("SELECT 1 FROM pg_namespace WHERE nspname = 'auth'").empty())
      conn.executescript(base::read_file(shim.string()));
    for (const MigrationFile* f : pending) {
      conn.executescript(base::read_file(f->path.string()));
      // Each version is recorded in the same transaction as its script and committed only by the
      // single commit below.
      store.execute(
          "INSERT INTO supabase_migrations.schema_migrations (version, name) VALUES (?, ?)",
          {f->version, f->name});
    }
    store.commit();
  } catch (...) {
    try {
      store.rollback();
    } catch (const std::exception&) {
    }
    release();
    throw;
  }
  release();

  int highest = 0;
  // to_regclass yields NULL for a missing table, so MAX is only queried when schema_version
  // exists.
  if (!store.query("SELECT to_regclass('public.schema_version')")[0][0].is_null())
    highest = static_cast<int>(
        store.query("SELECT COALESCE(MAX(version), 0) FROM public.schema_version")[0][0].as_int());
  // Ends the read transaction these queries opened.
  store.commit();
  return highest;
}

}  // namespace quorvane::core
