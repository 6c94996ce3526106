/*
 * Runs feature recognition from end to end on bodies built by the real kernel, so expected
 * diameters, depths and centres follow from the coordinates used to build them. Helper functions
 * make a body, wrap it as a part in a fresh program state and return the features found on it.
 * Later tests go through regenerated wizard holes, refused models and kernels, bodies without
 * exact faces, a forced kernel crash, and an imported model read first from its source file and
 * then from its mesh.
 */
#include "core/part/recognize/recognize_features.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/document/model_open.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/drawing/document.hpp"
#include "core/part/recognize/recognition_json.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part::recognize {
namespace {

using boolean::BooleanOp;

const interface::Modeler& kernel() {
  // The kernel object is static because the returned reference points into it and has to stay
  // valid for the whole run.
  static const interface::KernelObject k;
  return k.modeler();
}

api::BodyHandle box(core::Point3 a, core::Point3 b) { return kernel().make_box(a, b).value(); }
api::BodyHandle cylinder(core::Point3 base, core::Vector3 axis, double r, double h) {
  return kernel().make_cylinder(base, axis, r, h).value();
}
api::BodyHandle op(const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp o) {
  return kernel().boolean(a, b, o).value();
}
api::BodyHandle plate() { return box({0, 0, 0}, {100, 60, 10}); }

// A program state whose model "m1" is a part at revision 3 with the bodies
// of the outcome.
std::shared_ptr<document::LumovessaState> part_state(RegenOutcome outcome) {
  auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  for (FinishedBody& f : outcome.bodies) {
    // Bodies that already bring a mesh keep it; the others are tessellated with tolerance 0.05.
    // This has to happen before the outcome is moved into the part state below.
    if (!f.mesh) {
      f.mesh = std::make_shared<const std::vector<std::uint8_t>>(
          api::encode_kdm_mesh(kernel().tessellate_body(f.handle, 0.05).value()));
    }
  }
  document::PartState part =
      document::new_part_state(PartDocument{}, std::make_shared<const RegenOutcome>(std::move(outcome)), 1);
  // Replaces the revision of the new state by 3, a number the wizard test looks for in its result.
  part.revision = 3;
  // The registry is still empty here, so the first id it hands out is m1, which the callers write
  // out literally.
  state->registry.add(std::make_shared<document::OpenPart>(state->registry.next_model_id(), std::move(part)));
  return state;
}

std::shared_ptr<document::LumovessaState> part_state(const std::vector<api::BodyHandle>& bodies) {
  RegenOutcome outcome;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    FinishedBody f;
    // Ids follow the position in the list: the first body is b0, the second b1.
    f.id = fmt::format("b{}", i);
    f.name = f.id;
    f.handle = bodies[i];
    outcome.bodies.push_back(std::move(f));
  }
  return part_state(std::move(outcome));
}

BodyFeatures features_of(const api::BodyHandle& body) {
  const auto state = part_state(std::vector{body});
  auto r = recognize_features_in_analysis(*state, "m1", std::nullopt);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  // Gives an empty record when the call failed or did not return exactly one body. The check above
  // uses EXPECT because ASSERT cannot be used in a function that returns a value.
  if (!r || r->bodies.size() != 1) return {};
  return r->bodies[0];
}

// The ids of the body's edges all of whose samples pass the test.
template <typename Pred>
std::vector<std::uint32_t> edges_where(const api::BodyHandle& body, Pred pass) {
  std::vector<std::uint32_t> out;
  const std::vector<adapter::EdgeDescription> edges = kernel().list_edges(body).value();
  for (const adapter::EdgeDescription& e : edges) {
    // An edge needs all its samples to pass, so one that merely touches the wanted line at an end
    // is not taken. An edge without samples would pass any test.
    if (std::all_of(e.points.begin(), e.points.end(), pass)) out.push_back(e.edge_id);
  }
  return out;
}

// Absolute tolerance for coordinates that come from the kernel, where exact comparison could miss
// an edge.
bool near(double a, double b) { return std::abs(a - b) < 1e-6; }

