/*
 * Runs the surface analysis on small bodies whose angles, curvatures and edge counts can be worked
 * out by hand, and checks the reports, issue wording and errors. The part tests make bodies with
 * one shared kernel, place them in a fresh program state as model "m1" and analyse that model by
 * id. Drawings, assemblies and imported models are added to the registry or imported by the tests
 * that need them. Further tests cover the request sent to the kernel and the curvature field. Each
 * test builds its own state, so they can run in any order.
 */
#include "core/surface_analysis/analyze_surfaces.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/document/model_open.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/drawing/document.hpp"
#include "core/surface_analysis/analysis_bodies.hpp"
#include "core/surface_analysis/curvature_display.hpp"
#include "core/surface_analysis/report_json.hpp"
#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/analysis/tests/analysis_bodies.hpp"
#include "kernel/api/kdm.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::surface_analysis {
namespace {

namespace profile = sections::profile;

// Built on the first call and kept until the process ends, so the body handles a test holds never
// outlive it.
const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

// A body to put in the test part; the id doubles as the finished body's name.
struct Body {
  std::string id;
  api::BodyHandle handle;
};

// A program state whose model "m1" is a part at revision 3 holding the
// bodies, each with its display mesh.
std::shared_ptr<document::LumovessaState> part_state(const std::vector<Body>& bodies) {
  // The state owns a kernel object of its own, separate from the shared one that makes the handles
  // and the meshes.
  auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  auto outcome = std::make_shared<part::RegenOutcome>();
  for (const Body& b : bodies) {
    part::FinishedBody f;
    f.id = b.id;
    f.name = b.id;
    f.handle = b.handle;
    f.mesh = std::make_shared<const std::vector<std::uint8_t>>(
        api::encode_kdm_mesh(kernel().tessellate_body(b.handle, 0.05).value()));
    // A body counts as exact when the kernel gives no reason for it being mesh-only, so the flag
    // follows the handle and no test sets it by hand.
    f.exact = !kernel().mesh_only_reason(b.handle).has_value();
    outcome->bodies.push_back(std::move(f));
  }
  document::PartState part = document::new_part_state(part::PartDocument{}, std::move(outcome), 1);
  // CubeEdgesAreSharpAndPass reads this 3 back from the report, which ties the report's revision
  // to the part's.
  part.revision = 3;
  // The first id a fresh registry hands out is "m1", which the tests spell out; adding another
  // model before this one would break them.
  state->registry.add(std::make_shared<document::OpenPart>(state->registry.next_model_id(), std::move(part)));
  return state;
}

// A failed analysis is recorded and an empty report returned, because ASSERT macros cannot be used
// in a function that returns a value. The calling test then carries on, so it should check sizes
// before indexing into the result.
SurfaceAnalysisReport analysed(const std::vector<Body>& bodies, AnalyzeOptions options = {}) {
  const auto state = part_state(bodies);
  auto report = analyze_surface_continuity(*state, "m1", options);
  EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().message);
  return report ? std::move(*report) : SurfaceAnalysisReport{};
}

// Leaves the seven thresholds at their defaults. An absent level means no requirement, while
// ContinuityLevel::None is a requirement that has been set; the report tells the two apart.
AnalyzeOptions requiring(std::optional<ContinuityLevel> level) {
  AnalyzeOptions o;
  o.spec.required = level;
  return o;
}

// The frame sits at the origin along the model's axes, so outline coordinates are model x and y,
// and the body rises from z = 0 to z = height.
api::BodyHandle extruded(const profile::Segments& outline, double height) {
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  return kernel().extrude(kernel().face_from_profile(xy, outline, {}).value(), {0, 0, height}).value();
}

// Two lines 10 long joined by half circles of radius 4, extruded 6 high.
api::BodyHandle slot() {
  // Each segment starts where the previous one ended, and the last returns to (0, -4) to close the
  // outline. An arc names a point it passes through and then its end: from (10, -4) through (14,
  // 0) to (10, 4). Where line meets arc the normals agree but the curvature steps from 0 to 1/4,
  // which gives four tangent edges that are not G2.
  return extruded({{0, -4},
                   {profile::Line{{10, -4}}, profile::Arc{{14, 0}, {10, 4}}, profile::Line{{0, 4}},
                    profile::Arc{{-4, 0}, {0, -4}}}},
                  6);
}

