#include <gtest/gtest.h>

#include "support.h"

namespace quorvane::testing {
namespace {

TEST(Frame, NoCommandIsAUsageError) {
  RunResult r = run_quorvane({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("usage: quorvane"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorvane::testing
