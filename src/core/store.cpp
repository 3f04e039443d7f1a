// Locating, opening and migrating a store; the plain statement interface.
#include "core/store.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/clock.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/migrations.h"
#include "core/postgres.h"

namespace quorvane::core {
namespace fs = std::filesystem;

std::string now() { return base::now(); }

// placeholders(3) is "?, ?, ?"; placeholders(0) is empty.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

Store::Store(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

bool Store::is_postgres_url(std::string_view target) {
  // A case-sensitive prefix test; any other target is taken as an SQLite path or URI.
  return target.rfind("postgres://", 0) == 0 || target.rfind("postgresql://", 0) == 0;
}

std::unique_ptr<Connection> Store::connect(const std::string& target) {
  if (is_postgres_url(target)) return connect_postgres(target);
  return connect_sqlite(target);
}

// When velmoth.sqlite exists and quorvane.sqlite does not, the file and its ".lock" and "-journal"
// companions are renamed first. The existence checks swallow errors through `ec`, but the renames
// throw on failure.
std::string Store::db_path(const std::string& tenant_dir) {
  fs::path dir(tenant_dir);
  fs::path current = dir / "quorvane.sqlite";
  fs::path legacy = dir / "velmoth.sqlite";
  std::error_code ec;
  if (fs::exists(legacy, ec) && !fs::exists(current, ec)) {
    fs::rename(legacy, current);
    for (const char* suffix : {".lock", "-journal"}) {
      fs::path from = dir / (std::string("velmoth.sqlite") + suffix);
      if (fs::exists(from, ec)) fs::rename(from, dir / (std::string("quorvane.sqlite") + suffix));
    }
  }
  return current.string();
}

std::optional<std::string> Store::hosted_url() {
  const char* v = std::getenv("QUORVANE_DATABASE_URL");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The environment variable, when set and non-empty, wins over the tenant directory.
Store Store::at(const std::string& tenant_dir) {
  if (auto url = hosted_url()) return open(*url);
  return open(db_path(tenant_dir));
}

bool Store::available(const std::string& tenant_dir) {
  if (hosted_url()) return true;
  std::error_code ec;
  return fs::exists(db_path(tenant_dir), ec);
}

// A form fit for display: a URL has its password masked, a file path is returned as is.
std::string Store::target(const std::string& tenant_dir) {
  if (auto url = hosted_url()) return db_redact(*url);
  return db_path(tenant_dir);
}

namespace {

// The password in the authority ("user:password@host").
std::string redact_authority(const std::string& url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  size_t auth_start = scheme_end + 3;
  size_t auth_end = url.find_first_of("/?#", auth_start);
  if (auth_end == std::string::npos) auth_end = url.size();
  std::string authority = url.substr(auth_start, auth_end - auth_start);
  size_t at = authority.rfind('@');
  if (at == std::string::npos) return url;
  std::string userinfo = authority.substr(0, at);
  size_t colon = userinfo.find(':');
  if (colon == std::string::npos) return url;  // no password
  std::string user = userinfo.substr(0, colon);
  std::string hostport = authority.substr(at + 1);
  std::string redacted = user.empty() ? "***@" + hostport : user + ":***@" + hostport;
  return url.substr(0, auth_start) + redacted + url.substr(auth_end);
}

// A password given as a connection parameter ("?password=...") is one too.
std::string redact_query(const std::string& url) {
  // The key match ignores case: "?sslmode=require&Password=pw" becomes
  // "?sslmode=require&Password=***"; a fragment after '#' is kept.
  size_t q = url.find('?');
  if (q == std::string::npos) return url;
  size_t end = url.find('#', q);
  if (end == std::string::npos) end = url.size();
  std::vector<std::string> params = base::split(url.substr(q + 1, end - q - 1), "&");
  for (auto& p : params) {
    size_t eq = p.find('=');
    if (eq != std::string::npos && base::lower(p.substr(0, eq)) == "password")
      p = p.substr(0, eq) + "=***";
  }
  return url.substr(0, q + 1) + base::join(params, "&") + url.substr(end);
}

}  // namespace

// The authority is masked first, then the query parameters.
std::string Store::db_redact(const std::string& url) { return redact_query(redact_authority(url)); }

Store Store::open(const std::string& target) {
  Store store(connect(target));
  if (is_postgres_url(target)) {
    store.migrate(target);
  } else {
    // ":memory:" has no file beside it, so an empty path tells migrate to take no lock.
    store.migrate(target == ":memory:" ? std::string() : target);
  }
  return store;
}

namespace {

}  // namespace

// "0003_add_owner.sql" gives version "0003" and name "add_owner"; non-".sql" files are ignored,
// and a ".sql" file without a leading number and '_' throws. A missing directory yields no files.
std::vector<MigrationFile> list_migrations(const fs::path& dir) {
  std::vector<MigrationFile> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sql") continue;
    std::string file = entry.path().filename().string();
    size_t us = file.find('_');
    std::string version = us == std::string::npos ? std::string() : file.substr(0, us);
    // Up to 18 digits: a version must fit the integer column that records it.
    if (version.empty() || version.size() > 18 ||
        version.find_first_not_of("0123456789") != std::string::npos)
      throw std::runtime_error("migration file " + base::quoted(file) +
                               " does not begin with a number followed by '_'");
    files.push_back({version, entry.path().stem().string().substr(us + 1), entry.path()});
  }
  // Sorted by file name as text, so versions keep numeric order only when written with the same
  // number of digits ("10_x" sorts before "9_x").
  std::sort(files.begin(), files.end(), [](const MigrationFile& a, const MigrationFile& b) {
    return a.path.filename() < b.path.filename();
  });
  return files;
}

// Holds the lock file across reading the applied versions and applying the rest. Each script is
// followed by its version row, which the next script's executescript or the final commit commits;
// the first script must create schema_version, since it is only read when present. Returns the
// highest version on disk, applied now or earlier, or 0 when there are none.
int Store::migrate(const std::string& path, const std::string& schema_dir) {
  if (dialect() == "postgres") return migrate_postgres(*this, schema_dir);
  fs::path dir = schema_dir.empty() ? fs::path(base::resources()) / "schema" : fs::path(schema_dir);
  std::optional<base::FileLock> lock;
  if (!path.empty()) lock.emplace(path + ".lock");

  std::vector<MigrationFile> files = list_migrations(dir);
  std::vector<int64_t> applied;
  bool has_table = !query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?",
                          {"schema_version"})
                        .empty();
  if (has_table)
    for (const auto& row : query("SELECT version FROM schema_version")) applied.push_back(row[0].as_int());

  int64_t highest = 0;
  for (const auto& f : files) {
    int64_t version = std::stoll(f.version);
    highest = std::max(highest, version);
    // Versions already recorded are skipped, so rerunning applies only new files.
    if (std::find(applied.begin(), applied.end(), version) != applied.end()) continue;
    conn_->executescript(base::read_file(f.path.string()));
    execute("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)", {version, now()});
  }
  // Commits the last version row, which no later script would commit.
  commit();
  return static_cast<int>(highest);
}

std::string_view Store::dialect() const { return conn_->dialect(); }

Cursor Store::execute(std::string_view sql, const Params& params) {
  return conn_->execute(sql, params);
}

// All rows are fetched before returning.
std::vector<Row> Store::query(std::string_view sql, const Params& params) {
  return conn_->execute(sql, params).rows();
}

void Store::batch(const std::function<void()>& work) { conn_->batch(work); }
void Store::commit() { conn_->commit(); }
void Store::rollback() { conn_->rollback(); }
void Store::close() {
  if (conn_) conn_->close();
}

}  // namespace quorvane::core
