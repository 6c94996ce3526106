/*
 * Runs assembly regenerations on JSON documents written in the tests and checks the placements,
 * names, statuses, messages and errors that come out. The text helpers build a document,
 * assembly_of reads and validates it, and Loader::run regenerates it through a kernel. A Loader
 * keeps its caches and counters from one run to the next, so the tests use a new one wherever a
 * count or a cold cache matters. Two kernels derived from ForwardingKernel break into a run from
 * inside, one by requesting cancellation and one by throwing. transform_from_placement is also
 * tested directly, without a Loader.
 */
#include "core/assembly/regen/regen_assembly.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/assembly/regen/guarded_regen.hpp"
#include "core/assembly/regen/mate_preparation.hpp"
#include "core/assembly/regen/tests/regen_fixture.hpp"
#include "core/operations/operation_context.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::assembly {
namespace {

using testing::assembly_of;
using testing::box_feature;
using testing::disc_feature;
using testing::embedded;
using testing::Loader;

// Both lists are pasted between the brackets as they are, so the caller supplies the commas
// between entries, and an empty string gives an empty array. Doubled braces in the format string
// are literal braces.
std::string doc_text(std::string_view components, std::string_view mates = "", std::string_view name = "A") {
  return fmt::format(R"({{"schema": "lumovessa.assembly/1", "name": "{}", "components": [{}], "mates": [{}]}})", name,
                     components, mates);
}

// The text in more follows the source value directly, so when it is not empty it must start with
// its own comma, as in `, "fixed": true`.
std::string component(std::string_view id, std::string_view source, std::string_view more = "") {
  return fmt::format(R"({{"id": "{}", "source": {}{}}})", id, source, more);
}

// A pin (r 5, h 30) on a fixed disc (r 20, h 10), seated on its top face and
// on its axis by a coincident and a concentric mate.
std::string pin_on_disc(std::string_view pin_at) {
  // The near points stay the same whatever pin_at is, so they are in each component's own
  // coordinates. [0, 0, 0] lies on the pin's bottom face and [5, 0, 15] on its side at half
  // height. [0, 0, 10] lies on the plate's top and [20, 0, 5] on its side.
  return doc_text(component("c1", embedded("plate", disc_feature(20, 10)), R"(, "fixed": true)") + ", " +
                      component("c2", embedded("pin", disc_feature(5, 30)),
                                fmt::format(R"(, "transform": {{"position": {}}})", pin_at)),
                  R"({"id": "m1", "type": "coincident", "a": {"component": "c2", "face": {"near": [[0, 0, 0]]}},
                                                         "b": {"component": "c1", "face": {"near": [[0, 0, 10]]}}},
                     {"id": "m2", "type": "concentric", "a": {"component": "c2", "face": {"near": [[5, 0, 15]]}},
                                                         "b": {"component": "c1", "face": {"near": [[20, 0, 5]]}}})");
}

// With no component there are no bounds to take a scale from, so this fixes the fallback of 100
// and the status reported when there is nothing to move.
TEST(RegenAssembly, EmptyAssemblyIsFullyConstrainedAtScale100) {
  Loader loader;
  auto state = loader.run(assembly_of(doc_text("")));
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_TRUE(state->components.empty());
  EXPECT_TRUE(state->mates.empty());
  EXPECT_EQ(state->scale, 100.0);
  EXPECT_EQ(state->solve.status, solver::SolveStatus::FullyConstrained);
  // Loader counts calls of the start_checks callback, which is made once per run even when no
  // source was loaded.
  EXPECT_EQ(loader.started_checks, 1);
}