// The size is the radius of a round or, with chamfer set, the leg taken from each face. A failed
// blend is reported and the body returned unchanged, so the calling test goes on to its own
// checks.
api::BodyHandle blended(const api::BodyHandle& body, const std::vector<std::uint32_t>& edges, bool chamfer, double size) {
  auto b = kernel().blend_edges(body, edges, chamfer, size);
  EXPECT_TRUE(b.has_value()) << (b ? "" : api::to_string(b.error()));
  return b ? *b : body;
}

TEST(RecognizeFeatures, HolesAndABossOnAPlate) {
  // Built in the opposite order of their positions: numbering follows the
  // centres, not the face order.
  api::BodyHandle b = op(plate(), cylinder({80, 30, 10}, {0, 0, 1}, 5, 15), BooleanOp::Union);
  // The cutter spans z 5 to 11 and ends 1 above the plate's top at 10, so the two faces do not
  // coincide. What remains is a blind hole 10 - 5 = 5 deep.
  b = op(b, cylinder({50, 30, 5}, {0, 0, 1}, 4, 6), BooleanOp::Cut);
  // From z -1 to 11 the cutter passes both faces of the plate by 1, so the hole goes through.
  b = op(b, cylinder({20, 30, -1}, {0, 0, 1}, 3, 12), BooleanOp::Cut);
  const BodyFeatures f = features_of(b);
  ASSERT_EQ(f.holes.size(), 2u);
  const RecognizedHole& through = f.holes[0];
  EXPECT_EQ(through.id, "h1");
  // Exact comparison of doubles works here because the numbers in the records are rounded to six
  // decimals.
  EXPECT_EQ(through.diameter, 6.0);
  EXPECT_EQ(through.depth, 10.0);
  EXPECT_TRUE(through.through);
  // The centre is halfway along the wall, at z (0 + 10) / 2 = 5, not at the mouth of the hole.
  EXPECT_EQ(through.center, (core::Point3{20, 30, 5}));
  EXPECT_EQ(through.axis, (core::Vector3{0, 0, 1}));
  // The wall of one hole consists of several cylindrical faces, which recognition has to gather
  // into a single record.
  EXPECT_GE(through.wall_face_ids.size(), 2u);
  EXPECT_EQ(through.face_ids, through.wall_face_ids);
  EXPECT_EQ(through.near.size(), through.face_ids.size());
  // The near points need not lie exactly on the cylinder: a distance from the axis within 0.2 of
  // the radius is enough.
  for (const core::Point3& p : through.near) EXPECT_NEAR(std::hypot(p.x - 20, p.y - 30), 3.0, 0.2);

  const RecognizedHole& blind = f.holes[1];
  EXPECT_EQ(blind.id, "h2");
  EXPECT_EQ(blind.diameter, 8.0);
  EXPECT_EQ(blind.depth, 5.0);
  EXPECT_FALSE(blind.through);
  ASSERT_EQ(blind.face_ids.size(), blind.wall_face_ids.size() + 1);
  // Face ids are ascending and the floor has the lowest one in this body; the next check confirms
  // that it is not a wall.
  const std::uint32_t floor = blind.face_ids[0];
  EXPECT_EQ(std::count(blind.wall_face_ids.begin(), blind.wall_face_ids.end(), floor), 0);
  // The floor belongs to the hole and is still a planar face of the body.
  EXPECT_TRUE(std::any_of(f.planes.begin(), f.planes.end(), [&](const PlanarFace& p) { return p.face_id == floor; }));
  EXPECT_TRUE(f.chamfers.empty());

  ASSERT_EQ(f.bosses.size(), 1u);
  EXPECT_EQ(f.bosses[0].id, "b1");
  EXPECT_EQ(f.bosses[0].diameter, 10.0);
  EXPECT_EQ(f.bosses[0].height, 15.0);
  // The boss stands from z 10 to 25, so its middle is at 17.5.
  EXPECT_EQ(f.bosses[0].center, (core::Point3{80, 30, 17.5}));
  EXPECT_TRUE(f.fillets.empty());
}

