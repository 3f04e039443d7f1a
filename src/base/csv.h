// CSV as the reports write it: comma-separated, a field quoted (inner quotes
// doubled) only when it holds a comma, a quote or a line break, every record
// ending in CR LF, UTF-8 without a byte-order mark.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::base {

std::string csv_field(std::string_view field);
// One record, CR LF included.
std::string csv_record(const std::vector<std::string>& fields);

}  // namespace quorvane::base