// Starts the pin 7 and 3 off the axis and 30 above its seat, so both mates have to move it, then
// checks that the solved pose survives being written back and solved again.
TEST(RegenAssembly, PinSeatsOnDiscAndIsWrittenBack) {
  Loader loader;
  auto state = loader.run(assembly_of(pin_on_disc("[7, 3, 40]")));
  ASSERT_TRUE(state.has_value()) << state.error().message;
  ASSERT_EQ(state->components.size(), 2u);
  const ComponentResult& plate = state->components[0];
  const ComponentResult& pin = state->components[1];
  EXPECT_EQ(plate.name, "plate");
  EXPECT_EQ(pin.name, "pin");
  EXPECT_EQ(plate.status, ComponentStatus::Ok);
  EXPECT_EQ(pin.status, ComponentStatus::Ok);
  EXPECT_TRUE(plate.fixed);
  EXPECT_EQ(plate.dof, 0u);
  // Of six freedoms the coincident faces take three (one shift, two tilts) and the concentric axes
  // four (two shifts, two tilts). The two tilts are shared, so five go and one stays.
  EXPECT_EQ(pin.dof, 1u);  // it can still turn about its axis
  for (const MateResult& m : state->mates) {
    SCOPED_TRACE(m.id);
    EXPECT_EQ(m.status, MateStatus::Ok) << m.message.value_or("");
    ASSERT_TRUE(m.residual.has_value());
    // The tolerance grows with the model, so it is a relative one.
    EXPECT_LE(*m.residual, 1e-6 * state->scale);
  }
  EXPECT_EQ(state->mates[0].geometry, (std::vector<std::string>{"plane", "plane"}));
  EXPECT_EQ(state->mates[1].geometry, (std::vector<std::string>{"cylinder", "cylinder"}));
  EXPECT_TRUE(state->solve.solved);
  // Solved and under-constrained hold together: the mates are met, and the status tells of the
  // turn that is left.
  EXPECT_EQ(state->solve.status, solver::SolveStatus::UnderConstrained);
  // Written back rounded to 1e-10: on the axis, on the top face.
  EXPECT_NEAR(pin.transform.position[0], 0.0, 1e-9);
  EXPECT_NEAR(pin.transform.position[1], 0.0, 1e-9);
  EXPECT_NEAR(pin.transform.position[2], 10.0, 1e-9);
  // The bounds are those of the placed pin: its 30 height starts at the plate's top, giving 10 to
  // 40.
  EXPECT_NEAR(pin.bounds.min.z, 10.0, 1e-6);
  EXPECT_NEAR(pin.bounds.max.z, 40.0, 1e-6);
  // The fixed plate keeps its transform exactly as written.
  EXPECT_EQ(plate.transform, Transform{});

  // A fresh copy with the pin still at its starting position, so that the new transform can only
  // come from write_back_transforms.
  AssemblyDocument doc = assembly_of(pin_on_disc("[7, 3, 40]"));
  write_back_transforms(doc, *state);
  EXPECT_EQ(doc.components[1].transform, pin.transform);
  // Solving the written-back document moves nothing.
  auto again = loader.run(doc);
  ASSERT_TRUE(again.has_value());
  // Compared exactly, not within a tolerance: a pose that drifted in its last digits would change
  // the document on each regeneration.
  EXPECT_EQ(again->components[1].transform, pin.transform);
}

// Four components share one embedded source and a fifth names a file that does not exist, which
// must fail that component and not the run.
TEST(RegenAssembly, DisplayNamesSharedLoadsAndScale) {
  Loader loader;
  const std::string bracket = embedded("bracket", box_feature(0.2, 0.3, 0.4));
  auto state = loader.run(assembly_of(doc_text(
      component("c1", bracket) + ", " + component("c2", bracket) + ", " +
      component("c3", bracket, R"(, "name": "Left")") + ", " + component("c4", bracket) + ", " +
      component("c5", R"({"path": "/nonexistent/part.lvcad"})"))));
  ASSERT_TRUE(state.has_value()) << state.error().message;
  std::vector<std::string> names;
  for (const ComponentResult& c : state->components) names.push_back(c.name);
  // Unnamed copies of a part are numbered in document order. The component with its own name takes
  // no number, so c4 becomes <3> and not <4>. A source that failed to load gives no part name, so
  // c5 falls back to its id.
  EXPECT_EQ(names, (std::vector<std::string>{"bracket <1>", "bracket <2>", "Left", "bracket <3>", "c5"}));
  // Equal pointers show that the model is shared, and the counter below shows that the part was
  // regenerated once for its four uses.
  EXPECT_EQ(state->components[0].model.get(), state->components[3].model.get());
  EXPECT_EQ(loader.counters.regenerated.load(), 1u);
  EXPECT_EQ(state->components[4].status, ComponentStatus::Error);
  EXPECT_FALSE(state->components[4].model);
  EXPECT_TRUE(state->components[4].bounds.is_empty());
  // Everything lies within a box smaller than 1 mm across.
  EXPECT_EQ(state->scale, 1.0);
}