TEST(RecognizeFeatures, HoleInTheFloorOfAHole) {
  api::BodyHandle b = op(plate(), cylinder({50, 30, 5}, {0, 0, 1}, 4, 6), BooleanOp::Cut);
  // The second cutter spans z 2 to 6, but material is left only below the first floor at 5. The
  // small hole therefore runs from 2 to 5 with its centre at 3.5, and the large one from 5 to 10
  // with its centre at 7.5.
  b = op(b, cylinder({50, 30, 2}, {0, 0, 1}, 1.5, 4), BooleanOp::Cut);
  const BodyFeatures f = features_of(b);
  ASSERT_EQ(f.holes.size(), 2u);
  // Equal centres in x and y: the lower centre first.
  const RecognizedHole& small = f.holes[0];
  const RecognizedHole& large = f.holes[1];
  EXPECT_EQ(small.diameter, 3.0);
  EXPECT_EQ(large.diameter, 8.0);
  EXPECT_FALSE(large.through);
  // The small hole opens in the large one's floor, so its walls and its floor count among the
  // faces inside the large hole as well. A face can thus belong to two holes.
  for (const std::uint32_t id : small.face_ids) {
    EXPECT_EQ(std::count(large.face_ids.begin(), large.face_ids.end(), id), 1) << id;
  }
}

