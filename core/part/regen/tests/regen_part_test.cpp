// Whole documents through the production dispatch.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <tbb/global_control.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "core/part/part_file.hpp"
#include "core/part/regen/regen_cache.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "core/part/regen/tests/forwarding_modeler.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/api/mesh_check.hpp"
// The cold run of the comparison forgets the kernel's memos first.
#include "kernel/meshing/face_mesh_memo.hpp"

namespace lv::part {
namespace {

// A 40 x 30 x 10 plate with an M6 counterbored through hole: 6.6 through,
// 11 across and 6.5 deep.
const double kCounterboredPlate =
    12000.0 - std::numbers::pi * (3.3 * 3.3 * 10.0 + (5.5 * 5.5 - 3.3 * 3.3) * 6.5);

using CK = ConstraintKind;

Feature rectangle_sketch(std::string id, double w, double h) {
  Sketch s;
  s.plane.base = BasePlane::XY;
  const Vec2 c[] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int i = 0; i < 4; ++i) {
    const std::string e = "l" + std::to_string(i);
    s.entities.push_back(LineEntity{e, c[i], c[(i + 1) % 4]});
    s.constraints.push_back(SketchConstraint{std::nullopt, CK::Fix, {e}});
  }
  return Feature{.id = std::move(id), .kind = std::move(s)};
}

Feature part_box(std::string id, core::Point3 corner, core::Point3 size,
            std::optional<SolidOperation> operation = std::nullopt) {
  return Feature{.id = std::move(id),
                 .kind = BoxFeature{.size = {size.x, size.y, size.z},
                                    .corner = ExprPoint3{corner.x, corner.y, corner.z},
                                    .operation = operation}};
}

struct Fixture {
  testing::ForwardingModeler modeler;
  RegenEnv env;
  RegenOutcome run(const PartDocument& doc, std::span<const SharedRegenCache> caches = {}) {
    return regen_part_threaded(modeler, doc, caches, env);
  }
};

void expect_ok(const RegenOutcome& o) {
  for (const auto& r : o.features) {
    EXPECT_EQ(r.status, FeatureStatus::Ok) << r.id << ": " << r.message.value_or("");
  }
}

TEST(RegenPart, ExtrudedRectangle) {
  Fixture f;
  PartDocument doc = empty_part_document("plate");
  doc.features = {rectangle_sketch("s1", 40, 30),
                  Feature{.id = "e1", .kind = Extrude{.sketch = "s1", .distance = Expr{10.0}}}};
  const RegenOutcome o = f.run(doc);
  expect_ok(o);
  EXPECT_EQ(o.features[0].message, "1 region(s); fully defined");
  ASSERT_EQ(o.bodies.size(), 1u);
  EXPECT_EQ(o.bodies[0].id, "b0");
  EXPECT_EQ(o.bodies[0].name, "Body 1");
  EXPECT_NEAR(*o.bodies[0].volume, 12000, 12000 * 1e-9);
  EXPECT_EQ(o.bodies[0].warning, std::nullopt);
  ASSERT_EQ(o.sketches.size(), 1u);
  EXPECT_EQ(o.sketches[0].regions, 1u);

  // Rerun with the first cache: nothing rebuilt, same body objects.
  const SharedRegenCache caches[] = {o.cache};
  const RegenOutcome again = f.run(doc, caches);
  expect_ok(again);
  EXPECT_EQ(again.features[1].ms, 0.0);
  EXPECT_TRUE(again.bodies[0].handle.same_body(o.bodies[0].handle));
  EXPECT_EQ(again.bodies[0].mesh, o.bodies[0].mesh);
}

TEST(RegenPart, CounterboredM6Hole) {
  Fixture f;
  PartDocument doc = empty_part_document("plate");
  Hole hole;
  hole.plane.base = BasePlane::XY;
  hole.plane.offset = Expr{10.0};
  hole.points = {ExprPoint2{20.0, 15.0}};
  hole.kind = HoleKind::Counterbore;
  hole.size = "M6";
  hole.through = true;
  doc.features = {rectangle_sketch("s1", 40, 30),
                  Feature{.id = "e1", .kind = Extrude{.sketch = "s1", .distance = Expr{10.0}}},
                  Feature{.id = "h1", .kind = hole}};
  const RegenOutcome o = f.run(doc);
  expect_ok(o);
  ASSERT_EQ(o.bodies.size(), 1u);
  ASSERT_TRUE(o.bodies[0].volume);
  EXPECT_NEAR(*o.bodies[0].volume, kCounterboredPlate, kCounterboredPlate * 1e-9);
  ASSERT_EQ(o.holes.size(), 1u);
  EXPECT_EQ(o.holes[0].kind, "counterbore");
}

TEST(RegenPart, FailedBlendKeepsTheBoxAndSkipsTheRest) {
  Fixture f;
  PartDocument doc = empty_part_document("p");
  doc.features = {part_box("f1", {0, 0, 0}, {10, 10, 10}),
                  Feature{.id = "f2", .kind = Fillet{.edges = EdgeSelector{.all = true}, .radius = Expr{0.0}}},
                  Feature{.id = "f3", .kind = Chamfer{.edges = EdgeSelector{.all = true}, .distance = Expr{1.0}}}};
  const RegenOutcome o = f.run(doc);
  ASSERT_EQ(o.features.size(), 3u);
  EXPECT_EQ(o.features[0].status, FeatureStatus::Ok);
  EXPECT_EQ(o.features[1].status, FeatureStatus::Error);
  EXPECT_EQ(o.features[1].message, "radius must be > 0 (got 0)");
  EXPECT_EQ(o.features[2].status, FeatureStatus::Skipped);
  ASSERT_EQ(o.bodies.size(), 1u);
  EXPECT_NEAR(*o.bodies[0].volume, 1000, 1e-6);
}

TEST(RegenPart, DetachedCubeWarnsUnlessNew) {
  Fixture f;
  PartDocument doc = empty_part_document("p");
  doc.features = {part_box("f1", {0, 0, 0}, {20, 10, 10}), part_box("f2", {30, 0, 0}, {10, 10, 10})};
  const RegenOutcome o = f.run(doc);
  expect_ok(o);
  EXPECT_EQ(o.features[1].message,
            "warning: body b0 now has 2 disconnected pieces (1 detached from the main piece; main piece 6 faces, "
            "volume 2000 mm3; detached: piece 2 has 6 faces, volume 1000 mm3, bbox [30, 0, 0]..[40, 10, 10]); "
            "anchor them (overlap the pieces, add a connecting feature) or this is probably unintended");
  doc.features[1] = part_box("f2", {30, 0, 0}, {10, 10, 10}, SolidOperation::New);
  const RegenOutcome separate = f.run(doc);
  expect_ok(separate);
  EXPECT_EQ(separate.features[1].message, std::nullopt);
  EXPECT_EQ(separate.bodies.size(), 2u);
}

TEST(RegenPart, CircularPatternCounts) {
  struct Case {
    double count;
    std::string note;
    std::size_t bodies;
  };
  for (const Case& c : {Case{4, "3 instances added", 4}, Case{2, "1 instance added", 2}}) {
    SCOPED_TRACE(c.note);
    Fixture f;
    PartDocument doc = empty_part_document("p");
    doc.features = {part_box("f1", {20, -2, 0}, {4, 4, 4}, SolidOperation::New),
                    Feature{.id = "p1",
                            .kind = CircularPattern{.features = {"f1"},
                                                    .axis = {{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}},
                                                    .count = Expr{c.count}}}};
    const RegenOutcome o = f.run(doc);
    expect_ok(o);
    EXPECT_EQ(o.features[1].message, c.note);
    EXPECT_EQ(o.bodies.size(), c.bodies);
  }
}

TEST(RegenPart, ShelledCube) {
  Fixture f;
  PartDocument doc = empty_part_document("p");
  doc.features = {part_box("f1", {0, 0, 0}, {10, 10, 10}),
                  Feature{.id = "f2",
                          .kind = Shell{.thickness = 1.0,
                                        .open_faces = FaceSelector{.near = std::vector{ExprPoint3{5.0, 5.0, 10.0}}}}}};
  const RegenOutcome o = f.run(doc);
  expect_ok(o);
  ASSERT_EQ(o.bodies.size(), 1u);
  ASSERT_TRUE(o.bodies[0].volume);
  EXPECT_NEAR(*o.bodies[0].volume, 424, 424 * 1e-6);
}

TEST(RegenPart, DraftedCubeFace) {
  // One side face tilted 5 degrees about its bottom edge: 1000 - 500 tan 5°.
  Fixture f;
  PartDocument doc = empty_part_document("p");
  doc.features = {part_box("f1", {0, 0, 0}, {10, 10, 10}),
                  Feature{.id = "f2",
                          .kind = Draft{.faces = FaceSelector{.near = std::vector{ExprPoint3{10.0, 5.0, 5.0}}},
                                        .angle = 5.0,
                                        .pull = SignedAxis::PlusZ,
                                        .neutral = Expr{0.0}}}};
  const RegenOutcome o = f.run(doc);
  expect_ok(o);
  ASSERT_EQ(o.bodies.size(), 1u);
  ASSERT_TRUE(o.bodies[0].volume);
  EXPECT_NEAR(*o.bodies[0].volume, 1000.0 - 500.0 * std::tan(5.0 * std::numbers::pi / 180.0), 1e-9 * 1000.0);
}

TEST(RegenPart, FilletedBoxEdge) {
  // One 100 mm edge rounded with radius 5: 240000 - (1 - pi/4) 25 100.
  Fixture f;
  PartDocument doc = empty_part_document("p");
  doc.features = {part_box("f1", {0, 0, 0}, {60, 40, 100}),
                  Feature{.id = "f2",
                          .kind = Fillet{.edges = EdgeSelector{.near = std::vector{ExprPoint3{60.0, 40.0, 50.0}}},
                                         .radius = 5.0}}};
  const RegenOutcome o = f.run(doc);
  expect_ok(o);
  ASSERT_EQ(o.bodies.size(), 1u);
  ASSERT_TRUE(o.bodies[0].volume);
  EXPECT_NEAR(*o.bodies[0].volume, 240000.0 - (1.0 - std::numbers::pi / 4.0) * 25.0 * 100.0, 240000.0 * 1e-9);
}

// An ordinary plate with R5 corners, holes, a pocket and a chamfered
// outline, then "fillet all edges": the pocket's corners are vertex blends,
// the rims and the chamfer's chains are blended on their own.
constexpr std::string_view kRoundedPlate = R"({"schema":"lumovessa.part/1","name":"Rounded plate","units":"mm","features":[
{"id":"plate","name":"Plate","type":"box","size":[80,60,8],"corner":[0,0,0],"operation":"new"},
{"id":"corners","name":"Corner rounds","type":"fillet","edges":{"parallel":"Z"},"radius":5},
{"id":"holes","name":"Holes","type":"hole","plane":{"base":"XY","offset":8},"points":[[12,12],[68,12],[12,48],[68,48]],"diameter":6,"through":true},
{"id":"s_pocket","name":"Pocket sketch","type":"sketch","plane":{"base":"XY","offset":8},"profiles":[{"kind":"rect","center":[40,30],"width":30,"height":20}]},
{"id":"pocket","name":"Pocket","type":"extrude","sketch":"s_pocket","distance":3,"direction":"reverse","operation":"cut"},
{"id":"chamfer","name":"Top chamfer","type":"chamfer","edges":{"near":[[40,0,8]]},"distance":1},
{"id":"round_all","name":"Round all","type":"fillet","edges":{"all":true},"radius":0.5}
]})";