// Pairs a bad threshold with an unknown model id, so the error that comes back shows which check
// ran first.
TEST(AnalyzeSurfaces, SpecCheckedFirst) {
  const auto state = part_state({});
  struct Case {
    // A pointer to the member under test: each row spoils one number and the others keep their
    // valid defaults.
    double AcceptanceSpec::*member;
    double value;
    const char* message;
  };
  // NaN compares false with everything, so a plain `value < 0` check would let it through, and
  // infinity would pass it too. The -1e-300 row shows that there is no tolerance below zero.
  const Case cases[] = {
      {&AcceptanceSpec::g1_angle_deg, -1, "spec.g1AngleDeg must be a non-negative number"},
      {&AcceptanceSpec::g0_gap_mm, std::nan(""), "spec.g0GapMm must be a non-negative number"},
      {&AcceptanceSpec::near_miss_angle_deg, INFINITY, "spec.nearMissAngleDeg must be a non-negative number"},
      {&AcceptanceSpec::ripple_curvature_tol, -1e-300, "spec.rippleCurvatureTol must be a non-negative number"},
  };
  for (const Case& c : cases) {
    AnalyzeOptions options;
    options.spec.*c.member = c.value;
    // Checked before the model is looked for.
    const auto report = analyze_surface_continuity(*state, "nowhere", options);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), document::bad_request(c.message));
  }
  // Negative zero does not compare below zero, so it is accepted. Getting the not-found error
  // proves that the criteria passed and the model lookup was reached.
  AnalyzeOptions negative_zero;
  negative_zero.spec.g1_angle_deg = -0.0;
  EXPECT_EQ(analyze_surface_continuity(*state, "nowhere", negative_zero).error(),
            document::not_found("no open model with id 'nowhere'"));
}

TEST(AnalyzeSurfaces, KernelRequest) {
  struct Samples {
    std::uint64_t asked;
    std::uint32_t used;
  };
  // The option has 64 bits and the request 32; after the clamp to 2..512 the value fits, even for
  // UINT64_MAX.
  for (const Samples s : {Samples{0, 2}, {1, 2}, {2, 2}, {16, 16}, {512, 512}, {10000, 512}, {UINT64_MAX, 512}}) {
    AnalyzeOptions o;
    o.samples_per_edge = s.asked;
    EXPECT_EQ(kernel_request(o).samples_per_edge, s.used) << s.asked;
  }
  using Ids = std::vector<std::uint32_t>;
  // What the caller selects, then what the kernel should be sent. An absent list and an empty one
  // differ: absent means no restriction, empty means none at all.
  struct Selection {
    std::optional<Ids> faces, edges;
    std::optional<Ids> sent_faces, sent_edges;
    bool edges_of_faces;
  };
  // Faces alone also bring in the edges around them, through edges_of_faces. Edges alone send an
  // empty face list, so no face is measured. When both are given, each list goes through as it is
  // and the flag stays off.
  const Selection table[] = {
      {{}, {}, {}, {}, false},
      {Ids{1, 2}, {}, Ids{1, 2}, {}, true},
      {{}, Ids{3}, Ids{}, Ids{3}, false},
      {Ids{1}, Ids{3}, Ids{1}, Ids{3}, false},
  };
  for (const Selection& s : table) {
    AnalyzeOptions o;
    o.face_ids = s.faces;
    o.edge_ids = s.edges;
    o.include_control_net = true;
    const analysis::SurfaceAnalysisOptions r = kernel_request(o);
    EXPECT_EQ(r.selected_faces, s.sent_faces);
    EXPECT_EQ(r.selected_edges, s.sent_edges);
    EXPECT_EQ(r.edges_of_faces, s.edges_of_faces);
    // No option changes the grid: 24 is kFaceGridDensity.
    EXPECT_EQ(r.grid_size, 24u);
    EXPECT_TRUE(r.include_control_net);
  }
}