TEST(RecognizeFeatures, PartialCylindersByTheirCoverage) {
  struct Case {
    const char* what;
    api::BodyHandle body;
    std::size_t holes;
  };
  // A half-round notch in the plate's side, and a hole opened to the side
  // by a 4 wide slot (about 313 degrees of wall left).
  const api::BodyHandle notch = op(plate(), cylinder({0, 30, -1}, {0, 0, 1}, 5, 12), BooleanOp::Cut);
  // The slot is cut from the axis at x 50 to past the plate's side at 100. With half width 2 and
  // radius 5 it removes 2 x asin(2/5), about 47 degrees, of the wall.
  const api::BodyHandle slotted = op(op(plate(), cylinder({50, 30, -1}, {0, 0, 1}, 5, 12), BooleanOp::Cut),
                                     box({50, 28, -1}, {101, 32, 11}), BooleanOp::Cut);
  // The notch keeps 180 degrees of wall and is no hole; the slotted one keeps about 313 and still
  // is. The limit lies somewhere between these two.
  const Case cases[] = {{"notch", notch, 0}, {"slotted hole", slotted, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BodyFeatures f = features_of(c.body);
    ASSERT_EQ(f.holes.size(), c.holes);
    if (c.holes == 1) {
      EXPECT_EQ(f.holes[0].diameter, 10.0);
      EXPECT_TRUE(f.holes[0].through);
    }
  }
}

TEST(RecognizeFeatures, RoundedEdgesAndPocketCorners) {
  // The plate's top front edge rounded r 3: one convex fillet.
  const api::BodyHandle p = plate();
  // Only the edge where the planes y = 0 and z = 10 meet has all its samples on both.
  const api::BodyHandle rounded =
      blended(p, edges_where(p, [](const core::Point3& q) { return near(q.y, 0) && near(q.z, 10); }), false, 3.0);
  BodyFeatures f = features_of(rounded);
  ASSERT_EQ(f.fillets.size(), 1u);
  EXPECT_EQ(f.fillets[0].radius, 3.0);
  EXPECT_TRUE(f.fillets[0].convex);
  EXPECT_EQ(f.fillets[0].near.size(), f.fillets[0].face_ids.size());

  // A pocket whose four vertical corners are rounded: four concave fillets.
  const api::BodyHandle pocket = op(p, box({30, 20, 4}, {70, 40, 11}), BooleanOp::Cut);
  // The pocket's horizontal edges also start and end at these corners, so only samples between
  // their ends rule them out. The count asserted below makes sure that just the four vertical
  // edges are left.
  const auto corners = edges_where(pocket, [](const core::Point3& q) {
    return (near(q.x, 30) || near(q.x, 70)) && (near(q.y, 20) || near(q.y, 40));
  });
  ASSERT_EQ(corners.size(), 4u);
  f = features_of(blended(pocket, corners, false, 3.0));
  ASSERT_EQ(f.fillets.size(), 4u);
  for (const RecognizedFillet& r : f.fillets) {
    EXPECT_EQ(r.radius, 3.0);
    EXPECT_FALSE(r.convex);
  }
  EXPECT_EQ(f.fillets[3].id, "r4");
  // The rounded corners are concave cylinder pieces like the wall of a hole, but a quarter turn
  // each must not be read as one.
  EXPECT_TRUE(f.holes.empty());
}

TEST(RecognizeFeatures, ChamferedEdge) {
  const api::BodyHandle b = box({0, 0, 0}, {20, 30, 40});
  const auto edge = edges_where(b, [](const core::Point3& q) { return near(q.y, 0) && near(q.z, 40); });
  ASSERT_EQ(edge.size(), 1u);
  const BodyFeatures f = features_of(blended(b, edge, true, 2.0));
  ASSERT_EQ(f.chamfers.size(), 1u);
  EXPECT_EQ(f.chamfers[0].id, "c1");
  // With a leg of 2 on each face the strip is 2 x sqrt(2) wide, which is 2.828427 at six decimals.
  EXPECT_EQ(f.chamfers[0].width, 2.828427);
  EXPECT_EQ(f.chamfers[0].distance, 2.0);
  EXPECT_TRUE(f.chamfers[0].convex);
  // The six faces of the box and the strip itself: a chamfer face is still listed as a planar
  // face.
  EXPECT_EQ(f.planes.size(), 7u);
}

using CK = ConstraintKind;

// The 100 x 60 x 10 plate sketched and extruded, with the hole features.
PartDocument plate_document(std::vector<Hole> holes) {
  PartDocument doc = empty_part_document("plate");
  Sketch s;
  s.plane.base = BasePlane::XY;
  const Vec2 c[] = {{0, 0}, {100, 0}, {100, 60}, {0, 60}};
  for (int i = 0; i < 4; ++i) {
    const std::string e = "l" + std::to_string(i);
    // The index modulo 4 closes the outline: the last line runs from (0, 60) back to (0, 0).
    s.entities.push_back(LineEntity{e, c[i], c[(i + 1) % 4]});
    s.constraints.push_back(SketchConstraint{std::nullopt, CK::Fix, {e}});
  }
  // The order matters: the extrusion names the sketch before it, and the holes are added after the
  // body they cut.
  doc.features = {Feature{.id = "s1", .kind = std::move(s)},
                  Feature{.id = "e1", .kind = Extrude{.sketch = "s1", .distance = Expr{10.0}}}};
  for (std::size_t i = 0; i < holes.size(); ++i) {
    // These are feature ids, numbered in the order given. Recognised holes have ids of the same
    // form but a numbering of their own, so h2 here need not be h2 there.
    doc.features.push_back(Feature{.id = fmt::format("h{}", i + 1), .kind = std::move(holes[i])});
  }
  return doc;
}

Hole wizard_hole(HoleKind kind, double x) {
  Hole h;
  h.plane.base = BasePlane::XY;
  // Offset 10 puts the hole's plane on the top face of the plate, and y 30 below is the middle of
  // its width.
  h.plane.offset = Expr{10.0};
  h.points = {ExprPoint2{x, 30.0}};
  h.kind = kind;
  h.size = "M6";
  h.through = true;
  return h;
}

TEST(RecognizeFeatures, WizardHolesOfARegeneratedPart) {
  const auto doc = plate_document({wizard_hole(HoleKind::Counterbore, 30), wizard_hole(HoleKind::Tapped, 70)});
  const interface::KernelObject k;
  RegenOutcome outcome = regen_part_threaded(k.modeler(), doc, {}, RegenEnv{});
  for (const FeatureReport& r : outcome.features) ASSERT_EQ(r.status, FeatureStatus::Ok) << r.id;
  // Of the two hole features only the tapped one leaves a thread.
  ASSERT_EQ(outcome.threads.size(), 1u);
  // Copied now because the outcome is moved away on the next line and the thread is compared at
  // the end.
  const CachedThread thread = outcome.threads[0];
  const auto state = part_state(std::move(outcome));
  const auto r = recognize_features_in_analysis(*state, "m1", std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_EQ(r->bodies.size(), 1u);
  const BodyFeatures& f = r->bodies[0];
  // Two features give three holes, since the drill and the step of the counterbore are separate
  // cylinders.
  ASSERT_EQ(f.holes.size(), 3u);
  struct Expected {
    double x;
    const char* feature;
    const char* role;
    bool through;
    bool threaded;
  };
  // The wizard feature is through, yet its counterbore step is expected not to be. Both records at
  // x 30 name the same feature and differ in role.
  const Expected expected[] = {{30, "h1", "drill", true, false}, {30, "h1", "counterbore", false, false},
                               {70, "h2", "drill", true, true}};
  std::vector<const RecognizedHole*> holes;
  for (const RecognizedHole& h : f.holes) holes.push_back(&h);
  // The drill and its counterbore share a centre x; order them by diameter.
  std::sort(holes.begin(), holes.end(), [](const RecognizedHole* a, const RecognizedHole* b) {
    // Puts the holes in the order of the expected table: by x, then the narrow drill before its
    // wider counterbore. Sorting pointers leaves the result itself untouched.
    return std::pair(a->center.x, a->diameter) < std::pair(b->center.x, b->diameter);
  });
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RecognizedHole& h = *holes[i];
    EXPECT_EQ(h.center.x, expected[i].x);
    ASSERT_TRUE(h.wizard);
    EXPECT_EQ(h.wizard->feature, expected[i].feature);
    EXPECT_EQ(h.wizard->role, expected[i].role);
    EXPECT_EQ(h.through, expected[i].through);
    EXPECT_EQ(h.thread.has_value(), expected[i].threaded);
  }
  EXPECT_EQ(holes[0]->wizard->kind, "counterbore");
  EXPECT_FALSE(holes[0]->wizard->callout.empty());
  // The text joins designation and class, as in "M6x1.0 - 6H".
  EXPECT_EQ(holes[2]->thread, fmt::format("{} - {}", thread.designation, thread.thread_class));
  EXPECT_EQ(f.threads, std::vector{thread});
  EXPECT_EQ(r->revision, 3u);
  EXPECT_TRUE(r->notes.empty());
}

TEST(RecognizeFeatures, ModelsAndBodiesThatCannotBeRecognised) {
  const auto state = part_state(std::vector{plate()});
  state->registry.add(std::make_shared<document::OpenDrawing>("m2", drawing::DrawingDocument{}, 1));
  state->registry.add(std::make_shared<document::OpenAssembly>("m3", document::AssemblyState{}));
  document::ImportedModel broken;
  broken.summary.model_id = "m4";
  broken.summary.kind = ModelKind::Imported;
  broken.summary.bodies.push_back({.body_id = "b0", .name = "x"});
  // The model is given no source path, so recognition has to turn to the mesh, and these three
  // bytes cannot be decoded as one.
  broken.meshes.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}));
  state->registry.add(std::move(broken));
  using document::ErrorKind;
  struct Case {
    const char* model;
    std::optional<std::string> body;
    ErrorKind kind;
    const char* message;
  };
  // An unknown model or body is NotFound, while a drawing or an assembly exists but is a
  // BadRequest.
  const Case cases[] = {
      {"m9", {}, ErrorKind::NotFound, "no open model with id 'm9'"},
      {"m2", {}, ErrorKind::BadRequest, "recognize_features works on parts and imported models; 'm2' is neither"},
      {"m3", {}, ErrorKind::BadRequest, "recognize_features works on parts and imported models; 'm3' is neither"},
      {"m1", "b9", ErrorKind::NotFound, "no body 'b9' in model 'm1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const auto r = recognize_features_in_analysis(*state, c.model, c.body);
    ASSERT_FALSE(r.has_value());
    // Compares the whole error, so the message texts are pinned as well as the kinds.
    EXPECT_EQ(r.error(), document::command_error(c.kind, c.message));
  }
  const auto undecodable = recognize_features_in_analysis(*state, "m4", std::nullopt);
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_EQ(undecodable.error().kind, ErrorKind::Internal);
  // A result of 0 from this search means that the message starts with the prefix. What follows is
  // the decoder's own wording and is left open.
  EXPECT_EQ(undecodable.error().message.rfind("mesh: ", 0), 0u);
}