TEST(RegenPart, PlateWithEveryEdgeRounded) {
  Fixture f;
  auto file = load_part_file(kRoundedPlate);
  ASSERT_TRUE(file.has_value()) << file.error();
  const RegenOutcome rounded = f.run(file->document);
  expect_ok(rounded);
  ASSERT_EQ(rounded.bodies.size(), 1u);
  EXPECT_FALSE(rounded.bodies[0].warning.has_value()) << *rounded.bodies[0].warning;
  ASSERT_TRUE(rounded.bodies[0].volume);
  ASSERT_EQ(rounded.features.size(), 7u);
  EXPECT_TRUE(rounded.features.back().message.value_or("").starts_with("filleted ")) << *rounded.features.back().message;

  file->document.features.pop_back();
  const RegenOutcome sharp = f.run(file->document);
  expect_ok(sharp);
  ASSERT_EQ(sharp.bodies.size(), 1u);
  ASSERT_TRUE(sharp.bodies[0].volume);
  // The plate's edges are mostly convex: rounding takes some material, at
  // most (1 - pi/4) r^2 along each millimetre of the about 1,000 mm of edges.
  EXPECT_LT(*rounded.bodies[0].volume, *sharp.bodies[0].volume);
  EXPECT_GT(*rounded.bodies[0].volume, *sharp.bodies[0].volume - 1200 * (1 - std::numbers::pi / 4) * 0.25);
  EXPECT_GT(rounded.bodies[0].face_count, sharp.bodies[0].face_count);
}

