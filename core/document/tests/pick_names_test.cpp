// Picks that follow the geometry, through the part transaction over the real
// kernel: a part whose features pick edges and faces by points is edited,
// and each edit must build the part the user meant (its closed-form volume)
// or say by name which pick moved. The parts start as files written before
// picks were named (points only) or have the picking feature added by a
// batch, as a user adds it.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <shared_mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/document/part_edit.hpp"
#include "core/document/part_transaction.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/part/feature_selectors.hpp"
#include "core/part/regen/regen_cache.hpp"

namespace lv::document::pick_names_test {
namespace {

using testing::open_part;
using testing::parse_json;
using testing::part_with;

constexpr double kPi = std::numbers::pi;

// The material a round of radius r takes off a right-angled edge of length
// l, and a chamfer of size d.
double round_off(double r, double l) { return r * r * (1.0 - kPi / 4.0) * l; }
double bevel_off(double d, double l) { return d * d / 2.0 * l; }

std::vector<json::JsonValue> batch(std::string_view array_text) {
  auto value = parse_json(array_text);
  std::vector<json::JsonValue> ops;
  if (auto* a = value.as_array()) {
    for (json::JsonValue& v : *a) ops.push_back(std::move(v));
  }
  return ops;
}

struct Part {
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  std::string id;
  std::shared_ptr<OpenPart> open;

  Part(std::string_view features, std::string_view parameters, bool from_cache) {
    part::PartDocument document = part_with(features, parameters);
    std::optional<part::GeometryCacheEntry> cache;
    if (from_cache) cache = testing::cache_for(*state->kernel, document, document);
    id = open_part(*state, std::move(document), std::move(cache));
    open = *part_document_by_id(state->registry, id);
  }
  void run(std::string_view ops) {
    if (ops.empty()) return;
    auto done = apply_part_transaction(*state, id, batch(ops), false, false);
    ASSERT_TRUE(done.has_value()) << done.error().message;
    ASSERT_TRUE(done->op_errors.empty()) << done->op_errors.front().message;
  }
  part::SharedRegenOutcome outcome() const {
    const std::shared_lock lock(open->state_mutex);
    return open->state.outcome;
  }
  part::PartDocument document() const {
    const std::shared_lock lock(open->state_mutex);
    return open->state.document;
  }
  double volume() const {
    double v = 0.0;
    for (const auto& b : outcome()->bodies) v += b.volume.value_or(0.0);
    return v;
  }
};

struct Row {
  const char* what;
  std::string features;  // the part as a file holds it
  std::string parameters = "[]";
  std::string setup;     // a batch before the edit (a user adding the picking feature)
  std::string edit;      // the batch that changes the part
  double volume;         // of the part the user meant, after the edit
  std::vector<std::string> warnings{};  // the pick warnings the edit gives
  bool from_cache = false;              // the file carries a geometry cache
};

constexpr const char* kBox = R"({"id":"f1","type":"box","size":[100,60,10],"corner":[0,0,0]})";
// Three vertical edges of the box, each picked by a point at its middle.
constexpr const char* kRoundThree =
    R"({"id":"r1","type":"fillet","edges":{"near":[[0,0,5],[100,0,5],[100,60,5]]},"radius":5})";
constexpr const char* kBevelThree =
    R"({"id":"c1","type":"chamfer","edges":{"near":[[0,0,5],[100,0,5],[100,60,5]]},"distance":2})";

std::string features(std::initializer_list<std::string_view> list) {
  std::string out = "[";
  for (std::string_view f : list) {
    if (out.size() > 1) out += ",";
    out += f;
  }
  return out + "]";
}

std::string add(std::string_view feature, std::string_view after = "") {
  if (after.empty()) return fmt::format(R"([{{"op":"add_feature","feature":{}}}])", feature);
  return fmt::format(R"([{{"op":"add_feature","feature":{},"after":"{}"}}])", feature, after);
}
std::string patch(std::string_view id, std::string_view members) {
  return fmt::format(R"([{{"op":"update_feature","id":"{}","patch":{}}}])", id, members);
}

// A 100 x 60 rectangle sketched on XY, its length the parameter "len",
// extruded 10 (or "dist") as e1.
constexpr const char* kPlateSketch =
    R"({"id":"s1","type":"sketch","plane":{"base":"XY"},"entities":[
      {"id":"l1","type":"line","start":[0,0],"end":[100,0]},{"id":"l2","type":"line","start":[100,0],"end":[100,60]},
      {"id":"l3","type":"line","start":[100,60],"end":[0,60]},{"id":"l4","type":"line","start":[0,60],"end":[0,0]}],
     "constraints":[{"type":"coincident","refs":["l1.end","l2.start"]},{"type":"coincident","refs":["l2.end","l3.start"]},
      {"type":"coincident","refs":["l3.end","l4.start"]},{"type":"coincident","refs":["l4.end","l1.start"]},
      {"type":"horizontal","refs":["l1"]},{"type":"horizontal","refs":["l3"]},{"type":"vertical","refs":["l2"]},
      {"type":"vertical","refs":["l4"]},{"type":"fix","refs":["l1.start"]}],
     "dimensions":[{"type":"length","refs":["l1"],"value":"len"},{"type":"length","refs":["l2"],"value":60}]})";
