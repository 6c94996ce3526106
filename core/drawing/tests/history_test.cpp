/*
 * Drives DrawingHistory through commits, undo, redo, saving and a second thread, and checks its
 * revision count, entry counts and errors. A change needs the edit lock: a commit is handed one,
 * while a successful undo or redo returns a step that owns it. Whoever keeps a step must let go of
 * it before changing the history again on the same thread, which is why steps here sit in short
 * scopes or are unlocked by hand.
 */
#include "core/drawing/history.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/core/fault.hpp"

namespace lv::drawing {
namespace {

DrawingDocument named(int n) { return DrawingDocument{.name = "rev " + std::to_string(n)}; }

// The lock lives until this returns, so commits in a row do not block each other.
void commit(DrawingHistory& h, DrawingDocument doc) {
  auto edit = h.lock_edits();
  h.commit(edit, std::move(doc));
}

TEST(DrawingHistoryTest, UndoLimitAndOrder) {
  DrawingHistory h(named(0), 1);
  EXPECT_EQ(h.undo().error(), "nothing to undo");
  EXPECT_EQ(h.redo().error(), "nothing to redo");
  EXPECT_EQ(h.revision(), 1U);
  // Each commit adds one to the starting revision: 1 + 150 = 151, though just 100 undo entries are
  // kept.
  for (int i = 1; i <= 150; ++i) commit(h, named(i));
  EXPECT_EQ(h.revision(), 151U);
  EXPECT_EQ(h.snapshot().undo_entries, 100U);
  // Each step dies at the end of its pass and frees the lock for the next. After 100 steps back
  // from 150 the document is rev 50.
  for (int i = 0; i < 100; ++i) {
    auto step = h.undo();
    ASSERT_TRUE(step) << i;
  }
  EXPECT_EQ(h.undo().error(), "nothing to undo");
  EXPECT_EQ(h.document(), named(50));
  EXPECT_EQ(h.snapshot().redo_entries, 100U);
}

TEST(DrawingHistoryTest, UndoRedoAndUnchangedCommits) {
  DrawingHistory h(named(0));
  commit(h, named(1));
  commit(h, named(2));
  const std::uint64_t before = h.revision();
  {
    auto undo = h.undo();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->document, named(1));
    EXPECT_EQ(undo->revision, before + 1);
    EXPECT_TRUE(undo->edit_lock.owns_lock());
  }
  auto redo = h.redo();
  ASSERT_TRUE(redo);
  EXPECT_EQ(redo->document, named(2));
  EXPECT_EQ(redo->revision, before + 2);
  redo->edit_lock.unlock();
  // An unchanged commit touches nothing, and a possible redo stays possible.
  {
    auto undo = h.undo();
    ASSERT_TRUE(undo);
  }
  const HistorySnapshot at = h.snapshot();
  {
    auto edit = h.lock_edits();
    // The undo above left rev 1 current, so this commit equals it and reports false.
    EXPECT_FALSE(h.commit(edit, named(1)));
  }
  const HistorySnapshot after = h.snapshot();
  EXPECT_EQ(after.revision, at.revision);
  EXPECT_EQ(after.undo_entries, at.undo_entries);
  EXPECT_EQ(after.redo_entries, 1U);
  // A new commit empties the redo stack.
  commit(h, named(7));
  EXPECT_EQ(h.redo().error(), "nothing to redo");
}

TEST(DrawingHistoryTest, DirtyRule) {
  DrawingHistory opened(named(0), 1);
  EXPECT_FALSE(is_dirty(opened.revision(), opened.snapshot().saved_revision));
  commit(opened, named(1));
  auto undo = opened.undo();
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->document, named(0));
  // Open is 1, the commit 2 and the undo 3. Dirty compares revisions, not content, so rev 0 is
  // dirty again here.
  EXPECT_EQ(undo->revision, 3U);
  EXPECT_TRUE(undo->dirty);
  undo->edit_lock.unlock();
  opened.record_saved(3);
  EXPECT_FALSE(is_dirty(opened.revision(), opened.snapshot().saved_revision));
  DrawingHistory fresh(named(0));
  EXPECT_TRUE(is_dirty(fresh.revision(), fresh.snapshot().saved_revision));
}

TEST(DrawingHistoryTest, EditLockIsRequiredAndHeldThroughAStep) {
  DrawingHistory h(named(0));
  DrawingHistory other(named(0));
  auto foreign = other.lock_edits();
  EXPECT_THROW(h.commit(foreign, named(1)), core::KernelFault);
  std::unique_lock<std::mutex> none;
  EXPECT_THROW(h.commit(none, named(1)), core::KernelFault);

  commit(h, named(1));
  auto step = h.undo();
  ASSERT_TRUE(step);
  // While the step is held, another change waits; readers do not.
  std::atomic<bool> committed = false;
  std::thread writer([&] {
    commit(h, named(9));
    committed = true;
  });
  EXPECT_EQ(h.document(), named(0));
  EXPECT_FALSE(committed.load());
  // Must come before the join, since the writer waits for this lock.
  step->edit_lock.unlock();
  writer.join();
  EXPECT_TRUE(committed.load());
  EXPECT_EQ(h.document(), named(9));
}

}  // namespace
}  // namespace lv::drawing