// The same plate chamfered on every edge: at the pocket's top corners, where
// a concave wall edge meets two convex rims between planes, the rims wrap
// the wall's chamfer; the holes' rims and the R5 corners' chains are
// chamfered on their own.
TEST(RegenPart, PlateWithEveryEdgeChamfered) {
  std::string text(kRoundedPlate);
  const std::string round = R"("type":"fillet","edges":{"all":true},"radius":0.5)";
  text.replace(text.find(round), round.size(), R"("type":"chamfer","edges":{"all":true},"distance":0.5)");
  Fixture f;
  auto file = load_part_file(text);
  ASSERT_TRUE(file.has_value()) << file.error();
  const RegenOutcome chamfered = f.run(file->document);
  expect_ok(chamfered);
  ASSERT_EQ(chamfered.bodies.size(), 1u);
  EXPECT_FALSE(chamfered.bodies[0].warning.has_value()) << *chamfered.bodies[0].warning;
  ASSERT_TRUE(chamfered.bodies[0].volume);
  EXPECT_TRUE(chamfered.features.back().message.value_or("").starts_with("chamfered ")) << *chamfered.features.back().message;

  file->document.features.pop_back();
  const RegenOutcome sharp = f.run(file->document);
  ASSERT_TRUE(sharp.bodies[0].volume);
  // Mostly convex edges: each millimetre of them loses at most d^2 / 2.
  EXPECT_LT(*chamfered.bodies[0].volume, *sharp.bodies[0].volume);
  EXPECT_GT(*chamfered.bodies[0].volume, *sharp.bodies[0].volume - 1200 * 0.25 / 2);
  EXPECT_GT(chamfered.bodies[0].face_count, sharp.bodies[0].face_count);
}