// A cube's faces meet without a gap but at 90°, so all twelve edges reach G0 only. With no
// requirement set, 90° lies far above the 2° near-miss limit, so these count as intended sharp
// edges and raise no issue.
TEST(AnalyzeSurfaces, CubeEdgesAreSharpAndPass) {
  const SurfaceAnalysisReport r = analysed({{"b1", kernel().make_box({0, 0, 0}, {10, 10, 10}).value()}});
  EXPECT_EQ(r.model_id, "m1");
  EXPECT_EQ(r.revision, 3u);
  EXPECT_EQ(r.summary.edges_checked, 12u);
  EXPECT_EQ(r.summary.by_continuity, (ContinuityCounts{.g0 = 12}));
  EXPECT_EQ(r.summary.failing, 0u);
  EXPECT_TRUE(r.issues.empty());
  EXPECT_TRUE(r.summary.groups.empty());
  for (const EdgeContinuity& e : r.edges) {
    EXPECT_TRUE(e.passes);
    EXPECT_NEAR(e.max_angle_deg, 90, 1e-9);
    EXPECT_FALSE(e.seam);
  }
  ASSERT_EQ(r.faces.size(), 6u);
  for (const FaceQuality& f : r.faces) {
    EXPECT_EQ(f.surface_type, "plane");
    EXPECT_NEAR(f.area_mm2, 100, 1e-9);
    EXPECT_EQ(f.k_min, 0.0);
    EXPECT_EQ(f.k_max, 0.0);
    EXPECT_EQ(f.gaussian_max, 0.0);
    EXPECT_EQ(f.mean_min, 0.0);
    EXPECT_EQ(f.min_radius_mm, std::nullopt);
    EXPECT_FALSE(f.sliver);
  }
  // A flat face has no smallest radius; the member is still written, as null.
  const std::string text = report_text(r);
  EXPECT_NE(text.find(R"("minRadiusMm":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("byContinuity":{"g0":12,"g1":0,"g2":0,"none":0})"), std::string::npos);
}

// The seam is where one face closes on itself, so both sides name the same face and the surface
// runs on smoothly across it, reaching G2.
TEST(AnalyzeSurfaces, SeamOfAHandBuiltCylinder) {
  const auto body = analysis::testing::solid_body({analysis::testing::seam_cylinder_shell(3, 5)});
  const SurfaceAnalysisReport r = analysed({{"b1", body}});
  const auto seam = std::find_if(r.edges.begin(), r.edges.end(), [](const EdgeContinuity& e) { return e.seam; });
  ASSERT_NE(seam, r.edges.end());
  EXPECT_EQ(seam->face_a, seam->face_b);
  EXPECT_EQ(seam->achieved, ContinuityLevel::G2);
  EXPECT_EQ(seam->max_curve_offset_mm, 0.0);
  EXPECT_TRUE(seam->passes);
}

// Both principal curvatures of a radius 10 sphere are 1/10 = 0.1. How many faces the kernel uses
// is left open, so the checks loop over whatever comes back.
TEST(AnalyzeSurfaces, SpherePolesAndMeridians) {
  const SurfaceAnalysisReport r = analysed({{"b1", kernel().make_sphere({0, 0, 0}, 10).value()}});
  ASSERT_FALSE(r.faces.empty());
  std::size_t pole_issues = 0;
  for (const SurfaceIssue& i : r.issues) {
    // The message check below dereferences face_id, so an issue of another kind, which may lack a
    // face, has to end the test here.
    ASSERT_EQ(i.kind, SurfaceIssueKind::Singularity) << i.message;
    EXPECT_EQ(i.severity, Severity::Info);
    EXPECT_EQ(i.message, fmt::format("face {} has 2 degenerate parameter point(s) (pole: the surface normal is "
                                     "undefined there)",
                                     *i.face_id));
    ++pole_issues;
  }
  EXPECT_GE(pole_issues, 1u);
  for (const FaceQuality& f : r.faces) {
    EXPECT_EQ(f.surface_type, "sphere");
    EXPECT_NEAR(f.k_min, 0.1, 1e-6);
    EXPECT_NEAR(f.k_max, 0.1, 1e-6);
    ASSERT_TRUE(f.min_radius_mm.has_value());
    // The radius is 1/k, so an error of 1e-6 in k = 0.1 grows to about 1e-6 × 10² = 1e-4, hence
    // the wider tolerance.
    EXPECT_NEAR(*f.min_radius_mm, 10, 1e-4);
  }
  ASSERT_FALSE(r.edges.empty());
  for (const EdgeContinuity& e : r.edges) {
    EXPECT_EQ(e.achieved, ContinuityLevel::G2) << "edge " << e.edge_id;
    EXPECT_TRUE(e.passes);
  }
}

