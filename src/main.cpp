/*
 * Forwards the arguments to cli::main and returns its exit status.
 */
#include "cli/cli.h"

int main(int argc, char** argv) { return quorvane::cli::main(argc, argv); }