// A shaft with a wrench flat: rounded on every edge, the flat's ends wrap
// the rims along the shaft round the concave edge below the end wall. Its
// chamfer of every edge wraps the same corners: the chamfer of the ellipse
// the concave edge's chamfer leaves on the shaft's cylinder, closed by a
// triangle on either side. To leading order the chamfer takes d^2 times the
// edges' sections: pi R for each end circle (Pappus), half the end walls'
// arcs (2 acos(8 / 12) R each, square), the flat's two lines along the shaft
// at (1 / 5) sin(t) / 2 (the chord of the ball in the 131.8-degree edge, its
// feet d / sqrt(5) from the edge), less half the flat's two concave edges.
TEST(RegenPart, WrenchFlatRoundedAndChamferedEverywhere) {
  constexpr std::string_view kShaft = R"({"schema":"lumovessa.part/1","name":"Flat shaft","units":"mm","features":[
{"id":"shaft","name":"Shaft","type":"cylinder","radius":12,"height":60},
{"id":"s_flat","name":"Flat sketch","type":"sketch","plane":{"base":"XY","offset":40},"profiles":[{"kind":"rect","corner":[-20,8],"width":40,"height":12}]},
{"id":"flat","name":"Wrench flat","type":"extrude","sketch":"s_flat","distance":20,"direction":"reverse","operation":"cut"},
{"id":"all","name":"All edges","type":"fillet","edges":{"all":true},"radius":0.5}
]})";
  Fixture f;
  auto file = load_part_file(kShaft);
  ASSERT_TRUE(file.has_value()) << file.error();
  const RegenOutcome rounded = f.run(file->document);
  expect_ok(rounded);
  ASSERT_EQ(rounded.bodies.size(), 1u);
  EXPECT_FALSE(rounded.bodies[0].warning.has_value()) << *rounded.bodies[0].warning;
  EXPECT_TRUE(rounded.features.back().message.value_or("").starts_with("filleted ")) << *rounded.features.back().message;

  const double radius = 12;
  const double half_width = std::sqrt(radius * radius - 8.0 * 8.0);
  const double segment = radius * radius * std::acos(8.0 / radius) - 8.0 * half_width;
  const double sharp = std::numbers::pi * radius * radius * 60 - segment * 20;
  const double sine = std::sqrt(1.0 - (8.0 / radius) * (8.0 / radius));  // of the flat's edge along the shaft
  const double leading = 2 * std::numbers::pi * radius + 2 * std::acos(8.0 / radius) * radius +
                         2 * 20 * 0.2 * sine / 2 - 2 * half_width;
  std::vector<std::pair<double, double>> losses;
  for (const double d : {0.125, 0.25}) {
    SCOPED_TRACE(d);
    std::string text(kShaft);
    const std::string round = R"("type":"fillet","edges":{"all":true},"radius":0.5)";
    text.replace(text.find(round), round.size(),
                 fmt::format(R"("type":"chamfer","edges":{{"all":true}},"distance":{})", d));
    auto chamfer_file = load_part_file(text);
    ASSERT_TRUE(chamfer_file.has_value()) << chamfer_file.error();
    const RegenOutcome chamfered = f.run(chamfer_file->document);
    expect_ok(chamfered);
    ASSERT_EQ(chamfered.bodies.size(), 1u);
    EXPECT_FALSE(chamfered.bodies[0].warning.has_value()) << *chamfered.bodies[0].warning;
    EXPECT_TRUE(chamfered.features.back().message.value_or("").starts_with("chamfered "))
        << chamfered.features.back().message.value_or("");
    ASSERT_TRUE(chamfered.bodies[0].volume);
    losses.emplace_back(d, (sharp - *chamfered.bodies[0].volume) / (d * d));
  }
  ASSERT_EQ(losses.size(), 2u);
  // The loss over d^2 runs as leading + k d (+ smaller terms): the line
  // through the two sizes meets d = 0 at the edges' sections.
  const auto [d0, l0] = losses[0];
  const auto [d1, l1] = losses[1];
  EXPECT_NEAR(l0 - (l1 - l0) / (d1 - d0) * d0, leading, 0.02);
}