constexpr const char* kPlate = R"({"id":"e1","type":"extrude","sketch":"s1","distance":"dist"})";
constexpr const char* kPlateParameters = R"([{"name":"len","value":100},{"name":"dist","value":10}])";

TEST(PickNames, EditsKeepThePicksOnWhatWasPicked) {
  const double box = 100.0 * 60.0 * 10.0;
  const double three_rounds = 3 * round_off(5, 10);
  const double hole = kPi * 25.0 * 10.0;
  const std::string pin_before = R"({"id":"h1","type":"cylinder","radius":5,"height":30,"base":[50,30,-10],"operation":"cut"})";
  const Row rows[] = {
      // The box grows and shrinks under three rounded vertical edges.
      {"box longer", features({kBox, kRoundThree}), "[]", "", patch("f1", R"({"size":[120,60,10]})"),
       120.0 * 60 * 10 - three_rounds},
      {"box shorter", features({kBox, kRoundThree}), "[]", "", patch("f1", R"({"size":[80,60,10]})"),
       80.0 * 60 * 10 - three_rounds},
      {"box wider", features({kBox, kRoundThree}), "[]", "", patch("f1", R"({"size":[100,80,10]})"),
       100.0 * 80 * 10 - three_rounds},
      {"box taller", features({kBox, kRoundThree}), "[]", "", patch("f1", R"({"size":[100,60,20]})"),
       100.0 * 60 * 20 - 3 * round_off(5, 20)},
      {"box longer, from a file with a geometry cache", features({kBox, kRoundThree}), "[]", "",
       patch("f1", R"({"size":[120,60,10]})"), 120.0 * 60 * 10 - three_rounds, {}, true},
      {"the rounds added by a batch, then the box longer", features({kBox}), "[]", add(kRoundThree),
       patch("f1", R"({"size":[120,60,10]})"), 120.0 * 60 * 10 - three_rounds},
      // The sketched plate's length dimension and its extrusion.
      {"plate longer", features({kPlateSketch, kPlate, kRoundThree}), kPlateParameters, "",
       R"([{"op":"set_parameter","name":"len","value":120}])", 120.0 * 60 * 10 - three_rounds},
      {"plate shorter", features({kPlateSketch, kPlate, kRoundThree}), kPlateParameters, "",
       R"([{"op":"set_parameter","name":"len","value":80}])", 80.0 * 60 * 10 - three_rounds},
      {"plate extruded farther", features({kPlateSketch, kPlate, kRoundThree}), kPlateParameters, "",
       R"([{"op":"set_parameter","name":"dist","value":15}])", 100.0 * 60 * 15 - 3 * round_off(5, 15)},
      {"plate extruded the other way", features({kPlateSketch, kPlate, kRoundThree}), kPlateParameters, "",
       patch("e1", R"({"direction":"reverse"})"), box - three_rounds},
      // Features added before the picking feature.
      {"a hole before the rounds", features({kBox, kRoundThree}), "[]", "", add(pin_before, "f1"),
       box - hole - three_rounds},
      {"a pocket before the rounds", features({kBox, kRoundThree}), "[]", "",
       add(R"({"id":"k1","type":"box","size":[20,20,5],"corner":[40,20,5],"operation":"cut"})", "f1"),
       box - 2000 - three_rounds},
      {"a pattern of holes before the rounds, one more copy",
       features({kBox, pin_before, R"({"id":"p1","type":"linear_pattern","features":["h1"],"direction":[1,0,0],"count":2,"spacing":15})",
                 kRoundThree}),
       "[]", "", patch("p1", R"({"count":3})"), box - 3 * hole - three_rounds},
      // Chamfers, and a round before them whose radius changes.
      {"box longer under three chamfers", features({kBox, kBevelThree}), "[]", "",
       patch("f1", R"({"size":[120,60,10]})"), 120.0 * 60 * 10 - 3 * bevel_off(2, 10)},
      {"a round before a chamfer grows",
       features({kBox, R"({"id":"r0","type":"fillet","edges":{"near":[[0,0,5]]},"radius":2})",
                 R"({"id":"c1","type":"chamfer","edges":{"near":[[100,0,5],[100,60,5]]},"distance":2})"}),
       "[]", "", patch("r0", R"({"radius":3})"), box - round_off(3, 10) - 2 * bevel_off(2, 10)},
      // A hole's rim, chamfered, when its diameter dimension grows.
      {"a hole's rim chamfer when the hole grows",
       features({kBox,
                 R"({"id":"s2","type":"sketch","plane":{"base":"XY"},"entities":[{"id":"c","type":"circle","center":[50,30],"radius":5}],
                    "dimensions":[{"type":"diameter","refs":["c"],"value":"d"}]})",
                 R"({"id":"x2","type":"extrude","sketch":"s2","distance":10,"operation":"cut"})",
                 R"({"id":"c2","type":"chamfer","edges":{"near":[[55,30,10]]},"distance":1})"}),
       R"([{"name":"d","value":10}])", "", R"([{"op":"set_parameter","name":"d","value":16}])",
       box - kPi * 64 * 10 - 0.5 * 2 * kPi * (8 + 1.0 / 3.0)},
      // Shell, draft and the direct face edits.
      {"shell open at the top, the box taller",
       features({kBox, R"({"id":"sh","type":"shell","thickness":1,"openFaces":{"near":[[50,30,10]]}})"}), "[]", "",
       patch("f1", R"({"size":[100,60,20]})"), 100.0 * 60 * 20 - 98.0 * 58 * 19},
      {"offset of the top, the box longer",
       features({kBox, R"({"id":"of","type":"offset_face","faces":{"near":[[50,30,10]]},"distance":5})"}), "[]", "",
       patch("f1", R"({"size":[120,60,10]})"), 120.0 * 60 * 15},
      {"move of the end face, the box longer",
       features({kBox, R"({"id":"mv","type":"move_face","faces":{"near":[[100,30,5]]},"direction":[1,0,0],"distance":10})"}),
       "[]", "", patch("f1", R"({"size":[120,60,10]})"), 130.0 * 60 * 10},
      {"delete of a hole's wall, another hole added before",
       features({kBox, R"({"id":"h2","type":"cylinder","radius":5,"height":30,"base":[20,30,-10],"operation":"cut"})",
                 R"({"id":"df","type":"delete_face","faces":{"near":[[25,30,5]]}})"}),
       "[]", "", add(R"({"id":"h3","type":"cylinder","radius":5,"height":30,"base":[32,30,-10],"operation":"cut"})", "h2"),
       box - hole},
      {"draft of the end face, the box longer",
       features({kBox, R"({"id":"dr","type":"draft","faces":{"near":[[100,30,5]]},"angle":5,"pull":"+Z"})"}), "[]", "",
       patch("f1", R"({"size":[120,60,10]})"), 120.0 * 60 * 10 - 0.5 * 100 * std::tan(5.0 * kPi / 180.0) * 60},
      // A hole and a sketch placed on the top face.
      {"a hole on the top, the box taller",
       features({kBox, R"({"id":"ho","type":"hole","plane":{"face":{"near":[[50,30,10]]}},"points":[[50,30]],"diameter":6,"depth":5})"}),
       "[]", "", patch("f1", R"({"size":[100,60,20]})"), 100.0 * 60 * 20 - kPi * 9 * 5},
      {"a boss sketched on the top, the box taller",
       features({kBox,
                 R"({"id":"s3","type":"sketch","plane":{"face":{"near":[[50,30,10]]}},"profiles":[{"kind":"rect","center":[0,0],"width":20,"height":20}]})",
                 R"({"id":"b3","type":"extrude","sketch":"s3","distance":5})"}),
       "[]", "", patch("f1", R"({"size":[100,60,20]})"), 100.0 * 60 * 20 + 20.0 * 20 * 5},
      // Picks whose element is gone say so by name, and take the nearest
      // element of their kind.
      {"a notch takes away a rounded corner",
       features({kBox, kRoundThree}), "[]", "",
       add(R"({"id":"n1","type":"box","size":[20,20,30],"corner":[-5,-5,-10],"operation":"cut"})", "f1"),
       box - 2250 - three_rounds,
       {"edge pick 1 of Fillet 1 no longer found; using the nearest vertical edge"}},
      {"a slot splits the offset top",
       features({kBox, R"({"id":"of","type":"offset_face","faces":{"near":[[50,10,10]]},"distance":5})"}), "[]", "",
       add(R"({"id":"sl","type":"box","size":[120,20,15],"corner":[-10,20,5],"operation":"cut"})", "f1"),
       box - 10000 + 10000, {"face pick 1 of Offset face 1 is now 2 faces; using the nearest of them"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Part part(row.features, row.parameters, row.from_cache);
    part.run(row.setup);
    part.run(row.edit);
    const auto outcome = part.outcome();
    for (const auto& report : outcome->features) {
      EXPECT_EQ(report.status, part::FeatureStatus::Ok) << report.id << ": " << report.message.value_or("");
    }
    EXPECT_NEAR(part.volume(), row.volume, 1e-6 * row.volume);
    std::vector<std::string> warnings;
    for (const auto& w : outcome->pick_warnings) warnings.push_back(w.text);
    EXPECT_EQ(warnings, row.warnings);
    // Every pick of the document now carries a name.
    for (const auto& feature : part.document().features) {
      const auto named = [&](const auto& s) {
        if (!s.near) return;
        ASSERT_TRUE(s.names.has_value()) << feature.id;
        ASSERT_EQ(s.names->size(), s.near->size()) << feature.id;
        for (const auto& n : *s.names) EXPECT_TRUE(n.has_value()) << feature.id;
      };
      part::for_each_selector(
          feature, [&](const part::FaceSelector& s) { named(s); }, [&](const part::EdgeSelector& s) { named(s); });
    }
  }
}


