/*
 * Runs the whole design check against small program states held in memory and compares the report,
 * or the refusal, with fixed expectations. Part bodies come from one shared kernel and are dressed
 * as regenerated bodies, while each program state carries a kernel of its own, which the failure
 * tests swap for one that throws or offers no modeller. Imported models are filled in by hand and
 * hold display meshes only. The part tests look their model up as "m1", the id a new registry
 * hands out first, so the part is added before other models.
 */
#include "core/check/run/design_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "core/check/check_run.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/drawing/document.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::check {
namespace {

using document::ErrorKind;

// Built on first use and shared by the helpers below; its handles are also given to states that
// run on another kernel object.
const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

// A failed kernel call makes value() throw, which ends the test there instead of passing on an
// unusable handle.
api::BodyHandle box(const core::Point3& lo, const core::Point3& hi) { return kernel().make_box(lo, hi).value(); }

// Encodes the mesh into the byte form a body carries in the program state, because the check has
// to decode it again.
part::SharedBytes kdm_of(const api::BodyHandle& body) {
  return std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(kernel().tessellate_body(body, 0.05).value()));
}

// Mesh and volume are both taken from the same handle, so the exact and the tessellated view of
// the body agree.
part::FinishedBody finished(std::string id, const api::BodyHandle& body) {
  part::FinishedBody f;
  // The name is built first because the next line moves id away.
  f.name = "Body " + id;
  f.id = std::move(id);
  f.handle = body;
  f.mesh = kdm_of(body);
  f.volume = kernel().body_mass_properties(body).value().volume;
  return f;
}

// A program state on `k` whose model "m1" is a part at revision 3 with the
// bodies and hole records.
std::shared_ptr<document::LumovessaState> part_state(std::vector<part::FinishedBody> bodies,
                                                     std::vector<part::CachedHole> holes = {},
                                                     std::shared_ptr<const interface::Kernel> k =
                                                         std::make_shared<interface::KernelObject>()) {
  auto state = document::make_lumovessa_state(std::move(k));
  auto outcome = std::make_shared<part::RegenOutcome>();
  outcome->bodies = std::move(bodies);
  outcome->holes = std::move(holes);
  document::PartState part = document::new_part_state(part::PartDocument{}, std::move(outcome), 1);
  // Reappears as the report's revision and as r3 in the heatmap's mesh path, which shows the tests
  // which revision was read.
  part.revision = 3;
  // The first id of the new registry is the "m1" that the requests name.
  state->registry.add(std::make_shared<document::OpenPart>(state->registry.next_model_id(), std::move(part)));
  return state;
}

// The request says "m1" even where Refusals runs it on another model; there the id passed to
// run_design_check decides which model is looked up.
CheckRequest request_for(Process process) {
  CheckRequest r;
  r.model_id = "m1";
  r.process = process;
  return r;
}

TEST(DesignCheck, PartEndToEnd) {
  // A thin plate and a drilled block made by an M6 tapped wizard hole.
  const api::BodyHandle plate = box({0, 0, 0}, {30, 20, 0.5});
  // The drill starts 1 mm under the block and is 12 mm long, so it reaches from z = -1 to z = 11
  // and passes clean through the 10 mm block.
  const api::BodyHandle drilled =
      kernel().boolean(box({50, 0, 0}, {90, 40, 10}), kernel().make_cylinder({70, 20, -1}, {0, 0, 1}, 2.5, 12).value(),
                       boolean::BooleanOp::Cut).value();
  // The record describes the same cut as the geometry: radius 2.5 gives diameter 5.0, and the
  // origin sits on the top face with the axis pointing down into the block.
  part::CachedHole tapped;
  tapped.feature = "f7";
  tapped.body = "b2";
  tapped.kind = "tapped";
  tapped.size = "M6x1";
  tapped.origin = {70, 20, 10};
  tapped.axis = {0, 0, -1};
  tapped.diameter = 5.0;
  tapped.through = true;
  tapped.wizard = true;
  const auto state = part_state({finished("b1", plate), finished("b2", drilled)}, {tapped});

  const auto report = run_design_check(*state, "m1", request_for(Process::Cnc));
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->model_id, "m1");
  EXPECT_EQ(report->revision, 3u);
  EXPECT_TRUE(report->exact);
  EXPECT_EQ(report->stats.bodies, 2u);
  ASSERT_FALSE(report->issues.empty());
  // The 0.5 mm plate is under the 0.8 mm that CNC needs, so its wall finding opens the list.
  EXPECT_EQ(report->issues[0].id, "i1");
  EXPECT_EQ(report->issues[0].rule, "min_wall");
  EXPECT_EQ(report->issues[0].location.body_id, "b1");
  EXPECT_EQ(report->issues[0].message, "Wall is 0.5 mm thick here; CNC machining needs at least 0.8 mm");
  ASSERT_EQ(report->holes.size(), 1u);
  // The hole is tied to its feature record, which supplies the identity and the id f7; its 5 mm
  // diameter is reported as the tap drill of M6.
  EXPECT_EQ(report->holes[0].body_id, "b2");
  EXPECT_EQ(report->holes[0].standard, "M6 tap drill");
  EXPECT_EQ(report->holes[0].identity, "feature");
  EXPECT_EQ(report->holes[0].feature, "f7");
  EXPECT_EQ(report->notes, std::vector<std::string>{std::string(kWallThicknessNote)});

  // Only the block, with its thickness heatmap on the revision's mesh.
  CheckRequest one = request_for(Process::Cnc);
  // Naming a body narrows the rules, the body count and the heatmap alike.
  one.body_id = "b2";
  one.heatmap = HeatmapKind::Thickness;
  const auto block = run_design_check(*state, "m1", one);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->stats.bodies, 1u);
  for (const CheckIssue& issue : block->issues) EXPECT_EQ(issue.location.body_id, "b2");
  ASSERT_TRUE(block->heatmap.has_value());
  ASSERT_EQ(block->heatmap->bodies.size(), 1u);
  EXPECT_EQ(block->heatmap->bodies[0].mesh_path, "mesh/m1/r3/b2");
}

