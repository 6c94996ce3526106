/*
 * Checks the home lookup with HOME set, empty and unset, and that the identifier can serve as a
 * single folder name. HomeOverride changes the environment of the whole process for the length of
 * its scope, so no other thread may use the environment meanwhile.
 */
#include "core/app_paths/app_paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets HOME (or unsets it) for one test and puts the old value back.
class HomeOverride {
 public:
  explicit HomeOverride(const char* value) {
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // gave.
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value != nullptr) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~HomeOverride() {
    // An empty old_ means HOME was unset before, which is kept apart from a HOME set to an empty
    // string.
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

// The expected value, found with getpwuid instead of through the code under test; an empty
// directory counts as no home here too.
std::optional<std::string> database_home() {
  const passwd* pw = getpwuid(getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0') return std::nullopt;
  return std::string(pw->pw_dir);
}

TEST(AppPaths, HomeFromTheEnvironmentOrTheUserDatabase) {
  {
    HomeOverride home("/tmp/lv home");
    EXPECT_EQ(lv::app_paths::home_folder(), std::filesystem::path("/tmp/lv home"));
    EXPECT_EQ(lv::app_paths::app_data_folder(),
              std::filesystem::path("/tmp/lv home/Library/Application Support") /
                  std::string(lv::app_paths::app_identifier()));
  }
  // Empty or unset HOME falls back to the user database.
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    HomeOverride home(value);
    const auto expected = database_home();
    const auto found = lv::app_paths::home_folder();
    // A user id without a database entry must give nothing on both sides. ASSERT leaves the test
    // on a mismatch, before found is dereferenced below.
    ASSERT_EQ(found.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(found->string(), *expected);
    }
  }
}

TEST(AppPaths, IdentifierIsOneRelativeComponent) {
  const std::string id(lv::app_paths::app_identifier());
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(id.find('/'), std::string::npos);
  EXPECT_NE(id, ".");
  EXPECT_NE(id, "..");
}

}  // namespace
