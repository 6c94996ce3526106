/*
 * Pins down how the two fault types meet a std::exception handler: Cancelled passes it by and
 * reaches its own outer handler, while KernelFault is caught there with its text intact.
 */
#include "kernel/core/fault.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Fault, CancelledIsNotSwallowedByStdExceptionHandlers) {
  bool reached_outer = false;
  try {
    try {
      throw lv::core::Cancelled{};
    } catch (const std::exception&) {
      FAIL() << "Cancelled must not be a std::exception";
    }
  } catch (const lv::core::Cancelled&) {
    reached_outer = true;
  }
  EXPECT_TRUE(reached_outer);
}

TEST(Fault, KernelFaultCarriesItsText) {
  try {
    throw lv::core::KernelFault("index out of range");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "index out of range");
  }
}

}  // namespace