// The benchmark's turned shaft (steps, end chamfers, shoulder rounds, three
// grooves cut by a turned rectangle, holes and wrench flats; not its keyway)
// chamfered on every edge. Its grooves' bottoms are circles on cylinders cut
// at their seams; their chamfers once started on the seam at the far end of
// the turn and ran once around the shaft, the body thousands of mm^3 off
// and its mesh enclosing less still, with no warning. Each edge's chamfer
// takes (or, along a concave edge, adds) its triangle of d^2 sin(t) / 2
// along it, no more than d^2 / 2 a millimetre; the three grooves' rims and
// bottoms take and give back their Pappus rings; and the display mesh
// encloses the solid's volume within its sag.
TEST(RegenPart, BenchmarkShaftChamferedOnEveryEdge) {
  std::ifstream in(std::string(LV_REAL_PARTS_DIR) + "/shaft.lvcad");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  std::string sharp_text;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with(R"({"id":"s_key")") || line.starts_with(R"({"id":"keyway")")) continue;
    sharp_text += line + "\n";
  }
  Fixture f;
  auto sharp_file = load_part_file(sharp_text);
  ASSERT_TRUE(sharp_file.has_value()) << sharp_file.error();
  const RegenOutcome sharp = f.run(sharp_file->document);
  expect_ok(sharp);
  ASSERT_EQ(sharp.bodies.size(), 1u);
  ASSERT_TRUE(sharp.bodies[0].volume);
  // The length of the sharp body's edges (its seams and the shoulder
  // rounds' smooth edges included: a bound only), over its edge polylines.
  const auto sharp_mesh = api::decode_kdm_mesh(*sharp.bodies[0].mesh);
  ASSERT_TRUE(sharp_mesh.has_value());
  double edge_length = 0.0;
  for (const api::IndexRange& r : sharp_mesh->edge_ranges) {
    for (std::uint32_t k = r.start + 1; k < r.start + r.count; ++k) {
      const float* a = &sharp_mesh->edge_points[3 * (k - 1)];
      const float* b = &sharp_mesh->edge_points[3 * k];
      edge_length += std::hypot(double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]);
    }
  }
  for (const double d : {0.3, 0.5}) {
    SCOPED_TRACE(d);
    std::string chamfered_text = sharp_text;
    const std::size_t end = chamfered_text.rfind("\n]");
    ASSERT_NE(end, std::string::npos);
    chamfered_text.insert(
        end, fmt::format(R"(,
{{"id":"all","name":"All edges","type":"chamfer","edges":{{"all":true}},"distance":{}}})", d));
    auto file = load_part_file(chamfered_text);
    ASSERT_TRUE(file.has_value()) << file.error();
    const RegenOutcome chamfered = f.run(file->document);
    expect_ok(chamfered);
    ASSERT_EQ(chamfered.bodies.size(), 1u);
    const FinishedBody& body = chamfered.bodies[0];
    EXPECT_FALSE(body.warning.has_value()) << *body.warning;
    ASSERT_TRUE(body.volume);
    const auto mesh = api::decode_kdm_mesh(*body.mesh);
    ASSERT_TRUE(mesh.has_value());
    const api::MeshBuffers meshes[] = {*mesh};
    const api::MeshProperties enclosed = api::mesh_mass_properties(meshes);
    EXPECT_NEAR(enclosed.volume, *body.volume, kDisplayChordTolerance * enclosed.area);
    // The sharp edges' total length bounds the change; the grooves' rims and
    // bottoms (radii 12 and 11, four and four circles) alone take
    // 4 pi d^2 (12 - d / 3) and give back 4 pi d^2 (11 + d / 3).
    const double grooves = 4 * std::numbers::pi * d * d * ((12 - d / 3) - (11 + d / 3));
    const double change = *sharp.bodies[0].volume - *body.volume;
    EXPECT_GT(change, grooves);
    EXPECT_LT(change, edge_length * d * d / 2);
  }
}

// The turned shaft with its keyway, and the smallest bar that shows the
// same fault (the stepped bar and the slot alone), chamfered on every edge.
// The slot's rim crosses the seam between the step's two top quarter faces,
// which the blend joins into one face straddling the turned surface's seam;
// that face's opening, carried into the other period, was once left outside
// its outer loop and the face's mesh covered the slot. Each body finishes
// with no warning and its display mesh encloses its measured volume within
// the sag.
TEST(RegenPart, KeywayChamferedOnEveryEdgeIsMeshedWithItsOpening) {
  std::ifstream in(std::string(LV_REAL_PARTS_DIR) + "/shaft.lvcad");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  const std::string shaft = text.str();
  const std::string bar = R"({"schema":"lumovessa.part/1","name":"Bar","units":"mm","features":[
{"id":"s_profile","name":"Profile","type":"sketch","plane":{"base":"XZ"},"profiles":[{"kind":"path","start":[0,0],"segments":[{"line":[0,10]},{"line":[30,10]},{"line":[30,14]},{"line":[90,14]},{"line":[90,12]},{"line":[130,12]},{"line":[130,8]},{"line":[150,8]},{"line":[150,0]},{"line":[0,0]}]}]},
{"id":"body","name":"Body","type":"revolve","sketch":"s_profile","axis":{"origin":[0,0],"direction":[1,0]},"angle":360,"operation":"new"},
{"id":"s_key","name":"Keyway sketch","type":"sketch","plane":{"base":"XY","offset":14},"profiles":[{"kind":"slot","center":[60,0],"length":30,"width":5}]},
{"id":"keyway","name":"Keyway","type":"extrude","sketch":"s_key","distance":6,"direction":"symmetric","operation":"cut"}
]})";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {{"stepped bar and slot", bar}, {"benchmark shaft", shaft}};
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string chamfered_text = c.text;
    const std::size_t end = chamfered_text.rfind("\n]");
    ASSERT_NE(end, std::string::npos);
    chamfered_text.insert(end, R"(,
{"id":"all","name":"All edges","type":"chamfer","edges":{"all":true},"distance":0.5})");
    auto file = load_part_file(chamfered_text);
    ASSERT_TRUE(file.has_value()) << file.error();
    const RegenOutcome chamfered = f.run(file->document);
    expect_ok(chamfered);
    ASSERT_EQ(chamfered.bodies.size(), 1u);
    const FinishedBody& body = chamfered.bodies[0];
    EXPECT_FALSE(body.warning.has_value()) << *body.warning;
    ASSERT_TRUE(body.volume);
    const auto mesh = api::decode_kdm_mesh(*body.mesh);
    ASSERT_TRUE(mesh.has_value());
    const api::MeshBuffers meshes[] = {*mesh};
    const api::MeshProperties enclosed = api::mesh_mass_properties(meshes);
    EXPECT_NEAR(enclosed.volume, *body.volume, kDisplayChordTolerance * enclosed.area);
  }
}