TEST(RecognizeFeatures, MeshOnlyPartBodyIsSkippedWithItsReason) {
  const auto state = part_state(std::vector{adapter::testing::mesh_only_body(), plate()});
  // Asking for the mesh-only body by its id still succeeds: the body list is empty and a note
  // gives the reason. The result counts as exact because nothing was fitted.
  auto r = recognize_features_in_analysis(*state, "m1", std::string("b0"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->exact);
  EXPECT_TRUE(r->bodies.empty());
  EXPECT_EQ(r->notes, std::vector<std::string>{
                          "body b0 is mesh-only (could not be converted to an exact solid: no B-rep); it has no "
                          "exact faces to recognize"});
  r = recognize_features_in_analysis(*state, "m1", std::nullopt);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->bodies.size(), 1u);
  // The plate keeps its id b1 although b0 was skipped, and the note about b0 is still given.
  EXPECT_EQ(r->bodies[0].body_id, "b1");
  EXPECT_EQ(r->notes.size(), 1u);
}

// A kernel whose modeller offers no face classification.
class NoExtensionsKernel : public testing::ForwardingKernel {
 public:
  bool offers_extensions() const override { return false; }
};
class NoModelerKernel : public testing::ForwardingKernel {
 public:
  bool offers_modeler() const override { return false; }
};