// The three components take separate paths: a contradictory transform, a suppressed component, and
// a fixed one with a rotation. The contradiction passes validation in assembly_of and is reported
// on its component during regeneration.
TEST(RegenAssembly, PlacementsThatCannotBeBuiltAndSuppressedComponents) {
  Loader loader;
  const std::string box = embedded("box", box_feature(10, 10, 10));
  auto state = loader.run(assembly_of(doc_text(
      component("c1", box, R"(, "transform": {"rotation": [90, 0, 0], "quaternion": [0, 0, 0, 1]})") + ", " +
      component("c2", box, R"(, "suppressed": true)") + ", " +
      component("c3", box, R"(, "fixed": true, "transform": {"rotation": [90, 0, 0]})"))));
  ASSERT_TRUE(state.has_value()) << state.error().message;
  const auto& c = state->components;
  EXPECT_EQ(c[0].status, ComponentStatus::Error);
  EXPECT_EQ(c[0].message, "give transform.rotation or transform.quaternion, not both");
  // A component whose transform was refused still carries a usable placement, the default one.
  EXPECT_EQ(c[0].placement, solver::RigidTransform{});
  EXPECT_EQ(c[1].status, ComponentStatus::Suppressed);
  EXPECT_FALSE(c[1].model);
  // A suppressed component takes no part in the solve, so it has no freedoms to report.
  EXPECT_EQ(c[1].dof, 0u);
  // Unmoved: the rotation stays as written, not rewritten from the matrix.
  EXPECT_EQ(c[2].transform.rotation, (std::array<double, 3>{90, 0, 0}));
  EXPECT_FALSE(c[2].transform.quaternion);
}

TEST(TransformFromPlacement, AnglesAndQuaternionsRounded) {
  // The first nine numbers are the rotation, row by row, and the last three the translation. This
  // rotation takes X to Y, a turn of +90 degrees about Z. The tiny offsets are there to be rounded
  // away.
  const solver::RigidTransform quarter_z{{0, -1, 0, 1, 0, 0, 0, 0, 1, 1e-12, -1e-12, 5}};
  const Transform angles = transform_from_placement(quarter_z, false);
  EXPECT_EQ(angles.rotation, (std::array<double, 3>{0, 0, 90}));
  EXPECT_FALSE(angles.quaternion);
  EXPECT_EQ(angles.position, (std::array<double, 3>{0, 0, 5}));
  // The comparison above cannot see this, because -0.0 equals 0.0.
  EXPECT_FALSE(std::signbit(angles.position[1]));  // -1e-12 rounds to +0
  const Transform quaternion = transform_from_placement(quarter_z, true);
  // The order is x, y, z, w. For 90 degrees about Z, z and w are the sine and cosine of 45
  // degrees, rounded to ten decimals.
  EXPECT_EQ(quaternion.quaternion, (std::array<double, 4>{0, 0, 0.7071067812, 0.7071067812}));
  EXPECT_FALSE(quaternion.rotation);
  // No rotation is written as an absent field, not as three zeros.
  EXPECT_FALSE(transform_from_placement(solver::RigidTransform{}, false).rotation);
  // Half a turn about X: the trace is negative, x leads.
  const solver::RigidTransform half_x{{1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0}};
  // The trace is 1 - 1 - 1 = -1 and w is 0, so a conversion that divides by w would fail here.
  EXPECT_EQ(transform_from_placement(half_x, true).quaternion, (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_EQ(transform_from_placement(half_x, false).rotation, (std::array<double, 3>{180, 0, 0}));
}

// An unknown id and a suppressed component are refused with the same message, since neither has a
// loaded body to grab.
TEST(RegenAssembly, DragOfAComponentThatIsNotLoadedEndsTheRun) {
  Loader loader;
  const AssemblyDocument doc = assembly_of(doc_text(
      component("c1", embedded("box", box_feature(10, 10, 10))) + ", " +
      component("c2", embedded("box", box_feature(10, 10, 10)), R"(, "suppressed": true)")));
  for (const std::string id : {"c9", "c2"}) {
    auto state = loader.run(doc, std::nullopt, DragSpec{id, {0, 0, 0}, {1, 0, 0}});
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), (RegenError{RegenFailure::Refused, fmt::format("no loaded component '{}' to drag", id)}));
  }
  // The same document accepts a drag of its loaded box, so the refusals come from the id. The box
  // is grabbed at its far corner and pulled 20 along X.
  auto dragged = loader.run(doc, std::nullopt, DragSpec{"c1", {10, 10, 10}, {30, 10, 10}});
  ASSERT_TRUE(dragged.has_value()) << dragged.error().message;
  // A free component: the grab point reaches the target.
  const core::Point3 grabbed = solver::apply_point(dragged->components[0].placement, {10, 10, 10});
  EXPECT_NEAR(grabbed.x, 30.0, 1e-6);
  EXPECT_NEAR(grabbed.y, 10.0, 1e-6);
  EXPECT_NEAR(grabbed.z, 10.0, 1e-6);
}

