/*
 * Tests where the program finds its resources and keeps its data. With QUORVANE_HOME unset or
 * empty, the home is the resource directory of the checkout. Otherwise the variable names the
 * home, with a leading tilde expanded against HOME, and the directory is created on first use.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support.h"

namespace quorvane::base {
namespace {

using testing::ScopedEnv;

TEST(Paths, DevelopmentBuildReadsAndKeepsEverythingInTheCheckout) {
  ScopedEnv env;
  env.unset("QUORVANE_HOME");
  // ASSERT stops here, because the expectations below only hold for a development build.
  ASSERT_FALSE(is_installed_build());
  // Both sides are made canonical so that a symbolic link or relative form cannot make the same
  // directory compare unequal.
  EXPECT_EQ(std::filesystem::canonical(resources()),
            std::filesystem::canonical(testing::source_root()));
  EXPECT_EQ(home(), resources());
  env.set("QUORVANE_HOME", "");
  EXPECT_EQ(home(), resources()) << "an empty QUORVANE_HOME counts as unset";
}

TEST(Paths, QuorvaneHomeWithTildeIsUnderTheUsersHomeAndCreated) {
  testing::TempDir user;
  ScopedEnv env;
  env.set("HOME", user.path());
  env.set("QUORVANE_HOME", "~/qv");
  EXPECT_FALSE(testing::exists(user / "qv"));
  // Calling home() creates the directory; the check above shows it did not exist before.
  EXPECT_EQ(home(), user / "qv");
  EXPECT_TRUE(std::filesystem::is_directory(user / "qv"));

  env.set("QUORVANE_HOME", user / "deep/er/home");
  EXPECT_EQ(home(), user / "deep/er/home");
  EXPECT_TRUE(std::filesystem::is_directory(user / "deep/er/home"));
}

TEST(Paths, ExpandUser) {
  ScopedEnv env;
  env.set("HOME", "/home/someone");
  EXPECT_EQ(expand_user("~"), "/home/someone");
  EXPECT_EQ(expand_user("~/a/b"), "/home/someone/a/b");
  EXPECT_EQ(expand_user("~other/a"), "~other/a");
  EXPECT_EQ(expand_user("/x/~/y"), "/x/~/y");
}

TEST(Paths, UncreatableHomeIsAnError) {
  testing::TempDir dir;
  testing::write_text(dir / "file", "x");
  ScopedEnv env;
  env.set("QUORVANE_HOME", dir / "file/home");
  // The path runs under a regular file, so the directory cannot be created and home() throws.
  EXPECT_THROW(home(), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::base