// The plate with two of its corners rounded: the outline's top and bottom
// loops run straight, round an arc, and straight again into sharp corners,
// and the top chamfer stops at the square corners. The figure is an
// independent kernel's fillet of the same plate (35534.712734 mm^3 from
// 35569.3806 sharp), the pocket's top corners included (each wraps the two
// rims round the end of the wall's concave round).
TEST(RegenPart, PlateWithTwoRoundedCornersAndEveryEdgeRoundedOrChamfered) {
  constexpr std::string_view kPlate = R"({"schema":"lumovessa.part/1","name":"Rounded plate","units":"mm","features":[
{"id":"plate","name":"Plate","type":"box","size":[80,60,8],"corner":[0,0,0],"operation":"new"},
{"id":"corners","name":"Corner rounds","type":"fillet","edges":{"near":[[80,60,4],[0,60,4]]},"radius":5},
{"id":"holes","name":"Holes","type":"hole","plane":{"base":"XY","offset":8},"points":[[12,12],[68,12],[12,48],[68,48]],"diameter":6,"through":true},
{"id":"s_pocket","name":"Pocket sketch","type":"sketch","plane":{"base":"XY","offset":8},"profiles":[{"kind":"rect","center":[40,30],"width":30,"height":20}]},
{"id":"pocket","name":"Pocket","type":"extrude","sketch":"s_pocket","distance":3,"direction":"reverse","operation":"cut"},
{"id":"chamfer","name":"Top chamfer","type":"chamfer","edges":{"near":[[40,0,8]]},"distance":1},
{"id":"round_all","name":"Round all","type":"fillet","edges":{"all":true},"radius":0.5}
]})";
  Fixture f;
  auto file = load_part_file(kPlate);
  ASSERT_TRUE(file.has_value()) << file.error();
  const RegenOutcome rounded = f.run(file->document);
  expect_ok(rounded);
  ASSERT_EQ(rounded.bodies.size(), 1u);
  EXPECT_FALSE(rounded.bodies[0].warning.has_value()) << *rounded.bodies[0].warning;
  ASSERT_TRUE(rounded.bodies[0].volume);
  EXPECT_NEAR(*rounded.bodies[0].volume, 35534.712734, 1e-5);

  // Chamfered on every edge instead: the pocket's top corners wrap the two
  // rims' chamfers round the wall's, and the body is the one whose
  // complement in a block, chamfered alike, fills the block again (the
  // kernel's mixed chamfer corner tests), 35476.237901893 mm^3.
  std::string chamfered_text(kPlate);
  const std::string round_all = R"("type":"fillet","edges":{"all":true},"radius":0.5)";
  const std::size_t at = chamfered_text.find(round_all);
  ASSERT_NE(at, std::string::npos);
  chamfered_text.replace(at, round_all.size(), R"("type":"chamfer","edges":{"all":true},"distance":0.5)");
  auto chamfered_file = load_part_file(chamfered_text);
  ASSERT_TRUE(chamfered_file.has_value()) << chamfered_file.error();
  const RegenOutcome chamfered = f.run(chamfered_file->document);
  expect_ok(chamfered);
  ASSERT_EQ(chamfered.bodies.size(), 1u);
  EXPECT_FALSE(chamfered.bodies[0].warning.has_value()) << *chamfered.bodies[0].warning;
  ASSERT_TRUE(chamfered.bodies[0].volume);
  EXPECT_NEAR(*chamfered.bodies[0].volume, 35476.237901893, 1e-6);
}

