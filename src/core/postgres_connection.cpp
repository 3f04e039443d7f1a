#include "core/db.h"

namespace quorvane::core {

std::unique_ptr<Connection> connect_postgres(const std::string&) {
  throw OperationalError("a Postgres store is not available in this build yet");
}

}  // namespace quorvane::core
