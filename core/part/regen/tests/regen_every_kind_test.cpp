// Whole documents that reach every feature kind, and a part file whose
// import reads the STEP file embedded in it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "core/part/part_file.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "core/part/regen/tests/forwarding_modeler.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::part {
namespace {

using CK = ConstraintKind;

// A fixed w x h rectangle with its corner at (u, v) on a base plane.
Feature rectangle_sketch(std::string id, BasePlane base, double u, double v, double w, double h, double offset = 0) {
  // Nothing here checks w or h. The callers pass positive values, which lists the corners
  // counter-clockwise in the sketch's own u and v. On the XZ base v runs along z, so "bar-section"
  // with v = -1 puts the bar's lowest point at z = -1.
  Sketch s;
  s.plane.base = base;
  // A zero offset leaves the plane's offset unset, so a sketch on the base plane carries no
  // expression at all. Only "high" passes one, 30, which sets the height of the loft and the
  // boundary.
  if (offset != 0) s.plane.offset = Expr{offset};
  const Vec2 c[] = {{u, v}, {u + w, v}, {u + w, v + h}, {u, v + h}};
  for (int i = 0; i < 4; ++i) {
    const std::string e = "l" + std::to_string(i);
    // The modulo closes the loop: line l3 runs from c[3] back to c[0]. Neighbouring lines share
    // exactly equal corner values, with no constraint tying their ends together.
    s.entities.push_back(LineEntity{e, c[i], c[(i + 1) % 4]});
    // Fixing each of the four lines leaves the sketch no freedom, which the expected note "1
    // region(s); fully defined" depends on.
    s.constraints.push_back(SketchConstraint{std::nullopt, CK::Fix, {e}});
  }
  return Feature{.id = std::move(id), .kind = std::move(s)};
}

// The New operation keeps each box apart from the bodies before it, so every call adds exactly one
// body and moves the numbers of all later ones up by one.
Feature new_box(std::string id, core::Point3 corner, core::Point3 size) {
  return Feature{.id = std::move(id),
                 .kind = BoxFeature{.size = {size.x, size.y, size.z},
                                    .corner = ExprPoint3{corner.x, corner.y, corner.z},
                                    .operation = SolidOperation::New}};
}

// The STEP text of one 10 x 20 x 30 box at the origin.
std::vector<std::uint8_t> step_box(const interface::Modeler& modeler) {
  const auto box = modeler.make_box({0, 0, 0}, {10, 20, 30});
  EXPECT_TRUE(box.has_value());
  const std::vector<api::BodyHandle> bodies{*box};
  const auto text = modeler.export_step(bodies, "model");
  // EXPECT rather than ASSERT, because an ASSERT leaves with a bare return and this function has
  // to return a value. A failed export is recorded here and an empty vector goes back to the
  // caller.
  EXPECT_TRUE(text.has_value());
  return text ? std::vector<std::uint8_t>(text->begin(), text->end()) : std::vector<std::uint8_t>{};
}

// Whether a display mesh is closed: welded by exact float coordinates, every
// directed edge is used once and its reverse once.
bool closed_mesh(const std::vector<std::uint8_t>& kdm) {
  const auto mesh = api::decode_kdm_mesh(kdm);
  // A mesh without triangles has no edges to fault and would pass the loop at the end, so it is
  // refused here, together with data that doesn't decode.
  if (!mesh || mesh->indices.empty()) return false;
  // Vertices may be repeated where faces meet, each with its own index. Comparing raw indices
  // would then show a gap along such an edge, so corners are first brought to one id per position.
  std::map<std::array<std::uint32_t, 3>, std::uint32_t> welded;
  std::vector<std::uint32_t> id(mesh->vertex_count());
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The bits of the floats are compared, not their values: two points weld only if they agree to
    // the last bit, and 0.0 and -0.0 count as different. A tolerance here would hide small cracks
    // between faces.
    const std::array<std::uint32_t, 3> key{std::bit_cast<std::uint32_t>(mesh->positions[3 * i]),
                                           std::bit_cast<std::uint32_t>(mesh->positions[3 * i + 1]),
                                           std::bit_cast<std::uint32_t>(mesh->positions[3 * i + 2])};
    // The size is read before the insertion, so new points get 0, 1, 2 and so on. For a position
    // already in the map, emplace changes nothing and returns the entry there, which gives the
    // repeat the first one's id.
    id[i] = welded.emplace(key, static_cast<std::uint32_t>(welded.size())).first->second;
  }
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t a = id[mesh->indices[t + k]];
      const std::uint32_t b = id[mesh->indices[t + (k + 1) % 3]];
      // The pair is ordered, so a to b and b to a are counted apart. An edge whose ends weld to
      // one point is left out. A triangle with two welded corners still adds its remaining edge
      // once in each direction.
      if (a != b) ++uses[{a, b}];
    }
  }
  for (const auto& [edge, n] : uses) {
    const auto back = uses.find({edge.second, edge.first});
    // An open border has no reverse edge. Two neighbours wound in opposite senses use the same
    // direction twice, giving n = 2, and so does a third face on one edge. Each case makes the
    // mesh not closed.
    if (n != 1 || back == uses.end() || back->second != 1) return false;
  }
  return true;
}