TEST(RecognizeFeatures, KernelsThatCannotClassifyFaces) {
  using document::ErrorKind;
  const std::pair<std::shared_ptr<interface::Kernel>, document::CommandError> cases[] = {
      {std::make_shared<NoModelerKernel>(),
       document::command_error(ErrorKind::Unsupported, "kernel 'lumovessa-kernel' does not support parametric modeling")},
      {std::make_shared<NoExtensionsKernel>(),
       document::command_error(ErrorKind::Unsupported, "this geometry kernel cannot classify faces")},
  };
  for (const auto& [k, expected] : cases) {
    const auto state = document::make_lumovessa_state(k);
    // The part has no bodies, yet both kernels are refused, so the kernel's abilities are checked
    // even when there is nothing to classify.
    state->registry.add(std::make_shared<document::OpenPart>(
        "m1", document::new_part_state(PartDocument{}, std::make_shared<const RegenOutcome>(), 1)));
    const auto r = recognize_features_in_analysis(*state, "m1", std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), expected);
  }
}

void guard_crash(std::string_view label) {
  // Throws for one label only, so other guarded kernel calls run as usual. The thrown text comes
  // back at the end of the error message.
  if (label == adapter::kFaceClassificationLabel) throw std::runtime_error("probe");
}

TEST(RecognizeFeatures, KernelFailureEndsTheCallUnchanged) {
  // The state is built before the probe is set, so the bodies and their meshes are made without
  // it. The probe stays in force until the end of the test.
  const auto state = part_state(std::vector{plate()});
  const api::ScopedGuardProbe probe(guard_crash);
  const auto r = recognize_features_in_analysis(*state, "m1", std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, document::ErrorKind::Panic);
  EXPECT_EQ(r.error().message, "kernel crashed during face classification: probe");
}

