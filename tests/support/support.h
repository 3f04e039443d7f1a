// Shared test support: temporary directories and homes, running the built
// binary, small file helpers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// A fresh directory removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// A temporary home: sets QUORVANE_HOME for its lifetime (restoring the old
// value after) and unsets QUORVANE_DATABASE_URL unless asked to keep it.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::string& path() const { return dir_.path(); }
  std::string tenant_dir(const std::string& tenant) const;
  // Writes tenants/<tenant>/config.yaml (creating the directory).
  std::string write_config(const std::string& tenant, const std::string& yaml) const;

 private:
  TempDir dir_;
  std::optional<std::string> old_home_, old_db_;
};

// Sets or unsets environment variables for its lifetime, restoring the old
// values (in reverse order) when it ends.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built quorvane binary with `args`, extra environment entries
// (`{"NAME", "value"}`; an empty value unsets) and optional standard input.
RunResult run_quorvane(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {},
                       const std::string& stdin_text = "");
// Runs any program the same way.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& stdin_text = "");

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
void make_dirs(const std::string& path);
bool exists(const std::string& path);

// The resources root of this checkout (schema/, examples/, ...).
std::string source_root();
// The built quorvane binary.
std::string quorvane_binary();

// URL of the test PostgreSQL server, or nullopt when none is running. When
// the test command started one (QUORVANE_TEST_PG_REQUIRED=1), a missing URL is
// a failure rather than a skip.
std::optional<std::string> postgres_url();
bool postgres_required();

}  // namespace quorvane::testing