// Analyses one body under no requirement, under G2 and under None, to show that the measured
// continuity stays put while the verdict changes.
TEST(AnalyzeSurfaces, SlotTangentEdgesAgainstRequirements) {
  const api::BodyHandle body = slot();
  SurfaceAnalysisReport r = analysed({{"b1", body}});
  std::vector<std::uint32_t> tangent;
  for (const EdgeContinuity& e : r.edges) {
    // Remembered by id, because the second analysis looks up the issue of each of these edges.
    if (e.achieved == ContinuityLevel::G1) tangent.push_back(e.edge_id);
    EXPECT_TRUE(e.passes);
  }
  ASSERT_EQ(tangent.size(), 4u);
  EXPECT_TRUE(r.issues.empty());

  r = analysed({{"b1", body}}, requiring(ContinuityLevel::G2));
  for (const std::uint32_t id : tangent) {
    const auto issue = std::find_if(r.issues.begin(), r.issues.end(),
                                    [&](const SurfaceIssue& i) { return i.edge_id == id; });
    ASSERT_NE(issue, r.issues.end());
    // The flat side has curvature 0 and the arc 1/4, so the difference is the whole of the larger
    // value: 100 %, far above the default limit of 0.05.
    EXPECT_EQ(issue->message, fmt::format("edge {} reaches G1 but G2 is required (gap 0.00 mm, angle 0.000°, "
                                          "curvature difference 100.0 %)",
                                          id));
    EXPECT_EQ(issue->severity, Severity::Error);
  }
  // The sharp edges around the two end faces miss G2 as well, so every edge fails, not just the
  // four tangent ones.
  EXPECT_EQ(r.summary.failing, r.edges.size());
  EXPECT_EQ(r.spec.required, ContinuityLevel::G2);

  // Any join satisfies None, so nothing fails, yet the report still writes the requirement as
  // "none".
  r = analysed({{"b1", body}}, requiring(ContinuityLevel::None));
  EXPECT_TRUE(r.issues.empty());
  EXPECT_EQ(r.summary.failing, 0u);
  EXPECT_NE(report_text(r).find(R"("required":"none")"), std::string::npos);
}

// The second line leaves (10, 0) turned by 1°, ending near (19.998, 0.175). That angle lies
// between the G1 tolerance of 0.1° and the near-miss limit of 2°, so this edge alone is flagged;
// the other corners turn by about 90°.
TEST(AnalyzeSurfaces, PrismTurningOneDegree) {
  const double a = std::numbers::pi / 180;
  const api::BodyHandle prism = extruded(
      {{0, 0},
       {profile::Line{{10, 0}}, profile::Line{{10 + 10 * std::cos(a), 10 * std::sin(a)}},
        profile::Line{{10 + 10 * std::cos(a), 10}}, profile::Line{{0, 10}}, profile::Line{{0, 0}}}},
      5);
  const SurfaceAnalysisReport r = analysed({{"b1", prism}});
  ASSERT_EQ(r.issues.size(), 1u);
  const SurfaceIssue& i = r.issues[0];
  EXPECT_EQ(i.message, fmt::format("edge {}: near-tangent join, normals differ by 1.000° (G1 tolerance 0.1°)", *i.edge_id));
  EXPECT_EQ(i.severity, Severity::Warning);
  ASSERT_EQ(r.summary.groups.size(), 1u);
  // A group of one has equal smallest and largest values, so the message shows a single figure.
  EXPECT_EQ(r.summary.groups[0].message,
            "1 × near-tangent joins (sharp edges whose normals almost agree) (1.00 °)");
}

