/*
 * Test helpers around processes and the environment: TempDir owns a fresh directory, TempHome
 * points QUORVANE_HOME at one and hides QUORVANE_DATABASE_URL, and ScopedEnv records every
 * variable it touches so its destructor can put them back. run_program forks, wires the child's
 * stdin, stdout and stderr to pipes, lets drain pump all three with poll until both outputs close,
 * then reaps the child. The file helpers and PostgreSQL switches read paths and variables
 * directly.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quorvane::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "qvtest-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, nul-terminated copy of the
  // template.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  // Canonical form makes path() absolute with any symlinks in the temp location resolved.
  path_ = fs::canonical(buf.data()).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

namespace {
std::optional<std::string> getenv_opt(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
void restore(const char* name, const std::optional<std::string>& value) {
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
}
}  // namespace

TempHome::TempHome() {
  // Both values are saved before anything changes, so the destructor can restore an unset variable
  // as unset.
  old_home_ = getenv_opt("QUORVANE_HOME");
  old_db_ = getenv_opt("QUORVANE_DATABASE_URL");
  setenv("QUORVANE_HOME", dir_.path().c_str(), 1);
  unsetenv("QUORVANE_DATABASE_URL");
}

TempHome::~TempHome() {
  restore("QUORVANE_HOME", old_home_);
  restore("QUORVANE_DATABASE_URL", old_db_);
}

ScopedEnv::~ScopedEnv() {
  // Reverse order undoes repeated changes correctly: after set(A,"1") then set(A,"2"), saved_
  // holds A's original and then "1", so "1" is restored first and the original last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) restore(it->first.c_str(), it->second);
}

void ScopedEnv::remember(const std::string& name) {
  saved_.emplace_back(name, getenv_opt(name.c_str()));
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
}

std::string TempHome::tenant_dir(const std::string& tenant) const {
  return dir_.path() + "/tenants/" + tenant;
}

std::string TempHome::write_config(const std::string& tenant, const std::string& yaml) const {
  std::string dir = tenant_dir(tenant);
  make_dirs(dir);
  write_text(dir + "/config.yaml", yaml);
  return dir + "/config.yaml";
}

namespace {

void drain(int out_fd, int err_fd, RunResult& r, const std::string& input, int in_fd) {
  size_t written = 0;
  // With nothing to send, the write end closes at once so the child reads EOF instead of waiting.
  if (input.empty() && in_fd >= 0) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // Reading both outputs and writing input in one poll loop avoids a deadlock where the child
  // blocks on a full pipe the parent is not reading.
  while (out_open || err_open || in_fd >= 0) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out_fd, POLLIN, 0});
    if (err_open) fds.push_back({err_fd, POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_fd) {
        ssize_t n = write(in_fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // A failed write, such as the child having closed its stdin, closes the pipe rather than
        // retrying.
        if (n < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t n = read(p.fd, buf, sizeof buf);
      // Zero means EOF and a negative value an error; either ends that stream.
      if (n <= 0) {
        if (p.fd == out_fd) out_open = false;
        else err_open = false;
      } else {
        (p.fd == out_fd ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::string& stdin_text) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // O_CLOEXEC keeps the unused pipe ends out of the executed program, while the dup2 copies on 0,
  // 1 and 2 lose the flag and survive exec.
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) || pipe2(in_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (const auto& [k, v] : env) {
      // An empty value unsets the variable instead of setting it empty.
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails; _exit skips the parent's atexit handlers and stdio buffers
    // copied by fork.
    _exit(127);
  }
  // The parent closes the child's ends so its reads see EOF once the child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  RunResult r;
  drain(out_pipe[0], err_pipe[0], r, stdin_text, in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by signal is reported shell-style as 128 plus the signal, e.g. SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

RunResult run_quorvane(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       const std::string& stdin_text) {
  return run_program(quorvane_binary(), args, env, stdin_text);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void make_dirs(const std::string& path) { fs::create_directories(path); }
bool exists(const std::string& path) { return fs::exists(path); }

std::string source_root() { return QUORVANE_SOURCE_ROOT; }
std::string quorvane_binary() { return QUORVANE_BINARY; }

std::optional<std::string> postgres_url() {
  auto v = getenv_opt("QUORVANE_TEST_PG_URL");
  // An empty URL counts as no server.
  if (!v || v->empty()) return std::nullopt;
  return v;
}

bool postgres_required() {
  auto v = getenv_opt("QUORVANE_TEST_PG_REQUIRED");
  return v && *v == "1";
}

}  // namespace quorvane::testing