// A plate with a grid of holes, a bore, a pocket around it and holes
// after the pocket, near it and far from it: the edit of the pocket's depth
// runs the pocket and every feature after it again with the previous run's
// results at hand.
constexpr std::string_view kPocketedPlate = R"({"schema":"lumovessa.part/1","name":"Pocketed plate","units":"mm","parameters":[{"name":"pocket_depth","value":2,"unit":"mm"}],"features":[
{"id":"plate","name":"Plate","type":"box","size":[120,120,10],"corner":[0,0,0],"operation":"new"},
{"id":"grid_hole","name":"Grid hole","type":"hole","plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":4,"through":true},
{"id":"grid_row","name":"Grid row","type":"linear_pattern","features":["grid_hole"],"direction":[1,0,0],"count":5,"spacing":10},
{"id":"grid","name":"Grid","type":"linear_pattern","features":["grid_row"],"direction":[0,1,0],"count":5,"spacing":10},
{"id":"s_bore","name":"Bore sketch","type":"sketch","plane":{"base":"XY","offset":10},"profiles":[{"kind":"circle","center":[85,85],"radius":6}]},
{"id":"bore","name":"Bore","type":"extrude","sketch":"s_bore","through":true,"direction":"symmetric","operation":"cut"},
{"id":"s_pocket","name":"Pocket sketch","type":"sketch","plane":{"base":"XY","offset":10},"profiles":[{"kind":"circle","center":[85,85],"radius":10}]},
{"id":"pocket","name":"Pocket","type":"extrude","sketch":"s_pocket","distance":"2*pocket_depth","direction":"symmetric","operation":"cut"},
{"id":"far_hole","name":"Far hole","type":"hole","plane":{"base":"XY","offset":10},"points":[[100,20]],"diameter":5,"through":true},
{"id":"ring_hole","name":"Ring hole","type":"hole","plane":{"base":"XY","offset":10},"points":[[85,100]],"diameter":3,"through":true},
{"id":"ring","name":"Ring","type":"circular_pattern","features":["ring_hole"],"axis":{"origin":[85,85,0],"direction":[0,0,1]},"count":8},
{"id":"edge_holes","name":"Edge holes","type":"hole","plane":{"base":"XY","offset":10},"points":[[20,115],[60,115],[100,115]],"diameter":2.4,"through":true,"counterbore":{"diameter":4,"depth":1.5}}
]})";

// A block with a bore, a column of slots and a window through its long
// sides (and the bore), then blends of the bore's top rim, the top edges and
// the bottom edges: the window reaches none of the top edges or the rim, and
// the bottom edges only through the side faces it cuts, so a warm edit of
// its width finds most sections of the blends remembered.
constexpr std::string_view kWindowedBlock = R"({"schema":"lumovessa.part/1","name":"Windowed block","units":"mm","parameters":[{"name":"window_width","value":30,"unit":"mm"}],"features":[
{"id":"block","name":"Block","type":"box","size":[100,60,20],"corner":[-50,-30,0],"operation":"new"},
{"id":"s_bore","name":"Bore sketch","type":"sketch","plane":{"base":"XY","offset":20},"profiles":[{"kind":"circle","center":[0,0],"radius":8}]},
{"id":"bore","name":"Bore","type":"extrude","sketch":"s_bore","through":true,"direction":"symmetric","operation":"cut"},
{"id":"s_slot","name":"Slot sketch","type":"sketch","plane":{"base":"XY","offset":20},"profiles":[{"kind":"slot","center":[-35,-15],"length":10,"width":4}]},
{"id":"slot","name":"Slot","type":"extrude","sketch":"s_slot","through":true,"direction":"symmetric","operation":"cut"},
{"id":"slot_row","name":"Slot row","type":"linear_pattern","features":["slot"],"direction":[0,1,0],"count":3,"spacing":15},
{"id":"s_window","name":"Window sketch","type":"sketch","plane":{"base":"XZ"},"profiles":[{"kind":"rect","center":[0,10],"width":"window_width","height":6}]},
{"id":"window","name":"Window","type":"extrude","sketch":"s_window","through":true,"direction":"symmetric","operation":"cut"},
{"id":"round_bore","name":"Bore round","type":"fillet","edges":{"type":"circle","radius":8,"near":[[8,0,20]]},"radius":0.5},
{"id":"chamfer_top","name":"Top chamfers","type":"chamfer","edges":{"plane":"max_z"},"distance":0.4},
{"id":"chamfer_bottom","name":"Bottom chamfer","type":"chamfer","edges":{"plane":"min_z"},"distance":0.5}
]})";

// A bar with a slot across its top, which parts the top in two pieces (of
// one name, numbered), and a hole through one piece after it.
constexpr std::string_view kSlottedBar = R"({"schema":"lumovessa.part/1","name":"Slotted bar","units":"mm","parameters":[{"name":"slot_width","value":10,"unit":"mm"}],"features":[
{"id":"bar","name":"Bar","type":"box","size":[80,30,10],"corner":[0,0,0],"operation":"new"},
{"id":"s_slot","name":"Slot sketch","type":"sketch","plane":{"base":"XY","offset":10},"profiles":[{"kind":"rect","center":[40,15],"width":"slot_width","height":40}]},
{"id":"slot","name":"Slot","type":"extrude","sketch":"s_slot","distance":6,"direction":"symmetric","operation":"cut"},
{"id":"hole","name":"Hole","type":"hole","plane":{"base":"XY","offset":10},"points":[[15,15]],"diameter":4,"through":true}
]})";

