/*
 * Fills a collector result's two derived defaults; make_result applies them to a copy taken by
 * value and returns it.
 */
#include "core/result.h"

namespace quorvane::core {

void fill_defaults(CollectorResult& result) {
  if (result.total_known == 0) result.total_known = static_cast<int64_t>(result.automations.size());
  if (result.source_key.empty())
    result.source_key = result.system_name + ":" + std::string(to_text(result.method));
}

CollectorResult make_result(CollectorResult result) {
  fill_defaults(result);
  return result;
}

}  // namespace quorvane::core
