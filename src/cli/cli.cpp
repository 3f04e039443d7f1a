#include "cli/cli.h"

#include <cstdio>
#include <cstring>

namespace quorvane::cli {

int main(int argc, char** argv) {
  const char* usage = "usage: quorvane <command> [options]\n";
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::fputs(usage, stderr);
  std::fputs("quorvane: error: a command is required\n", stderr);
  return 2;
}

}  // namespace quorvane::cli
