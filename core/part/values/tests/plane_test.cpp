/*
 * Checks a plane from its JSON text to the frame it yields. Reading accepts an object or an array
 * and refuses malformed input with an exact message; writing gives one fixed member order that
 * reads back to an equal plane. Whether the members make up exactly one usable form is a separate
 * check on a plane already read, so a plane can read well and still be refused there. The frame
 * functions then take a base, a normal or a point, and evaluate offsets and coordinates against a
 * ParameterScope that holds the named values.
 */
#include "core/part/values/plane.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/part/values/tests/json_fixture.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

using core::Point3;
using core::Vector3;
using testing_json::parse;

// A successful read gives the marker "<read>", so a case that should have been refused shows up as
// a plain text difference instead of asking a good result for its error.
std::string plane_error(const char* text, TooLongArray mode = TooLongArray::ElementsInSequence) {
  auto r = read_plane(parse(text), mode);
  return r ? "<read>" : r.error().message;
}

// The writer fills out by reference, so the text is complete only after write_plane has run.
std::string written(const Plane& p) {
  std::string out;
  json::JsonWriter w(out);
  write_plane(w, p);
  return out;
}

// Expected vectors come in the order origin, u, v, normal. The lambda is generic because origins
// are Point3 and the other three are Vector3.
void expect_frame(const PlaneFrame& f, Point3 o, Vector3 u, Vector3 v, Vector3 n) {
  const auto near3 = [](auto a, auto b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
  };
  near3(f.origin, o);
  near3(f.u, u);
  near3(f.v, v);
  near3(f.normal, n);
}

TEST(PlaneSpec, ReadsObjectAndArrayFormsAndWritesBack) {
  Plane xy;
  xy.base = BasePlane::XY;
  EXPECT_EQ(read_plane(parse(R"(["XY"])")), xy);
  EXPECT_EQ(read_plane(parse(R"({"base": "XY", "face": null})")), xy);
  // An array may stop early: the members it does not reach stay unset, so an empty one equals a
  // default Plane just as an empty object does.
  EXPECT_EQ(read_plane(parse("[]")), Plane{});
  EXPECT_EQ(read_plane(parse("{}")), Plane{});

  Plane yz;
  yz.base = BasePlane::YZ;
  // An enum value may also be given as a map with the variant as its single key and null as the
  // content.
  EXPECT_EQ(read_plane(parse(R"({"base": {"YZ": null}})")), yz);

  // Array elements go by position: base, face, body, origin, normal, xDir, ref, offset. The 10 is
  // the eighth element and so lands in offset, with six nulls holding the places between.
  const auto offset10 = read_plane(parse(R"(["XY", null, null, null, null, null, null, 10])"));
  ASSERT_TRUE(offset10.has_value());
  EXPECT_EQ(offset10->offset, Expr(10.0));

  // Origin and normal are elements four and five. Each coordinate is an expression of its own, so
  // numbers and a name such as "n" can stand in one point.
  const auto explicit_plane = read_plane(parse(R"([null, null, null, [0, 0, 0], [0, 0, "n"]])"));
  ASSERT_TRUE(explicit_plane.has_value());
  EXPECT_EQ(explicit_plane->origin, (ExprPoint3{0.0, 0.0, 0.0}));
  EXPECT_EQ(explicit_plane->normal, (ExprPoint3{0.0, 0.0, "n"}));

  // The members are listed in reverse, so the expected text below shows that the writer's order
  // does not depend on the input's.
  const auto full = read_plane(parse(
      R"({"offset": "t", "ref": "p1", "xDir": [1, 0, 0], "normal": [0, 0, 1], "origin": [0, 0, 0],
          "body": "b0", "face": {"normal": "+Z"}, "base": "XZ"})"));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(written(*full),
            R"({"base":"XZ","face":{"normal":"+Z"},"body":"b0","origin":[0,0,0],"normal":[0,0,1],)"
            R"("xDir":[1,0,0],"ref":"p1","offset":"t"})");
  EXPECT_EQ(read_plane(parse(written(*full))), *full);
  EXPECT_EQ(read_plane(plane_to_value(*full)), *full);

  // Offset 0 listed before base: written with base first.
  EXPECT_EQ(written(*read_plane(parse(R"({"offset": 0, "base": "YZ"})"))), R"({"base":"YZ","offset":0})");

  // The feature form ignores its `type` tag.
  const auto feature = read_plane_feature(parse(R"({"type": "plane", "base": "XY"})"));
  ASSERT_TRUE(feature.has_value());
  EXPECT_EQ(*feature, xy);
  std::string out;
  json::JsonWriter w(out);
  // write_plane_members adds to an object that the caller has opened and must close, which lets
  // the type tag go in front of the plane's own members.
  w.begin_object().member("type", "plane");
  write_plane_members(w, xy);
  w.end_object();
  EXPECT_EQ(out, R"({"type":"plane","base":"XY"})");
}

