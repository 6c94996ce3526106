// The frame table that the page's sketch geometry reads as well
// (tests/data/frame_cases.json): standard planes with an offset, frames from
// a normal and frames through a point must come out of the program's plane
// code exactly as listed, so that the page draws a sketch where
// regeneration builds it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/part/values/plane.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

using core::Vector3;

// The result points into v, so v must outlive it. A missing key throws, which gtest reports as a
// failure of the running test, so callers can chain on the result without a null check.
const json::JsonValue& member(const json::JsonValue& v, std::string_view key) {
  const json::JsonValue* m = v.find(key);
  if (m == nullptr) throw std::runtime_error("missing member " + std::string(key));
  return *m;
}

std::array<double, 3> triple(const json::JsonValue& v) {
  const json::JsonArray& a = *v.as_array();
  return {json::number_to_f64(*a.at(0).as_number()), json::number_to_f64(*a.at(1).as_number()),
          json::number_to_f64(*a.at(2).as_number())};
}

Vector3 vec(const json::JsonValue& v) {
  const auto t = triple(v);
  return Vector3{t[0], t[1], t[2]};
}

// The tolerance is absolute and applies per component, which suits unit vectors and small origins;
// what and the index name the component that is off.
void expect_near(std::array<double, 3> got, std::array<double, 3> expected, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << what << "[" << i << "]";
}

void expect_frame(const PlaneFrame& f, const json::JsonValue& expected) {
  expect_near({f.origin.x, f.origin.y, f.origin.z}, triple(member(expected, "origin")), "origin");
  expect_near({f.u.x, f.u.y, f.u.z}, triple(member(expected, "u")), "u");
  expect_near({f.v.x, f.v.y, f.v.z}, triple(member(expected, "v")), "v");
  expect_near({f.normal.x, f.normal.y, f.normal.z}, triple(member(expected, "normal")), "normal");
}

// Errors are thrown here because gtest's ASSERT macros return without a value and so cannot be
// used in a function that returns one. Binary mode hands the parser the file's bytes unchanged.
json::JsonValue read_table() {
  std::ifstream in(std::string(LV_TEST_DATA_DIR) + "/frame_cases.json", std::ios::binary);
  if (!in) throw std::runtime_error("frame_cases.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto table = json::read_raw_json_value(text);
  if (!table) throw std::runtime_error("frame_cases.json does not parse");
  return *table;
}

TEST(PlaneSharedFrames, TheProgramsFramesAgreeWithTheTable) {
  // The loops below hold references into this value, so it has to stay a named local for the whole
  // test.
  const json::JsonValue table = read_table();
  ParameterScope scope;
  for (const json::JsonValue& c : *member(table, "base").as_array()) {
    const std::string& word = *member(c, "base").as_string();
    SCOPED_TRACE(word);
    Plane plane;
    // A word other than XY or XZ ends up as YZ, so a new base word in the table needs its own
    // branch here.
    plane.base = word == "XY" ? BasePlane::XY : word == "XZ" ? BasePlane::XZ : BasePlane::YZ;
    plane.offset = json::number_to_f64(*member(c, "offset").as_number());
    const auto frame = offset_plane_frame(base_plane_frame(*plane.base), plane, scope);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    expect_frame(*frame, member(c, "frame"));
  }
  const json::JsonArray& from_normal = *member(table, "fromNormal").as_array();
  // A floor on the count keeps a shortened table from passing with hardly a case run.
  ASSERT_GE(from_normal.size(), 10u);
  for (const json::JsonValue& c : from_normal) {
    const auto o = triple(member(c, "origin"));
    // Without xDir the argument stays empty and frame_from_normal picks the in-plane direction
    // itself, which the table then checks.
    std::optional<Vector3> x_dir;
    if (const json::JsonValue* x = c.find("xDir")) x_dir = vec(*x);
    const auto frame = frame_from_normal(core::Point3{o[0], o[1], o[2]}, vec(member(c, "normal")), x_dir);
    SCOPED_TRACE(testing::Message() << "normal " << vec(member(c, "normal")).x << "," << vec(member(c, "normal")).y
                                    << "," << vec(member(c, "normal")).z);
    // A case lists either an error, compared word for word, or a frame. The presence of error
    // decides which branch applies.
    if (const json::JsonValue* error = c.find("error")) {
      ASSERT_FALSE(frame.has_value());
      EXPECT_EQ(frame.error(), *error->as_string());
    } else {
      ASSERT_TRUE(frame.has_value()) << frame.error();
      expect_frame(*frame, member(c, "frame"));
    }
  }
  for (const json::JsonValue& c : *member(table, "throughPoint").as_array()) {
    const auto p = triple(member(c, "point"));
    // The normal comes first here and the point second, the reverse of frame_from_normal.
    const auto frame = face_plane_frame(vec(member(c, "normal")), core::Point3{p[0], p[1], p[2]});
    ASSERT_TRUE(frame.has_value()) << frame.error();
    expect_frame(*frame, member(c, "frame"));
  }
}

}  // namespace
}  // namespace lv::part