// Selecting one face of a box reports that face and its four edges; the single sample asked for is
// raised to two.
TEST(AnalyzeSurfaces, SelectionsAndSamples) {
  AnalyzeOptions o;
  o.face_ids = std::vector<std::uint32_t>{0};
  o.include_samples = true;
  o.samples_per_edge = 1;
  const SurfaceAnalysisReport r = analysed({{"b1", kernel().make_box({0, 0, 0}, {10, 10, 10}).value()}}, o);
  ASSERT_EQ(r.faces.size(), 1u);
  EXPECT_EQ(r.edges.size(), 4u);
  for (const EdgeContinuity& e : r.edges) {
    ASSERT_TRUE(e.samples.has_value());
    EXPECT_EQ(e.samples->size(), 2u);
  }
  // Clears the face selection first; if it stayed, faces would be reported beside the chosen edge.
  o = {};
  // A box has no edge 999, and the unknown id is passed over without an error, unlike an unknown
  // body id.
  o.edge_ids = std::vector<std::uint32_t>{2, 999};
  const SurfaceAnalysisReport edges_only = analysed({{"b1", kernel().make_box({0, 0, 0}, {1, 1, 1}).value()}}, o);
  EXPECT_TRUE(edges_only.faces.empty());
  ASSERT_EQ(edges_only.edges.size(), 1u);
  EXPECT_EQ(edges_only.edges[0].edge_id, 2u);
}

TEST(AnalyzeSurfaces, MeshOnlyBodiesAndBodySelection) {
  const auto state = part_state({{"b1", adapter::testing::mesh_only_body()},
                                 {"b2", kernel().make_box({0, 0, 0}, {1, 1, 1}).value()}});
  AnalyzeOptions o;
  auto r = analyze_surface_continuity(*state, "m1", o);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->issues.empty());
  // Compares the whole issue, so face, edge and point must be absent: the note concerns the body
  // as a whole.
  EXPECT_EQ(r->issues[0], (SurfaceIssue{.kind = SurfaceIssueKind::Evaluation,
                                        .severity = Severity::Info,
                                        .body_id = "b1",
                                        .message = "body 'b1' is mesh-only (no exact surfaces); surface analysis "
                                                   "skipped"}));
  // The mesh-only body does not stop the run; these twelve edges are those of the box b2.
  EXPECT_EQ(r->edges.size(), 12u);

  o.body_ids = std::vector<std::string>{"b2"};
  r = analyze_surface_continuity(*state, "m1", o);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->issues.empty());
  // An empty list selects no body, whereas an absent one selects them all.
  o.body_ids = std::vector<std::string>{};
  r = analyze_surface_continuity(*state, "m1", o);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->edges.empty());
  // Two of the ids are unknown, and the error names the first in list order, b7.
  o.body_ids = std::vector<std::string>{"b2", "b7", "b8"};
  EXPECT_EQ(analyze_surface_continuity(*state, "m1", o).error(), document::not_found("no body 'b7' in model 'm1'"));
}

// Covers an unknown id, model kinds that are refused, and an imported model whose mesh cannot be
// read. The part from part_state already holds "m1", so the added models start at "m2".
TEST(AnalysisBodies, ModelsThatCannotBeAnalysed) {
  const auto state = part_state({});
  state->registry.add(std::make_shared<document::OpenDrawing>("m2", drawing::DrawingDocument{}, 1));
  state->registry.add(std::make_shared<document::OpenAssembly>("m3", document::AssemblyState{}));
  document::ImportedModel broken;
  broken.summary.model_id = "m4";
  broken.summary.kind = part::ModelKind::Imported;
  broken.summary.bodies.push_back({.body_id = "b0", .name = "x"});
  // Three bytes that do not form a mesh, so decoding them has to fail.
  broken.meshes.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}));
  state->registry.add(std::move(broken));

  using document::ErrorKind;
  struct Case {
    const char* model;
    ErrorKind kind;
    const char* message;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"m9", ErrorKind::NotFound, "no open model with id 'm9'", {}},
      {"m2", ErrorKind::BadRequest, "model 'm2' is a drawing; analyse its source part instead", {}},
      {"m3", ErrorKind::Unsupported, "surface analysis works on parts and imported models, not assemblies",
       "open the component part and analyse it"},
  };
  for (const Case& c : cases) {
    const auto bodies = analysis_bodies(*state, c.model, std::nullopt);
    ASSERT_FALSE(bodies.has_value()) << c.model;
    EXPECT_EQ(bodies.error().kind, c.kind);
    EXPECT_EQ(bodies.error().message, c.message);
    EXPECT_EQ(bodies.error().hint, c.hint);
  }
  const auto undecodable = analysis_bodies(*state, "m4", std::nullopt);
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_EQ(undecodable.error().kind, ErrorKind::Internal);
  // rfind with position 0 tests for a prefix; the decoder's own wording after "mesh: " is left
  // free.
  EXPECT_EQ(undecodable.error().message.rfind("mesh: ", 0), 0u);
}

