/*
 * Finds the resources and home roots. A build counts as installed when the data folder beside its
 * executable's parent directory holds schema/. Home then comes from QUORVANE_HOME, the checkout
 * root or a platform folder, and is created on demand. Nothing is cached, so each call probes the
 * file system again.
 */
#include "base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace quorvane::base {
namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string user_home() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  // Falls back to the password database when HOME is unset or empty, and then to the root
  // directory.
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/";
}

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, the working directory stands in for the executable's
  // folder.
  if (ec) return fs::current_path();
  return exe.parent_path();
}

fs::path installed_data_dir() {
  return executable_dir().parent_path() / QUORVANE_DATA_SUBDIR;
}

std::string ensure_dir(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw std::runtime_error(path + ": cannot create home directory: " + ec.message());
  return path;
}

}  // namespace

bool is_installed_build() {
  std::error_code ec;
  return fs::is_directory(installed_data_dir() / "schema", ec);
}

std::string resources() {
  if (is_installed_build()) return installed_data_dir().lexically_normal().string();
  return QUORVANE_CHECKOUT_ROOT;
}

std::string expand_user(const std::string& path) {
  if (path == "~") return user_home();
  // Only a leading ~ on its own or followed by / is expanded, so ~/x becomes home + /x, while
  // ~other/x is returned unchanged.
  if (path.rfind("~/", 0) == 0) return user_home() + path.substr(1);
  return path;
}

std::string home() {
  std::string configured = env("QUORVANE_HOME");
  if (!configured.empty()) return ensure_dir(expand_user(configured));
  if (!is_installed_build()) return QUORVANE_CHECKOUT_ROOT;
#if defined(__APPLE__)
  return ensure_dir(user_home() + "/Library/Application Support/Quorvane");
#elif defined(_WIN32)
  std::string appdata = env("APPDATA");
  return ensure_dir((appdata.empty() ? user_home() : appdata) + "\\Quorvane");
#else
  std::string xdg = env("XDG_DATA_HOME");
  return ensure_dir((xdg.empty() ? user_home() + "/.local/share" : xdg) + "/quorvane");
#endif
}

}  // namespace quorvane::base