// A warm edit gives the body a cold run of the edited part gives: the same
// faces, face names, edges, mesh, volume and box, bit for bit, and the same
// reports. The
// plate's deeper pocket takes 0.75 mm more of its floor's annulus; the
// block's wider window takes 2.5 mm more of both 2 x 6 mm openings' length
// out of the walls, and the blends after it, which it does not reach, are
// made from the sections the run before remembered; the bar's wider slot
// takes 2.5 mm more of its 3 mm deep cut across the 30 mm width, the top's
// two pieces keeping their numbers.
TEST(RegenPart, WarmEditGivesTheColdBody) {
  struct Case {
    std::string_view part;
    const char* parameter;
    double value;
    double taken;
  };
  const Case cases[] = {
      {kPocketedPlate, "pocket_depth", 2.75, std::numbers::pi * (10.0 * 10.0 - 6.0 * 6.0) * 0.75},
      {kWindowedBlock, "window_width", 32.5, 2.5 * 6.0 * 60.0},
      {kSlottedBar, "slot_width", 12.5, 2.5 * 3.0 * 30.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.parameter);
    auto file = load_part_file(k.part);
    ASSERT_TRUE(file.has_value()) << file.error();
    Fixture f;
    meshing::forget_face_meshes();
    const RegenOutcome before = f.run(file->document);
    expect_ok(before);
    PartDocument edited = file->document;
    ASSERT_EQ(edited.parameters.at(0).name, k.parameter);
    edited.parameters.at(0).value = Expr{k.value};
    const std::vector<SharedRegenCache> caches{before.cache};
    const RegenOutcome warm = f.run(edited, caches);
    meshing::forget_face_meshes();
    const RegenOutcome cold = f.run(edited);
    expect_ok(cold);
    ASSERT_EQ(warm.bodies.size(), 1u);
    ASSERT_EQ(cold.bodies.size(), 1u);
    const FinishedBody& w = warm.bodies[0];
    const FinishedBody& c = cold.bodies[0];
    EXPECT_FALSE(c.warning.has_value()) << c.warning.value_or("");
    EXPECT_EQ(w.warning, c.warning);
    EXPECT_EQ(w.face_count, c.face_count);
    EXPECT_EQ(w.edge_count, c.edge_count);
    EXPECT_EQ(w.triangle_count, c.triangle_count);
    EXPECT_EQ(w.volume, c.volume);
    EXPECT_EQ(w.bbox, c.bbox);
    ASSERT_TRUE(w.mesh && c.mesh);
    EXPECT_EQ(*w.mesh, *c.mesh);
    // The same names on the same faces, and the same faces on either side of
    // every edge.
    const auto warm_names = f.modeler.element_names(w.handle);
    const auto cold_names = f.modeler.element_names(c.handle);
    ASSERT_TRUE(warm_names.has_value() && cold_names.has_value());
    EXPECT_EQ(warm_names->faces.size(), c.face_count);
    EXPECT_EQ(*warm_names, *cold_names);
    ASSERT_TRUE(c.volume && before.bodies.at(0).volume);
    EXPECT_NEAR(*before.bodies[0].volume - *c.volume, k.taken, 1e-6);
    ASSERT_EQ(warm.features.size(), cold.features.size());
    for (std::size_t i = 0; i < cold.features.size(); ++i) {
      SCOPED_TRACE(cold.features[i].id);
      EXPECT_EQ(warm.features[i].status, cold.features[i].status);
      EXPECT_EQ(warm.features[i].message, cold.features[i].message);
    }
    EXPECT_EQ(warm.holes, cold.holes);
  }
}

TEST(RegenPart, OneWorkerOrAllGiveTheSameOutcome) {
  PartDocument doc = empty_part_document("p");
  doc.features = {rectangle_sketch("s1", 40, 30),
                  Feature{.id = "e1", .kind = Extrude{.sketch = "s1", .distance = Expr{10.0}}},
                  part_box("b", {50, 0, 0}, {5, 5, 5}, SolidOperation::New),
                  Feature{.id = "c", .kind = Cylinder{.radius = 3.0, .height = 4.0, .base = ExprPoint3{70.0, 0.0, 0.0},
                                                     .operation = SolidOperation::New}}};
  const auto run = [&](bool one) {
    std::optional<tbb::global_control> limit;
    if (one) limit.emplace(tbb::global_control::max_allowed_parallelism, 1);
    Fixture f;
    return f.run(doc);
  };
  const RegenOutcome single = run(true);
  const RegenOutcome all = run(false);
  expect_ok(all);
  ASSERT_EQ(single.bodies.size(), 3u);
  ASSERT_EQ(all.bodies.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(single.bodies[i].id, all.bodies[i].id);
    EXPECT_EQ(*single.bodies[i].mesh, *all.bodies[i].mesh);
    EXPECT_EQ(single.bodies[i].volume, all.bodies[i].volume);
    EXPECT_EQ(single.bodies[i].bbox, all.bodies[i].bbox);
    EXPECT_EQ(single.bodies[i].triangle_count, all.bodies[i].triangle_count);
  }
  ASSERT_EQ(single.features.size(), all.features.size());
  for (std::size_t i = 0; i < all.features.size(); ++i) EXPECT_EQ(single.features[i].message, all.features[i].message);
  EXPECT_EQ(single.sketches, all.sketches);
}

}  // namespace

}  // namespace lv::part