// A sketch on XZ projecting the box's top back edge (y 60, z 10) by a point
// at its middle, as a file written before projections were named holds it.
constexpr const char* kProjectingSketch =
    R"({"id":"s9","type":"sketch","plane":{"base":"XZ"},"entities":[
      {"id":"p","type":"line","start":[0,0],"end":[1,0],"construction":true,"projected":{"edge":[50.0,60.0,10.0]}}]})";

// The projected line of sketch s9 after the last regeneration, in model
// space (its plane coordinates taken back through the sketch's frame), with
// the frame.
struct ProjectedLine {
  core::Point3 start, end;
  part::PlaneFrame frame;
};
std::optional<ProjectedLine> projected_line(const part::RegenOutcome& outcome) {
  if (!outcome.cache) return std::nullopt;
  for (const auto& [key, entry] : outcome.cache->entries) {
    const auto it = entry.sketch_profiles.find("s9");
    if (it == entry.sketch_profiles.end() || !it->second) continue;
    const part::PlaneFrame& f = it->second->frame;
    for (const auto& e : it->second->entities) {
      const auto* line = std::get_if<part::LineEntity>(&e);
      if (line == nullptr || line->id != "p") continue;
      const auto at = [&](const part::Vec2& q) { return f.origin + f.u * q.x + f.v * q.y; };
      return ProjectedLine{at(line->start), at(line->end), f};
    }
  }
  return std::nullopt;
}