// An empty body list passes without a check, so both callers assert the number of bodies first.
void expect_sound_bodies(const RegenOutcome& o) {
  for (const auto& b : o.bodies) {
    SCOPED_TRACE(b.id);
    const adapter::ValidityReport report = adapter::check_validity(b.handle);
    EXPECT_TRUE(report.valid) << report.problem.value_or("");
    EXPECT_EQ(b.warning, std::nullopt);
    // A missing mesh ends this helper only: the bodies after it go unchecked, while the calling
    // test carries on.
    ASSERT_TRUE(b.mesh);
    EXPECT_TRUE(closed_mesh(*b.mesh));
    EXPECT_TRUE(b.volume.has_value());
  }
}

TEST(RegenEveryKind, OneDocumentHoldsAllKindsAndEveryFeatureIsOk) {
  testing::ForwardingModeler modeler;
  EmbeddedFiles files;
  // The key "e1" is what the import feature's source refers to. The name "model.step" is what its
  // note shows.
  files["e1"] = EmbeddedFile{"model.step", std::make_shared<const std::vector<std::uint8_t>>(step_box(modeler))};
  RegenEnv env;
  // The environment holds a pointer to the map, so files has to outlive the regeneration below.
  env.import.embedded = &files;

  Hole hole;
  hole.plane.base = BasePlane::XY;
  // The hole starts on the plate's top: the extrusion runs from z = 0 to 10. The point (20, 15) is
  // the middle of the 40 x 30 outline, so the counterbore stays clear of the sides.
  hole.plane.offset = Expr{10.0};
  hole.points = {ExprPoint2{20.0, 15.0}};
  hole.kind = HoleKind::Counterbore;
  hole.size = "M6";
  hole.through = true;

  // Each solid starts its own body where later features would otherwise
  // join unrelated shapes; a feature without a target works on the last
  // body, the one just made.
  PartDocument doc = empty_part_document("every kind");
  // The order carries meaning. The b numbers count bodies as they are made and index the volumes
  // and corners further down, so a new solid belongs at the end or those tables must shift with
  // it. A feature without a target must directly follow the body it changes. The solids are spread
  // along x to stay apart, except "tower" and "skin", which fill the same space and remain two
  // bodies through New. A pattern's count includes the original: a count of 2 adds one copy.
  doc.features = {
      rectangle_sketch("plate-sketch", BasePlane::XY, 0, 0, 40, 30),
      Feature{.id = "plate", .kind = Extrude{.sketch = "plate-sketch", .distance = Expr{10.0}}},  // b0
      Feature{.id = "bore", .kind = hole},
      new_box("block", {60, 0, 0}, {10, 10, 10}),  // b1
      Feature{.id = "round", .kind = Fillet{.edges = EdgeSelector{.near = std::vector{ExprPoint3{70.0, 10.0, 5.0}}},
                                            .radius = Expr{2.0}}},
      Feature{.id = "bevel", .kind = Chamfer{.edges = EdgeSelector{.near = std::vector{ExprPoint3{60.0, 0.0, 5.0}}},
                                             .distance = Expr{1.0}}},
      Feature{.id = "shaft", .kind = Cylinder{.radius = 4.0, .height = 20.0, .base = ExprPoint3{100.0, 0.0, 0.0},
                                              .operation = SolidOperation::New}},  // b2
      Feature{.id = "shaft-thread", .kind = Thread{.faces = FaceSelector{.surface = SurfaceKind::Cylinder}}},
      Feature{.id = "ball", .kind = Sphere{.radius = 5.0, .center = ExprPoint3{150.0, 0.0, 0.0},
                                           .operation = SolidOperation::New}},  // b3
      Feature{.id = "balls", .kind = LinearPattern{.features = {"ball"}, .direction = {0.0, 1.0, 0.0},
                                                   .count = Expr{2.0}, .spacing = Expr{20.0}}},  // b4
      new_box("peg", {320, -2, 0}, {4, 4, 4}),  // b5
      Feature{.id = "pegs", .kind = CircularPattern{.features = {"peg"},
                                                    .axis = {{300.0, 0.0, 0.0}, {0.0, 0.0, 1.0}},
                                                    .count = Expr{2.0}}},  // b6
      new_box("lug", {0, -50, 0}, {10, 10, 10}),  // b7
      Feature{.id = "lug-mirror", .kind = Mirror{.features = {"lug"}, .plane = Plane{.base = BasePlane::XZ}}},  // b8
      rectangle_sketch("ring-sketch", BasePlane::XZ, 220, 0, 5, 10),
      Feature{.id = "ring", .kind = Revolve{.sketch = "ring-sketch",
                                            .axis = Axis2{{200.0, 0.0}, {0.0, 1.0}},
                                            .angle = Expr{360.0},
                                            .operation = SolidOperation::New}},  // b9
      rectangle_sketch("low", BasePlane::XY, 400, 0, 20, 10),
      rectangle_sketch("high", BasePlane::XY, 400, 0, 20, 10, 30),
      Feature{.id = "tower", .kind = Loft{.sections = {"low", "high"}, .operation = SolidOperation::New}},  // b10
      Feature{.id = "skin", .kind = Boundary{.sections = {"low", "high"}, .operation = SolidOperation::New}},  // b11
      rectangle_sketch("bar-section", BasePlane::XZ, 499, -1, 2, 2),
      Feature{.id = "bar", .kind = Sweep{.sketch = "bar-section",
                                         .path = SweepPath{.plane = Plane{.base = BasePlane::XY},
                                                           .start = ExprPoint2{500.0, 0.0},
                                                           .segments = std::vector<ProfileSegment>{
                                                               ProfileLine{{500.0, 10.0}}}},
                                         .operation = SolidOperation::New}},  // b12
      new_box("cup", {600, 0, 0}, {10, 10, 10}),  // b13
      Feature{.id = "cup-shell",
              .kind = Shell{.thickness = 1.0,
                            .open_faces = FaceSelector{.near = std::vector{ExprPoint3{605.0, 5.0, 10.0}}}}},
      new_box("wedge", {650, 0, 0}, {10, 10, 10}),  // b14
      Feature{.id = "wedge-draft", .kind = Draft{.faces = FaceSelector{.near = std::vector{ExprPoint3{660.0, 5.0, 5.0}}},
                                                 .angle = 5.0,
                                                 .pull = SignedAxis::PlusZ,
                                                 .neutral = Expr{0.0}}},
      Feature{.id = "datum", .kind = PlaneFeature{.base = BasePlane::XY, .offset = Expr{50.0}}},
      Feature{.id = "imported", .kind = ImportFeature{.source = {.embedded = "e1"},
                                                      .transform = ImportTransform{.translate = ExprPoint3{700.0, 0.0, 0.0}},
                                                      .operation = SolidOperation::New}},  // b15
      Feature{.id = "raise", .kind = OffsetFace{.faces = FaceSelector{.plane = BoundsSide::MaxZ}, .distance = 5.0}},
      new_box("slab", {800, 0, 0}, {10, 10, 10}),  // b16
      Feature{.id = "push", .kind = MoveFace{.faces = FaceSelector{.plane = BoundsSide::MaxX}, .distance = 2.0}},
      new_box("holed", {900, 0, 0}, {40, 30, 5}),  // b17
      Feature{.id = "holed-bore", .kind = Cylinder{.radius = 5.0, .height = 7.0, .base = ExprPoint3{920.0, 15.0, -1.0},
                                                   .operation = SolidOperation::Cut}},
      Feature{.id = "widen", .kind = ResizeHole{.faces = FaceSelector{.surface = SurfaceKind::Cylinder},
                                                .diameter = 12.0}},
      Feature{.id = "fill", .kind = DeleteFace{.faces = FaceSelector{.surface = SurfaceKind::Cylinder}}},
  };

  std::set<std::size_t> kinds;
  for (const auto& f : doc.features) kinds.insert(f.kind.index());
  // The set holds the distinct alternatives of the kind variant used above. Adding a feature kind
  // raises the constant and fails this line until the document uses that kind too.
  ASSERT_EQ(kinds.size(), kFeatureKindCount);

  // The note of each feature that leaves one.
  const std::map<std::string, std::string> notes{
      {"plate-sketch", "1 region(s); fully defined"},
      {"round", "filleted 1 edge(s): [7]"},
      {"bevel", "chamfered 1 edge(s): [7]"},
      {"shaft-thread", "M8x1.25 - 6g external, 20 long (cosmetic)"},
      {"balls", "1 instance added"},
      {"pegs", "1 instance added"},
      {"lug-mirror", "1 instance added"},
      {"ring-sketch", "1 region(s); fully defined"},
      {"low", "1 region(s); fully defined"},
      {"high", "1 region(s); fully defined"},
      {"bar-section", "1 region(s); fully defined"},
      {"cup-shell", "hollowed (wall 1), open face(s) [5]"},
      {"wedge-draft", "drafted 1 face(s) [2] by 5\u00b0"},
      {"imported", "1 solid(s) from model.step"},
      {"raise", "offset 1 face(s) [5] by 5"},
      {"push", "moved 1 face(s) [2] by 2 along [1.0000, 0.0000, 0.0000]"},
      {"widen", "4 face(s) [6, 7, 8, 9]: \u00d810 \u2192 \u00d812"},
      {"fill", "removed 4 face(s) [6, 7, 8, 9]; openings closed"},
  };
  // No caches are passed, so no result of an earlier run can stand in for a feature.
  const RegenOutcome o = regen_part_threaded(modeler, doc, {}, env);
  ASSERT_EQ(o.features.size(), doc.features.size());
  for (const auto& r : o.features) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.status, FeatureStatus::Ok) << r.message.value_or("");
    const auto note = notes.find(r.id);
    // A feature missing from the table must leave no message at all, so an unexpected warning on
    // an Ok feature fails here too. The optional is spelled out because nullopt and a string have
    // no common type for the conditional.
    EXPECT_EQ(r.message, note == notes.end() ? std::nullopt : std::optional<std::string>(note->second));
  }

  // Fifteen features start a body and the two patterns and the mirror add one copy each. The
  // assertion also keeps the index into the 18 volumes in range.
  ASSERT_EQ(o.bodies.size(), 18u);
  expect_sound_bodies(o);
  // Some of the figures worked out: the shell keeps 1000 - 8 x 8 x 9 = 424, its cavity open at the
  // top; the draft removes a wedge of 10 x 10 tan(5°) / 2 over a width of 10; the import becomes
  // 10 x 20 x 35 = 7000; the slab 12 x 10 x 10 = 1200. The ring's sketch spans 220 to 225 with its
  // axis at 200, hence radii 20 and 25.
  const double pi = std::numbers::pi;
  // Volumes by body, each from its own construction: the counterbored
  // plate (M6: 6.6 through, 11 across, 6.5 deep); 1000 less a r 2 round and
  // a 1 mm bevel along 10 mm edges; the shaft; the ball and its copy; the
  // pegs; the lug and its mirror image; a ring of radii 20 and 25, 10 high;
  // loft and boundary between equal rectangles 30 apart; the 2 x 2 bar 10
  // long; the shelled cube and the cube with one side tilted 5 degrees about
  // its bottom edge; the imported box raised 5; the slab pushed 2; the holed
  // plate filled again.
  const double volumes[] = {12000 - pi * (3.3 * 3.3 * 10 + (5.5 * 5.5 - 3.3 * 3.3) * 6.5),
                            1000 - (1 - pi / 4) * 4 * 10 - 0.5 * 10,
                            pi * 16 * 20,
                            4.0 / 3 * pi * 125,
                            4.0 / 3 * pi * 125,
                            64,
                            64,
                            1000,
                            1000,
                            pi * (25 * 25 - 20 * 20) * 10,
                            6000,
                            6000,
                            40,
                            424,
                            1000 - 500 * std::tan(5 * pi / 180),
                            7000,
                            1200,
                            6000};
  for (std::size_t i = 0; i < o.bodies.size(); ++i) {
    SCOPED_TRACE(o.bodies[i].id);
    // Ids run without gaps: a feature that cuts or reshapes a body leaves its id alone.
    EXPECT_EQ(o.bodies[i].id, "b" + std::to_string(i));
    ASSERT_TRUE(o.bodies[i].volume);
    // The tolerance is relative, about 1e-5 for the plate and 4e-8 for the bar.
    EXPECT_NEAR(*o.bodies[i].volume, volumes[i], volumes[i] * 1e-9);
  }
  // Where the copies and the moved solids land.
  const auto min_corner = [&](std::size_t i) { return o.bodies.at(i).bbox.min; };
  // A copy in the wrong place would still have the right volume. The peg spans x 320 to 324, and
  // half a turn about x = 300 takes it to 276 to 280. The lug's y from -50 to -40 mirrors to 40 to
  // 50. The import's top was raised, so its lowest corner shows the translation alone.
  const std::pair<std::size_t, core::Point3> corners[] = {
      {6, {276, -2, 0}}, {8, {0, 40, 0}}, {12, {499, 0, -1}}, {15, {700, 0, 0}}};
  for (const auto& [i, corner] : corners) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(min_corner(i).x, corner.x, 1e-6);
    EXPECT_NEAR(min_corner(i).y, corner.y, 1e-6);
    EXPECT_NEAR(min_corner(i).z, corner.z, 1e-6);
  }
}