TEST(RecognizeFeatures, ImportedModelFromItsSourceOrItsMeshes) {
  const api::BodyHandle part = op(plate(), cylinder({20, 30, -1}, {0, 0, 1}, 3, 12), BooleanOp::Cut);
  const std::string step = kernel().export_step(std::vector{part}, "plate").value();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / fmt::format("lv_recognize_{}.step", ::getpid());
  std::ofstream(path, std::ios::binary) << step;
  auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  // The model is imported from the same bytes that were written to the file, so the later reading
  // of the source finds the same content.
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(step.begin(), step.end());
  const auto opened = document::import_step_model(*state, path, bytes, 0.05);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  const std::string id = opened->model_id;

  const auto exact = recognize_features_in_analysis(*state, id, std::nullopt);
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_TRUE(exact->exact);
  // The result for an imported model has no revision, unlike that of a part.
  EXPECT_EQ(exact->revision, std::nullopt);
  ASSERT_EQ(exact->notes.size(), 1u);
  EXPECT_EQ(exact->notes[0],
            "imported model: exact solids of the source file; face ids are those of the imported model's display "
            "mesh and of the part convert_to_part creates from it.");
  ASSERT_EQ(exact->bodies.size(), 1u);
  ASSERT_EQ(exact->bodies[0].holes.size(), 1u);
  EXPECT_EQ(exact->bodies[0].holes[0].diameter, 6.0);

  // With the source file gone the same call falls back to the mesh, even though the exact solids
  // had been loaded a moment ago. It reports this through exact and a different note, not through
  // an error.
  std::filesystem::remove(path);
  const auto fitted = recognize_features_in_analysis(*state, id, std::nullopt);
  ASSERT_TRUE(fitted.has_value()) << fitted.error().message;
  EXPECT_FALSE(fitted->exact);
  EXPECT_EQ(fitted->revision, std::nullopt);
  EXPECT_EQ(fitted->notes,
            std::vector<std::string>{
                "imported model: fitted from the tessellation (holes and planar faces only); face ids refer to this "
                "imported model. Convert it to a part (convert_to_part) and recognize again for exact results and ids "
                "usable in features."});
  ASSERT_EQ(fitted->bodies.size(), 1u);
  const BodyFeatures& f = fitted->bodies[0];
  EXPECT_TRUE(f.bosses.empty() && f.fillets.empty() && f.chamfers.empty());
  ASSERT_EQ(f.holes.size(), 1u);
  EXPECT_EQ(f.holes[0].id, "h1");
  // The diameter is fitted to flat facets, hence the wide tolerance. The depth can be held to 1e-6
  // because the wall ends on the plate's flat faces.
  EXPECT_NEAR(f.holes[0].diameter, 6.0, 0.05);
  EXPECT_NEAR(f.holes[0].depth, 10.0, 1e-6);
  EXPECT_TRUE(f.holes[0].through);
  EXPECT_EQ(f.holes[0].face_ids, f.holes[0].wall_face_ids);
  EXPECT_EQ(f.holes[0].near.size(), f.holes[0].face_ids.size());
  ASSERT_EQ(f.planes.size(), 6u);
  EXPECT_EQ(f.planes[0].area, f.planes[1].area);
  // Top and bottom have the same area, so the tie is settled by the lower face id.
  EXPECT_LT(f.planes[0].face_id, f.planes[1].face_id);
  // Each large face is 100 x 60 less the circle of radius 3, about 5971.7. In the mesh the circle
  // is a polygon, so the area may differ a little.
  EXPECT_NEAR(f.planes[0].area, 6000 - 9 * 3.14159, 1.0);
  const auto unknown = recognize_features_in_analysis(*state, id, std::string("b7"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), document::not_found(fmt::format("no body 'b7' in model '{}'", id)));
}

TEST(RecognizeFeatures, MeshBodyWithoutATriangleIsLeftOut) {
  auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  document::ImportedModel model;
  model.summary.model_id = "m1";
  model.summary.kind = ModelKind::Imported;
  model.summary.bodies.push_back({.body_id = "b0", .name = "x"});
  // An encoded mesh without triangles can be decoded, unlike the three stray bytes in the earlier
  // test. The call therefore succeeds with no bodies and a single note.
  model.meshes.push_back(std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(api::MeshBuffers{})));
  state->registry.add(std::move(model));
  const auto r = recognize_features_in_analysis(*state, "m1", std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_FALSE(r->exact);
  EXPECT_TRUE(r->bodies.empty());
  EXPECT_EQ(r->notes.size(), 1u);
}

}  // namespace
}  // namespace lv::part::recognize
