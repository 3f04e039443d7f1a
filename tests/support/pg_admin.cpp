/*
 * Administers the test PostgreSQL server through libpq, each call opening its own Conn that runs
 * statements in autocommit and closes on scope exit. ensure_database holds a server-wide advisory
 * lock while it checks for, builds and renames a database, and releases the lock on both the
 * normal and the exception path. with_database gives build the URL of the scratch database.
 */
#include "pg_admin.h"

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

namespace quorvane::testing {
namespace {

// Serialises template builds across test programs (a key of its own, apart
// from the store's migration lock).
constexpr const char* kBuildLock = "SELECT pg_advisory_lock(742399119)";
constexpr const char* kBuildUnlock = "SELECT pg_advisory_unlock(742399119)";

struct Conn {
  explicit Conn(const std::string& url) : c(PQconnectdb(url.c_str())) {
    if (PQstatus(c) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(c);
      // The message is copied before PQfinish because its text belongs to the connection being
      // freed.
      PQfinish(c);
      throw std::runtime_error("test PostgreSQL: " + msg);
    }
    // Server notices, such as those from DROP ... IF EXISTS, are dropped instead of going to
    // stderr.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
  }
  ~Conn() { PQfinish(c); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // The first column of the first row, or "" when there is no row.
  std::string run(const std::string& sql) {
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c, sql.c_str()), PQclear);
    auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw std::runtime_error("test PostgreSQL: " + sql + ": " + PQresultErrorMessage(r.get()));
    return status == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
  }

  PGconn* c;
};

std::string ident(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

std::string with_database(const std::string& url, const std::string& database) {
  size_t scheme = url.find("://");
  size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  size_t query = url.find_first_of("?#", slash == std::string::npos ? 0 : slash);
  std::string base = slash == std::string::npos ? url.substr(0, query) : url.substr(0, slash);
  std::string rest = query == std::string::npos ? "" : url.substr(query);
  return base + "/" + database + rest;
}

void pg_admin(const std::string& url, const std::string& sql) { Conn(url).run(sql); }

void ensure_database(const std::string& url, const std::string& name,
                     const std::function<void(const std::string&)>& build) {
  Conn admin(url);
  admin.run(kBuildLock);
  try {
    if (admin.run("SELECT 1 FROM pg_database WHERE datname = '" + name + "'").empty()) {
      const std::string building = name + "_building";
      // Clears a half-built copy left by an interrupted run; FORCE disconnects any session still
      // on it.
      admin.run("DROP DATABASE IF EXISTS " + ident(building) + " WITH (FORCE)");
      admin.run("CREATE DATABASE " + ident(building) + " TEMPLATE template0");
      build(with_database(url, building));
      // Renaming only after build returns means a program waiting on the lock finds either no
      // database or a finished one.
      admin.run("ALTER DATABASE " + ident(building) + " RENAME TO " + ident(name));
    }
  } catch (...) {
    admin.run(kBuildUnlock);
    throw;
  }
  admin.run(kBuildUnlock);
}

}  // namespace quorvane::testing