TEST(PickNames, ProjectedSketchEdgesStayOnTheirEdge) {
  struct Case {
    const char* what;
    std::string edit;
    core::Point3 start, end;  // the top back edge the user projected, after the edit
    std::vector<std::string> warnings{};
  };
  const std::string notch =
      R"({"op":"add_feature","feature":{"id":"n1","type":"box","size":[20,20,30],"corner":[-5,-5,-10],"operation":"cut"},"after":"f1"})";
  const Case cases[] = {
      {"no edit: the bare point picks as it always did", "", {0, 60, 10}, {100, 60, 10}},
      {"box longer", patch("f1", R"({"size":[120,60,10]})"), {0, 60, 10}, {120, 60, 10}},
      // The point is nearer the bottom back edge (10) than the top one (20)
      // now: only the name keeps the projection on the top.
      {"box taller", patch("f1", R"({"size":[100,60,30]})"), {0, 60, 30}, {100, 60, 30}},
      {"a notch inserted before the sketch and the box taller",
       fmt::format(R"([{},{}])", notch, R"({"op":"update_feature","id":"f1","patch":{"size":[100,60,30]}})"),
       {0, 60, 30}, {100, 60, 30}},
      // A step cut along the back takes the edge away: the nearest straight
      // edge along X (the step's lower back edge) stands in, and says so.
      {"the edge cut away",
       add(R"({"id":"k1","type":"box","size":[120,20,5],"corner":[-10,50,5],"operation":"cut"})", "f1"),
       {0, 60, 5}, {100, 60, 5},
       {"projected edge 'p' of Sketch 1 no longer found; using the nearest straight edge along X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Part part(features({kBox, kProjectingSketch}), "[]", false);
    part.run(c.edit);
    const auto outcome = part.outcome();
    for (const auto& report : outcome->features) {
      EXPECT_EQ(report.status, part::FeatureStatus::Ok) << report.id << ": " << report.message.value_or("");
    }
    const auto line = projected_line(*outcome);
    ASSERT_TRUE(line.has_value());
    // The edge's ends dropped onto the sketch plane, either way round.
    const part::PlaneFrame& f = line->frame;
    const auto onto = [&](const core::Point3& p) { return p - f.normal * core::dot(p - f.origin, f.normal); };
    const core::Point3 start = onto(c.start);
    const core::Point3 end = onto(c.end);
    const bool forward = core::distance(line->start, start) < core::distance(line->start, end);
    EXPECT_LT(core::distance(forward ? line->start : line->end, start), 1e-9);
    EXPECT_LT(core::distance(forward ? line->end : line->start, end), 1e-9);
    std::vector<std::string> warnings;
    for (const auto& w : outcome->pick_warnings) warnings.push_back(w.text);
    EXPECT_EQ(warnings, c.warnings);
    if (c.edit.empty()) continue;
    // The transaction wrote the name of the edge beside the point.
    const part::PartDocument document = part.document();
    const auto& sketch = std::get<part::Sketch>(document.features.back().kind);
    const auto* ref = part::projected_ref(sketch.entities.front());
    ASSERT_TRUE(ref != nullptr && ref->has_value());
    EXPECT_TRUE((*ref)->name.has_value());
    EXPECT_EQ((*ref)->edge, (part::Vec3{50, 60, 10}));
  }
}

}  // namespace
}  // namespace lv::document::pick_names_test
