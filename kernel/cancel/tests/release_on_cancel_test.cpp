#include "kernel/cancel/release_on_cancel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::cancel {
namespace {

// Says which thread freed it into `freed_by` (once: a moved-from one says
// nothing).
struct Witness {
  std::shared_ptr<std::optional<std::thread::id>> freed_by = std::make_shared<std::optional<std::thread::id>>();
  bool live = true;
  Witness() = default;
  Witness(Witness&& o) noexcept : freed_by(o.freed_by), live(std::exchange(o.live, false)) {}
  ~Witness() {
    if (live) *freed_by = std::this_thread::get_id();
  }
};

// A scope that owns a witness and a vector, left as `leave` says.
void scope(const std::shared_ptr<std::optional<std::thread::id>>& seen, std::vector<int>& kept_size,
           void (*leave)()) {
  Witness witness;
  witness.freed_by = seen;
  std::vector<int> values(1000, 7);
  {
    const ReleaseOnCancel release(witness, values);
    leave();
  }
  kept_size.push_back(static_cast<int>(values.size()));
}

// Freed where the scope ends, unless it is left by an unwinding while the
// thread's token is set: then on the releaser thread.
TEST(ReleaseOnCancel, OnlyACancelledUnwindingHandsTheValuesOver) {
  struct Case {
    const char* name;
    bool token_set;
    void (*leave)();
    bool throws;
    bool released;
  };
  const Case cases[] = {
      {"returned", true, [] {}, false, false},
      {"a fault, no cancel", false, [] { throw std::runtime_error("fault"); }, true, false},
      {"cancelled", true, [] { check_cancelled(); }, true, true},
      {"a fault while cancelled", true, [] { throw std::runtime_error("fault"); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CancelToken token;
    if (c.token_set) token.cancel();
    const ScopedCancelToken installed(token);
    auto seen = std::make_shared<std::optional<std::thread::id>>();
    std::vector<int> kept_size;
    try {
      scope(seen, kept_size, c.leave);
    } catch (...) {
    }
    wait_for_background_releases();
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ(**seen != std::this_thread::get_id(), c.released);
    EXPECT_EQ(kept_size.size(), c.throws ? 0u : 1u);
  }
}

// Values handed over are freed in the order they came.
TEST(ReleaseOnCancel, FreedInTheOrderQueued) {
  static std::vector<int> order;
  struct Numbered final : Released {
    explicit Numbered(int n) : n(n) {}
    ~Numbered() override { order.push_back(n); }
    int n;
  };
  order.clear();
  for (int i = 0; i < 50; ++i) release_in_background(std::make_unique<Numbered>(i));
  wait_for_background_releases();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace lv::cancel