TEST(RegenEveryKind, PartFileWithAnEmbeddedStepBox) {
  testing::ForwardingModeler modeler;
  // The base64 text can be put between the quotes as it is, since its alphabet has no character
  // that JSON escapes.
  const std::string text = R"({"schema":"lumovessa.part/1","name":"imported box","features":[
      {"id":"f1","type":"import","source":{"embedded":"step-1"}}],
    "embedded":{"step-1":{"name":"box.step","format":"step","base64":")" +
                           encode_base64(step_box(modeler)) + R"("}}})";
  auto loaded = load_part_file(text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(validate_part_document(loaded->document), std::nullopt);
  RegenEnv env;
  // The document holds only the key "step-1"; the bytes reach the import through the environment.
  // The pointer leads into loaded, which must stay alive during the run.
  env.import.embedded = &loaded->embedded;
  const RegenOutcome o = regen_part_threaded(modeler, loaded->document, {}, env);
  ASSERT_EQ(o.features.size(), 1u);
  EXPECT_EQ(o.features[0].status, FeatureStatus::Ok) << o.features[0].message.value_or("");
  // The note takes the entry's name, not its key.
  EXPECT_EQ(o.features[0].message, "1 solid(s) from box.step");
  ASSERT_EQ(o.bodies.size(), 1u);
  ASSERT_TRUE(o.bodies[0].volume);
  EXPECT_NEAR(*o.bodies[0].volume, 6000, 6000 * 1e-9);
  expect_sound_bodies(o);

  // Without the embedded entry the import names what is missing.
  const std::string bare =
      R"({"schema":"lumovessa.part/1","name":"p","features":[{"id":"f1","type":"import","source":{"embedded":"step-1"}}]})";
  auto missing = load_part_file(bare);
  // A reference to an absent entry is no loading error. It surfaces only when the import runs, as
  // that feature's own error.
  ASSERT_TRUE(missing.has_value()) << missing.error();
  RegenEnv none;
  // The table is still supplied, so what is tested is a key that isn't found, not an environment
  // without a table.
  none.import.embedded = &missing->embedded;
  const RegenOutcome refused = regen_part_threaded(modeler, missing->document, {}, none);
  ASSERT_EQ(refused.features.size(), 1u);
  EXPECT_EQ(refused.features[0].status, FeatureStatus::Error);
  // The message quotes the key, as there is no entry to take a file name from.
  EXPECT_EQ(refused.features[0].message,
            "the embedded file 'step-1' is missing from this part (re-import the STEP file)");
  EXPECT_TRUE(refused.bodies.empty());
}

}  // namespace
}  // namespace lv::part
