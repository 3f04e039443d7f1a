// The invalid-value family: a caller handed in a reference, identifier or
// vocabulary value that cannot be used. Always the caller's fault.
#pragma once

#include <stdexcept>

namespace quorvane::base {

class InvalidValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace quorvane::base
