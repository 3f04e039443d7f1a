// The migration files of a directory, shared by the SQLite and Postgres runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::core {

struct MigrationFile {
  std::string version;  // the digits before the first '_'
  std::string name;     // the rest of the file name, without ".sql"
  std::filesystem::path path;
};

// Every "NNN_name.sql" of `dir` (none when it is missing), sorted by file
// name. A .sql file not named so is an error of the run (std::runtime_error).
std::vector<MigrationFile> list_migrations(const std::filesystem::path& dir);

}  // namespace quorvane::core