TEST(DesignCheck, Refusals) {
  const auto state = part_state({finished("b1", box({0, 0, 0}, {10, 10, 10}))});
  // These models bring their own ids, so that the table below can name them.
  state->registry.add(std::make_shared<document::OpenDrawing>("m2", drawing::DrawingDocument{}, 1));
  state->registry.add(std::make_shared<document::OpenAssembly>("m3", document::AssemblyState{}));
  state->registry.add(std::make_shared<document::OpenPart>(
      "m4", document::new_part_state(part::PartDocument{}, std::make_shared<const part::RegenOutcome>(), 1)));
  // Three bytes cannot form a mesh, so this model fails at decoding.
  document::ImportedModel broken;
  broken.summary.model_id = "m5";
  broken.summary.kind = part::ModelKind::Imported;
  broken.summary.bodies.push_back({.body_id = "b0", .name = "x"});
  broken.meshes.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}));
  state->registry.add(std::move(broken));
  // An encoded mesh without content does decode, which separates this model from m5: it is refused
  // for having nothing to check, not for a mesh error.
  document::ImportedModel empty_mesh;
  empty_mesh.summary.model_id = "m6";
  empty_mesh.summary.kind = part::ModelKind::Imported;
  empty_mesh.summary.bodies.push_back({.body_id = "b0", .name = "x"});
  empty_mesh.meshes.push_back(std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh({})));
  state->registry.add(std::move(empty_mesh));

  // Zero is refused because a limit must be positive; a rule is switched off with null instead.
  CheckParams bad;
  bad.min_wall = LimitOverride::of(0);
  struct Case {
    std::string model;
    std::optional<std::string> body;
    bool bad_params;
    ErrorKind kind;
    std::string message;
    std::optional<std::string> hint;
  };
  // The first two rows differ only in their parameters and pin the order of the checks: with a bad
  // limit, the unknown id m9 is never reported. The m6 rows show that naming a body whose mesh is
  // empty still gives the empty-model refusal, whereas b7, which m1 lacks, is not found.
  const Case cases[] = {
      {"m9", {}, true, ErrorKind::BadRequest, "params.minWall must be a positive number (or null to disable)", {}},
      {"m9", {}, false, ErrorKind::NotFound, "no open model with id 'm9'", {}},
      {"m2", {}, false, ErrorKind::BadRequest, "model 'm2' is a drawing; check its source part instead", {}},
      {"m3", {}, false, ErrorKind::Unsupported, "the design check works on parts and imported models, not assemblies",
       "open the component part and check it, or use check_interference for the assembly"},
      {"m4", {}, false, ErrorKind::BadRequest, "the model has no bodies to check",
       "add a feature that creates a solid first"},
      {"m6", {}, false, ErrorKind::BadRequest, "the model has no bodies to check",
       "add a feature that creates a solid first"},
      {"m6", "b0", false, ErrorKind::BadRequest, "the model has no bodies to check",
       "add a feature that creates a solid first"},
      {"m1", "b7", false, ErrorKind::NotFound, "no body 'b7' in model 'm1'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.message);
    CheckRequest request = request_for(Process::Cnc);
    request.body_id = c.body;
    if (c.bad_params) request.params = bad;
    const auto report = run_design_check(*state, c.model, request);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind, c.kind);
    EXPECT_EQ(report.error().message, c.message);
    EXPECT_EQ(report.error().hint, c.hint);
  }
  // Kept out of the table because only the prefix of this message is fixed; the text after it is
  // left open.
  const auto undecodable = run_design_check(*state, "m5", request_for(Process::Cnc));
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_EQ(undecodable.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(undecodable.error().message.starts_with("mesh: "));
}