// A kernel that offers no modelling operations.
class NoModelerKernel : public part::testing::ForwardingKernel {
 public:
  bool offers_modeler() const override { return false; }
};

// Neither model has any bodies, so the refusal depends on the kernel alone, and it reads the same
// for an imported model and a part.
TEST(AnalyzeSurfaces, KernelWithoutModeler) {
  const auto state = document::make_lumovessa_state(std::make_shared<NoModelerKernel>());
  document::ImportedModel model;
  model.summary.model_id = "m1";
  model.summary.kind = part::ModelKind::Imported;
  state->registry.add(std::move(model));
  state->registry.add(std::make_shared<document::OpenPart>(
      "m2", document::new_part_state(part::PartDocument{}, std::make_shared<const part::RegenOutcome>(), 1)));
  const document::CommandError expected = document::command_error(
      document::ErrorKind::Unsupported, "kernel 'lumovessa-kernel' does not support parametric modeling");
  for (const char* model : {"m1", "m2"}) {
    const auto report = analyze_surface_continuity(*state, model, {});
    ASSERT_FALSE(report.has_value()) << model;
    EXPECT_EQ(report.error(), expected) << model;
  }
}

TEST(AnalyzeSurfaces, ImportedModelUsesItsSourceFile) {
  const std::string step =
      kernel().export_step(std::vector{kernel().make_box({0, 0, 0}, {10, 20, 30}).value()}, "box").value();
  // The process id keeps test processes running side by side from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("lv_surface_analysis_" + std::to_string(::getpid()) + ".step");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // import below.
  std::ofstream(path, std::ios::binary) << step;
  auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(step.begin(), step.end());
  const auto opened = document::import_step_model(*state, path, bytes, 0.05);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;

  const auto r = analyze_surface_continuity(*state, opened->model_id, {});
  ASSERT_TRUE(r.has_value());
  // Imported models carry no revision, and the report text writes that as null.
  EXPECT_EQ(r->revision, std::nullopt);
  EXPECT_EQ(r->edges.size(), 12u);
  EXPECT_NE(report_text(*r).find(R"("revision":null,)"), std::string::npos);

  // Moved away: every body is mesh-only.
  std::filesystem::remove(path);
  // The same open model is analysed again without its file. The call still succeeds, with a note
  // in place of edges, so exact surfaces from the first run are not reused.
  const auto moved = analyze_surface_continuity(*state, opened->model_id, {});
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(moved->edges.empty());
  ASSERT_EQ(moved->issues.size(), 1u);
  EXPECT_EQ(moved->issues[0].message, "body 'b0' is mesh-only (no exact surfaces); surface analysis skipped");
}

// The five kinds of the field over a sphere of radius 10 from the kernel's
// principal curvatures at the display mesh's vertices.
TEST(CurvatureFieldOnASphere, FiveKinds) {
  const api::BodyHandle sphere = kernel().make_sphere({0, 0, 0}, 10).value();
  const api::MeshBuffers mesh = kernel().tessellate_body(sphere, 0.05).value();
  const auto pairs = kernel().surface_curvature(sphere, mesh).value();
  struct Case {
    CurvatureKind kind;
    double value;
  };
  // With both principal curvatures at 0.1, the Gaussian value is their product, 0.01, and the
  // other four kinds give 0.1.
  for (const Case c : {Case{CurvatureKind::Gaussian, 0.01}, {CurvatureKind::Mean, 0.1}, {CurvatureKind::Max, 0.1},
                       {CurvatureKind::Min, 0.1}, {CurvatureKind::MaxAbs, 0.1}}) {
    SCOPED_TRACE(curvature_kind_word(c.kind));
    const CurvatureField f = curvature_field_values("b1", mesh, pairs, c.kind, true);
    EXPECT_TRUE(f.exact);
    EXPECT_EQ(f.values.size(), mesh.vertex_count());
    // The field is constant over a sphere, so the extremes and both percentiles must all land on
    // the same value.
    for (const double s : {f.min, f.max, f.p5, f.p95}) EXPECT_NEAR(s, c.value, 1e-5);
  }
}

}  // namespace
}  // namespace lv::surface_analysis