// The kernel, asking the current operation to cancel once a STEP file has
// been imported: the request arrives while the sources load.
class CancellingKernel : public part::testing::ForwardingKernel {
 public:
  std::expected<adapter::ImportedModel, api::KernelError> import_model(std::string_view content,
                                                                       double tolerance) const override {
    auto model = real.import_model(content, tolerance);
    // The import still returns its model, so the run can only end because it notices the request
    // later. Outside an OperationScope there may be no current operation, hence the test.
    if (auto operation = operations::current_operation()) operation->cancel.cancel();
    return model;
  }
};

// Both components use one STEP file, so there is a single source to load. The lock mate gives the
// run a later stage that it must not reach.
TEST(RegenAssembly, CancelAfterLoadingPreparesNoMate) {
  CancellingKernel kernel;
  Loader loader;
  loader.kernel = &kernel;
  const test_support::TempFolder folder("cancel");
  const auto step = folder.write(
      "box.step", kernel.real.export_step(std::vector{kernel.real.make_box({0, 0, 0}, {10, 20, 30}).value()}, "box").value());
  const std::string source = fmt::format(R"({{"step": "{}"}})", step.string());
  const AssemblyDocument doc = assembly_of(doc_text(
      component("c1", source) + ", " + component("c2", source),
      R"({"id": "m1", "type": "lock", "a": {"component": "c1"}, "b": {"component": "c2"}})"));
  auto registry = std::make_shared<operations::OperationRegistry>();
  auto begun = operations::begin_operation(registry, "test");
  // std::get throws if no operation could be begun, which ends the test here.
  auto& guard = std::get<operations::OperationGuard>(begun);
  std::expected<AssemblyRegenState, RegenError> state = std::unexpected(RegenError{});
  {
    // Makes the operation current just for the run, which is how the kernel finds it. The result
    // is declared outside the block so that it can be checked afterwards.
    const operations::OperationScope scope(guard.operation());
    state = loader.run(doc);
  }
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error().message, "cancelled");
  EXPECT_EQ(state.error().kind, RegenFailure::Cancelled);
  // The stage text belongs to a record shared with the operation's other users, so it is read
  // under the operation's mutex.
  const std::lock_guard lock(guard.operation()->mutex);
  // The run stopped before its mate stage.
  EXPECT_EQ(guard.operation()->record.stage, "loading 1 component source(s) for 2 component(s)");
  EXPECT_EQ(loader.started_checks, 1);
}