TEST(DesignCheck, ImportedModel) {
  const auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  document::ImportedModel model;
  model.summary.model_id = "m1";
  model.summary.kind = part::ModelKind::Imported;
  model.summary.bodies.push_back({.body_id = "b1", .name = "Solid", .mesh_path = "mesh/m1/b1", .volume = 1000.0});
  model.summary.bodies.push_back({.body_id = "b2", .name = "No mesh"});
  // Two bodies but one mesh: b1 is checked and b2, which has none, is left out, hence the body
  // count of 1 below.
  model.meshes.push_back(kdm_of(box({0, 0, 0}, {10, 10, 10})));
  state->registry.add(std::move(model));
  CheckRequest request = request_for(Process::PrintFdm);
  request.heatmap = HeatmapKind::Overhang;
  const auto report = run_design_check(*state, "m1", request);
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_FALSE(report->exact);
  EXPECT_FALSE(report->revision.has_value());
  EXPECT_EQ(report->stats.bodies, 1u);
  // The comparison includes the order: the note on imported models precedes the one on wall
  // thickness.
  EXPECT_EQ(report->notes, (std::vector<std::string>{std::string(kImportedModelNote), std::string(kWallThicknessNote)}));
  // The streamed front() is evaluated only when the expectation fails, that is, when there is an
  // issue to take it from.
  EXPECT_TRUE(report->issues.empty()) << report->issues.front().message;
  ASSERT_TRUE(report->heatmap.has_value());
  EXPECT_EQ(report->heatmap->bodies.at(0).mesh_path, "mesh/m1/b1");
  EXPECT_EQ(report->heatmap->unit, "deg");
}

// A kernel whose validity check crashes on every call, or that offers no
// modelling at all.
class CrashingValidityKernel : public part::testing::ForwardingKernel {
 public:
  std::expected<adapter::ValidityReport, api::KernelError> check_validity(const api::BodyHandle&) const override {
    // Thrown, not returned as a KernelError, so that the call leaves by the exception path.
    throw std::runtime_error("validity exploded");
  }
};
class NoModelerKernel : public part::testing::ForwardingKernel {
 public:
  bool offers_modeler() const override { return false; }
};

TEST(DesignCheck, KernelFailures) {
  const api::BodyHandle body = box({0, 0, 0}, {10, 10, 10});
  // The crash only removes the validity report: the check completes.
  const auto crashing = part_state({finished("b1", body)}, {}, std::make_shared<CrashingValidityKernel>());
  const auto report = run_design_check(*crashing, "m1", request_for(Process::General));
  ASSERT_TRUE(report.has_value()) << report.error().message;
  // The lost validity result neither raises an issue nor makes the report inexact.
  EXPECT_TRUE(report->issues.empty());
  EXPECT_TRUE(report->exact);

  // The body is the same good block as above, so the refusal can come only from the kernel's
  // answer about modelling.
  const auto plain = part_state({finished("b1", body)}, {}, std::make_shared<NoModelerKernel>());
  const auto refused = run_design_check(*plain, "m1", request_for(Process::General));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), document::command_error(ErrorKind::Unsupported,
                                                     "kernel 'lumovessa-kernel' does not support parametric modeling"));
}

TEST(DesignCheck, CrashText) {
  // Every display mesh in the registry passed the mesh check, so nothing
  // there makes the model builder fault; the guard's conversion is tested
  // on its own.
  const auto crash_of = [](auto thrown) {
    // A real throw is needed because current_exception() yields a non-null pointer only while an
    // exception is being handled.
    try {
      throw thrown;
    } catch (...) {
      return design_check_crash(std::current_exception());
    }
  };
  const document::CommandError error = crash_of(std::invalid_argument("face range 0 (0 + 9) lies outside its array of 3"));
  EXPECT_EQ(error.kind, ErrorKind::Panic);
  EXPECT_EQ(error.message, "design check crashed: face range 0 (0 + 9) lies outside its array of 3");
  EXPECT_FALSE(error.hint.has_value());
  // An int is not a std::exception and has no what() to quote, so the fixed text stands in.
  EXPECT_EQ(crash_of(42).message, "design check crashed: unknown panic");
}

}  // namespace
}  // namespace lv::check
