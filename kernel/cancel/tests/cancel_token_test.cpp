/*
 * Exercises the per-thread token slot: what an empty slot answers, how a flag set on one thread is
 * seen on another, and when the slot gives its reference back. Several tests use reference counts
 * as evidence: a new token starts at one, and a copy held by the slot, a lambda or a variable adds
 * one. The fixture empties the slot around each test because the slot belongs to the thread, which
 * outlives the test.
 */
#include "kernel/cancel/cancel_token.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using lv::cancel::CancelToken;
using lv::cancel::check_cancelled;
using lv::cancel::current_cancel_token;
using lv::cancel::is_cancelled;
using lv::cancel::ScopedCancelToken;
using lv::cancel::with_cancel_token;

// Each test starts and ends with an empty slot on the test thread.
class CancelTokenTest : public testing::Test {
 protected:
  void SetUp() override { with_cancel_token(std::nullopt); }
  void TearDown() override { with_cancel_token(std::nullopt); }
};

TEST_F(CancelTokenTest, EmptySlotIsNeverCancelledWhateverOtherThreadsHold) {
  std::thread other([] {
    CancelToken set;
    set.cancel();
    ScopedCancelToken scope(set);
    EXPECT_TRUE(is_cancelled());
  });
  // After the join the other thread's scope has come and gone, so the checks below show that it
  // left nothing in this thread's slot.
  other.join();
  EXPECT_FALSE(current_cancel_token().has_value());
  EXPECT_FALSE(is_cancelled());
  EXPECT_NO_THROW(check_cancelled());
}

TEST_F(CancelTokenTest, CheckPointUnwindsOnceTheFlagIsSetFromAnotherThread) {
  CancelToken token;
  ScopedCancelToken scope(token);
  EXPECT_NO_THROW(check_cancelled());
  EXPECT_FALSE(is_cancelled());
  // The lambda's copy shares the flag. The flag is relaxed, so it is the join that orders the
  // store before the reads below.
  std::thread([token] { token.cancel(); }).join();
  EXPECT_TRUE(is_cancelled());
  EXPECT_THROW(check_cancelled(), lv::core::Cancelled);
  // The flag is never cleared.
  EXPECT_TRUE(token.is_cancelled());
}

TEST_F(CancelTokenTest, ScopedInstallationRestoresThePreviousTokenOnEveryExit) {
  CancelToken outer;
  ScopedCancelToken outer_scope(outer);
  const long outer_refs = outer.use_count();

  struct Exit {
    const char* name;
    void (*body)();
  };
  const Exit exits[] = {
      {"normal", [] {}},
      {"cancelled", [] { check_cancelled(); }},
      {"fault", [] { throw lv::core::KernelFault("boom"); }},
      {"other", [] { throw std::logic_error("x"); }},
  };
  for (const auto& exit : exits) {
    SCOPED_TRACE(exit.name);
    CancelToken inner;
    // Set before it is installed, so that the "cancelled" body throws at its check, while the
    // "normal" body shows that a set token unwinds nothing by itself.
    inner.cancel();
    const long before = inner.use_count();
    try {
      ScopedCancelToken scope(inner);
      EXPECT_EQ(inner.use_count(), before + 1);  // the slot's reference
      ASSERT_EQ(current_cancel_token(), inner);
      exit.body();
    } catch (const lv::core::Cancelled&) {
    } catch (const std::exception&) {
    }
    EXPECT_EQ(inner.use_count(), before);  // the slot released it
    EXPECT_EQ(current_cancel_token(), outer);
    EXPECT_EQ(outer.use_count(), outer_refs);
  }
}

TEST_F(CancelTokenTest, WithCancelTokenMovesInAndHandsBackThePrevious) {
  CancelToken first;
  std::optional<CancelToken> var = first;
  EXPECT_FALSE(with_cancel_token(var).has_value());
  EXPECT_FALSE(var.has_value());  // moved out of the caller's variable
  // One reference is `first`, the other the slot's; `var` no longer counts.
  EXPECT_EQ(first.use_count(), 2);

  // Installing nothing empties the slot and releases the token that was there.
  with_cancel_token(std::nullopt);
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_FALSE(current_cancel_token().has_value());

  lv::cancel::set_cancel_token(first);
  EXPECT_EQ(current_cancel_token(), first);
  lv::cancel::set_cancel_token(std::nullopt);
  EXPECT_EQ(first.use_count(), 1);

  CancelToken second;
  // `first` is copied into a temporary optional, which is what gets emptied, so `first` can still
  // be compared below.
  with_cancel_token(first);
  const auto previous = with_cancel_token(second);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(*previous, first);
  EXPECT_EQ(current_cancel_token(), second);
}

TEST_F(CancelTokenTest, ThreadExitReleasesTheSlotsReference) {
  CancelToken token;
  // The slot's reference goes with the thread's locals and the lambda's copies with the thread
  // object, leaving only `token`.
  std::thread([token] { lv::cancel::set_cancel_token(token); }).join();
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(CancelTokenTest, MovedFromTokenStillHasItsFlag) {
  CancelToken a;
  // This copies, since the class declares only copy operations; a moved shared pointer would leave
  // `a` null and `cancel()` would dereference it.
  CancelToken b = std::move(a);
  a.cancel();  // NOLINT(bugprone-use-after-move): deliberately valid
  EXPECT_TRUE(b.is_cancelled());
}

TEST_F(CancelTokenTest, RunWithCancelTokenReturnsTheWorkResult) {
  CancelToken token;
  const int value = lv::cancel::run_with_cancel_token(token, [&] {
    EXPECT_EQ(current_cancel_token(), token);
    return 42;
  });
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(current_cancel_token().has_value());
}

}  // namespace
