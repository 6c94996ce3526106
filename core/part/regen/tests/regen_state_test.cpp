/*
 * Checks the borrowing rules of BorrowCell and the starting values of RegenState and RegenEnv. A
 * cell lends its value through a guard, and until that guard is gone borrow, snapshot, replace and
 * take throw BorrowConflict. The state and environment tests tell shared objects from equal copies
 * by comparing addresses or by writing through one side and reading the other.
 */
#include "core/part/regen/regen_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv::part {
namespace {

using Notes = BorrowCell<std::vector<std::string>>;

TEST(BorrowCell, ASecondUseWhileBorrowedIsRefused) {
  Notes notes;
  {
    auto guard = notes.borrow();
    guard->push_back("first");
    EXPECT_TRUE(notes.borrowed());
    EXPECT_THROW((void)notes.borrow(), BorrowConflict);
    EXPECT_THROW((void)notes.snapshot(), BorrowConflict);
    // A refused replace or take must leave the value alone: "first" is still there in the snapshot
    // after both blocks.
    EXPECT_THROW(notes.replace({}), BorrowConflict);
    EXPECT_THROW((void)notes.take(), BorrowConflict);
    // EXPECT_THROW checks only the type, so the message needs a catch by hand.
    try {
      (void)notes.borrow();
    } catch (const BorrowConflict& e) {
      EXPECT_STREQ(e.what(), kBorrowConflictText);
    }
  }
  // The guard gave the value back, also when it was moved on first.
  EXPECT_FALSE(notes.borrowed());
  {
    auto outer = notes.borrow();
    auto moved = std::move(outer);
    moved->push_back("second");
  }
  EXPECT_FALSE(notes.borrowed());
  EXPECT_EQ(notes.snapshot(), (std::vector<std::string>{"first", "second"}));
  // Must follow the snapshot check, since take empties the cell while snapshot leaves it filled.
  EXPECT_EQ(notes.take(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(notes.snapshot().empty());
}

TEST(BorrowCell, GuardIsReleasedWhileUnwinding) {
  Notes notes;
  try {
    auto guard = notes.borrow();
    throw std::runtime_error("feature step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(notes.borrowed());
  // The temporary guard dies at the end of this statement.
  EXPECT_NO_THROW((void)notes.borrow());
}

TEST(RegenState, StartsEmptyWithTheGivenInputs) {
  const interface::KernelObject kernel;
  const PartDocument document = empty_part_document("bracket");
  const RegenEnv env;
  ParameterEvaluation parameters;
  parameters.values.emplace("w", 20.0);
  const RegenState state(kernel, document, env, parameters);
  // Equal addresses mean the state refers to the caller's objects, which must therefore outlive
  // it.
  EXPECT_EQ(&state.modeler, &kernel);
  EXPECT_EQ(&state.document, &document);
  EXPECT_EQ(&state.env, &env);
  EXPECT_EQ(state.parameters.values.at("w"), 20.0);
  EXPECT_TRUE(state.bodies.empty());
  EXPECT_EQ(state.body_counter, 0u);
  EXPECT_EQ(state.feature_index, 0u);
  EXPECT_TRUE(state.sketch_profiles.empty());
  EXPECT_TRUE(state.plane_frames.empty());
  EXPECT_TRUE(state.feature_notes.snapshot().empty());
}

TEST(RegenEnv, CopiesShareOneImportCache) {
  RegenEnv env;
  // Copied before the entry is added, so a deep copy of the cache would miss it.
  const RegenEnv copy = env;
  auto result = std::make_shared<const adapter::ImportResult>(adapter::ImportResult{.warnings = {"w"}});
  remember_import_source(*env.import_cache, "linked:a.step", result);
  ASSERT_NE(copy.import_cache->find("linked:a.step"), nullptr);
  EXPECT_EQ(copy.import_cache->find("linked:a.step")->warnings, (std::vector<std::string>{"w"}));
}

}  // namespace
}  // namespace lv::part