// The kernel, failing while listing faces (a mate reference asks for them).
class ThrowingKernel : public part::testing::ForwardingKernel {
 public:
  std::expected<std::vector<adapter::FaceOutline>, api::KernelError> list_faces(
      const api::BodyHandle&) const override {
    // Mode 0 throws a standard exception, mode 1 something that is not one, and other modes the
    // cancellation type, so the handler meets each kind it has to tell apart.
    switch (mode) {
      case 0: throw std::runtime_error("boom");
      case 1: throw 42;
      default: throw core::Cancelled{};
    }
  }
  int mode = 0;
};

// Nothing thrown in a kernel call may escape the run. A standard exception adds its text to the
// message, another type gets a fixed text, and Cancelled is reported as a cancellation and not as
// a crash. The document needs its mates, as they cause the face listing.
TEST(RunAssemblyRegeneration, CrashesAndCancellationsComeBackAsErrors) {
  struct Case {
    int mode;
    RegenError expected;
  };
  const Case cases[] = {
      {0, {RegenFailure::Crashed, "assembly regeneration crashed: boom"}},
      {1, {RegenFailure::Crashed, "assembly regeneration crashed: unknown panic"}},
      {2, {RegenFailure::Cancelled, "the operation was cancelled before it committed; nothing was changed"}},
  };
  const AssemblyDocument doc = assembly_of(pin_on_disc("[0, 0, 10]"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A new kernel and Loader for each case keep cached results and the count of started checks
    // from carrying over.
    ThrowingKernel kernel;
    kernel.mode = c.mode;
    Loader loader;
    loader.kernel = &kernel;
    auto state = loader.run(doc);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), c.expected);
    EXPECT_EQ(loader.started_checks, 1);  // checks start after failed runs too
  }
}

// One sub-assembly has a usable part and a missing one, the other only a missing one. The first
// loads with a message about the gap; the second has nothing to show and becomes an error.
TEST(RegenAssembly, SubAssembliesAreFlattenedWithTheirProblems) {
  const test_support::TempFolder folder("subasm");
  folder.write("frame.lvasm", doc_text(component("c1", embedded("rail", box_feature(10, 20, 30)),
                                                 R"(, "transform": {"position": [0, 0, 5]})") +
                                           ", " + component("c2", R"({"path": "missing.lvcad"})"),
                                       "", "Frame"));
  folder.write("empty.lvasm", doc_text(component("c1", R"({"path": "missing.lvcad"})"), "", "Frame"));
  Loader loader;
  // The relative paths are found because the folder is passed as the base of the run.
  auto state = loader.run(assembly_of(doc_text(component("c1", R"({"path": "frame.lvasm"})") + ", " +
                                               component("c2", R"({"path": "empty.lvasm"})"))),
                          folder.path);
  ASSERT_TRUE(state.has_value()) << state.error().message;
  const ComponentResult& frame = state->components[0];
  ASSERT_EQ(frame.status, ComponentStatus::Ok) << frame.message.value_or("");
  ASSERT_TRUE(frame.model);
  EXPECT_EQ(frame.model->kind, ModelKind::Assembly);
  EXPECT_EQ(frame.name, "Frame");
  ASSERT_EQ(frame.model->bodies.size(), 1u);
  // The id of a flattened body starts with the id of its component inside the sub-assembly, which
  // keeps bodies of different components apart.
  EXPECT_EQ(frame.model->bodies[0].id, "c1.b0");
  EXPECT_NEAR(frame.model->bodies[0].bbox.min.z, 5.0, 1e-6);  // placed in the sub-assembly
  ASSERT_TRUE(frame.message.has_value());
  EXPECT_TRUE(frame.message->starts_with("Frame: component c2: ")) << *frame.message;
  // The component that failed to load is not listed; it appears only in the message.
  ASSERT_EQ(frame.model->components.size(), 1u);
  EXPECT_EQ(frame.model->components[0].id, "c1");
  const ComponentResult& empty = state->components[1];
  EXPECT_EQ(empty.status, ComponentStatus::Error);
  // The message uses the name in the document, not the file name empty.lvasm.
  EXPECT_EQ(empty.message, "sub-assembly 'Frame' has no bodies");
}

}  // namespace
}  // namespace lv::assembly
