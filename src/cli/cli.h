// The command frame: parses the arguments with the command table and runs the
// selected handler. Returns the process exit status (0, 1 or 2).
#pragma once

namespace quorvane::cli {

int main(int argc, char** argv);

}  // namespace quorvane::cli
