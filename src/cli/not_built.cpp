/*
 * Reads the named tenant first, so config errors appear, then stops with status 1.
 */
#include "cli/handlers.h"
#include "cli/tenant.h"

namespace quorvane::cli {

int not_built(const Args& args) {
  if (args.has("tenant")) read_tenant(args.text("tenant"));
  throw Stop(1, "quorvane " + args.command() + ": not available in this build yet");
}

}  // namespace quorvane::cli