TEST(PlaneSpec, ReadingErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Messages are compared in full, so a change of wording in the reader breaks these cases.
  // Variant and field names match exactly: neither "xy", nor "XY " with a trailing blank, nor
  // "Base" is accepted.
  const Case cases[] = {
      {R"({"base": "xy"})", "unknown variant `xy`, expected one of `XY`, `XZ`, `YZ`"},
      {R"({"base": "XY "})", "unknown variant `XY `, expected one of `XY`, `XZ`, `YZ`"},
      {R"({"base": {"YZ": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"base": {}})", "invalid value: map, expected map with a single key"},
      {R"({"base": 0})", "invalid type: integer `0`, expected string or map"},
      {R"({"Base": "XY"})",
       "unknown field `Base`, expected one of `base`, `face`, `body`, `origin`, `normal`, `xDir`, `ref`, `offset`"},
      {R"({"ref": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"origin": [0, 0]})", "invalid length 2, expected an array of length 3"},
      {R"({"offset": [1]})", "data did not match any variant of untagged enum Expr"},
      {R"({"face": {"side": 1}})",
       "unknown field `side`, expected one of `near`, `plane`, `normal`, `ids`, `surface`, `radius`, "
       "`diameter`, `concave`, `axis`, `names`"},
      {"\"XY\"", "invalid type: string \"XY\", expected struct Plane"},
      {"null", "invalid type: null, expected struct Plane"},
      {"[null, null, null, null, null, null, null, null, null]", "invalid length 9, expected 8 elements in sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plane_error(c.text), c.message);
  }
  // The mode changes the wording for an array with too many elements, and it reaches nested points
  // too: the four-element normal gets the same phrase as the nine-element plane.
  const auto fewer = TooLongArray::FewerElementsInArray;
  EXPECT_EQ(plane_error("[null, null, null, null, null, null, null, null, null]", fewer),
            "invalid length 9, expected fewer elements in array");
  EXPECT_EQ(plane_error(R"({"normal": [0, 0, 1, 0]})", fewer), "invalid length 4, expected fewer elements in array");
}

TEST(PlaneSpec, OneFormCheck) {
  const std::string one_form =
      "a plane needs exactly one of: base (\"XY\"/\"XZ\"/\"YZ\"), face (a face selector), origin + normal, or ref "
      "(a plane feature id)";
  // An origin, a normal or an xDir on its own already counts as an attempt at the explicit form,
  // so the message names what is lacking instead of listing the forms.
  const std::string explicit_needs = "an explicit plane needs both origin and normal (xDir is optional)";
  const std::string body_only = "plane 'body' is only used with 'face'";
  struct Case {
    const char* text;
    std::optional<std::string> message;
  };
  // An empty message means the plane is accepted. A null base counts as absent, so base null with
  // a ref is still a single form.
  const Case cases[] = {
      {R"({"base": "XY"})", std::nullopt},
      {R"({"base": "XY", "offset": 3})", std::nullopt},
      {R"({"face": {}, "body": "b1"})", std::nullopt},
      {R"({"origin": [0, 0, 0], "normal": [0, 0, 1]})", std::nullopt},
      {R"({"ref": "p1"})", std::nullopt},
      {R"({"base": null, "ref": "p1"})", std::nullopt},
      {"{}", one_form},
      {R"({"base": "XY", "face": {}})", one_form},
      {R"({"xDir": [1, 0, 0]})", explicit_needs},
      {R"({"origin": [0, 0, 0]})", explicit_needs},
      {R"({"base": "XY", "body": "b0"})", body_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The read result is dereferenced directly, so a text added to the table must be one that
    // read_plane accepts; only the form may be wrong.
    EXPECT_EQ(check_plane_spec(*read_plane(parse(c.text))), c.message);
  }
}

TEST(PlaneSpec, Frames) {
  expect_frame(base_plane_frame(BasePlane::XY), {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  ParameterScope scope;
  scope.values["h"] = 5;
  Plane xz;
  xz.base = BasePlane::XZ;
  xz.offset = "h";
  // The offset moves the origin along the frame's normal. The normal of XZ is -Y, so h = 5 gives 5
  // * (0, -1, 0) = (0, -5, 0) while u, v and normal stay as they are.
  expect_frame(*offset_plane_frame(base_plane_frame(BasePlane::XZ), xz, scope), {0, -5, 0}, {1, 0, 0},
               {0, 0, 1}, {0, -1, 0});
  Plane yz;
  // No base is set on this plane: the frame to shift is passed in, and only the offset is taken
  // from the plane. A negative offset goes against the normal, here to x = -2.
  yz.offset = -2.0;
  expect_frame(*offset_plane_frame(base_plane_frame(BasePlane::YZ), yz, scope), {-2, 0, 0}, {0, 1, 0},
               {0, 0, 1}, {1, 0, 0});
  yz.offset = "missing";
  EXPECT_EQ(offset_plane_frame(base_plane_frame(BasePlane::YZ), yz, scope).error(),
            "plane offset: in expression \"missing\": unknown name 'missing'");

  // The normal need not have unit length: (0, 0, 2) comes back as (0, 0, 1).
  expect_frame(*frame_from_normal({0, 0, 0}, {0, 0, 2}, std::nullopt), {0, 0, 0}, {1, 0, 0}, {0, 1, 0},
               {0, 0, 1});
  expect_frame(*frame_from_normal({0, 0, 0}, {1, 0, 0}, std::nullopt), {0, 0, 0}, {0, 1, 0}, {0, 0, 1},
               {1, 0, 0});
  // The given xDir becomes u, and v follows as normal x u: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0),
  // which keeps the frame right-handed.
  expect_frame(*frame_from_normal({0, 0, 0}, {0, 0, 1}, Vector3{0, 1, 0}), {0, 0, 0}, {0, 1, 0}, {-1, 0, 0},
               {0, 0, 1});
  EXPECT_EQ(frame_from_normal({0, 0, 0}, {0, 0, 0}, std::nullopt).error(), "plane normal must be non-zero");
  // Comparisons with NaN are false, so the zero test has to be phrased in such a way that a NaN
  // length is refused as well.
  EXPECT_EQ(frame_from_normal({0, 0, 0}, {0, 0, NAN}, std::nullopt).error(), "plane normal must be non-zero");
  // Pointing the opposite way counts as parallel too: once its part along the normal is removed,
  // nothing is left to serve as u.
  EXPECT_EQ(frame_from_normal({0, 0, 0}, {0, 0, 1}, Vector3{0, 0, -3}).error(),
            "plane xDir must not be parallel to the normal");
  // A planar top face at Z = 10 gives the in-plane coordinates of XY.
  expect_frame(*face_plane_frame({0, 0, 1}, {3, 4, 10}), {0, 0, 10}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}

TEST(PlaneSpec, EvalExprVec3NamesTheComponent) {
  ParameterScope scope;
  scope.values["a"] = 2;
  // Components are evaluated one by one against the scope: with a = 2, "a*2" gives 4.
  EXPECT_EQ(eval_expr_vec3({1.0, "a*2", 3.0}, "plane.origin", scope), (std::array<double, 3>{1, 4, 3}));
  // The index in the message counts from zero, so [1] is the y component; the label before it is
  // the caller's text.
  EXPECT_EQ(eval_expr_vec3({1.0, "b", 3.0}, "plane.origin", scope).error(),
            "plane.origin[1]: in expression \"b\": unknown name 'b'");
  // A literal that is infinite is refused as well, so a caller that gets a result has three finite
  // numbers.
  EXPECT_EQ(eval_expr_vec3({1.0, 2.0, INFINITY}, "plane.normal", scope).error(),
            "plane.normal[2]: inf is not a finite number");
}

}  // namespace
}  // namespace lv::part
