/*
 * Tests the text form of solid bodies by writing solids with serialize_body, reading text with
 * deserialize_body and comparing strings. Accepted input mostly goes through rewrite, which reads
 * a text and writes it again, so that differences in layout vanish and what the reader kept
 * becomes visible. Refused input goes through expect_failure, which compares message, kind and
 * hint. Small builders wrap a face, edge, curve, surface or attribute table in the least text that
 * makes a solid around it, so a case shows little more than the part it tests.
 */
#include "kernel/topology/body_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/tests/every_kind.hpp"

namespace lv::topology {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Takes the solid by value: write passes a const solid and still has its own afterwards, while the
// copy is moved into the body.
api::BodyHandle handle(Solid s) { return api::BodyHandle::make<SolidBody>(std::move(s)); }

// A refusal makes value() throw, which fails the running test, so callers can treat the result as
// good text.
std::string write(const Solid& s) { return serialize_body(handle(s)).value(); }

// A read failure comes back as text instead of a throw. A comparison with expected text then fails
// with the reason in its output, and a test that wants a failure can look for the message with
// HasSubstr.
std::string rewrite(std::string_view text) {
  auto body = deserialize_body(text);
  if (!body) return "ERROR: " + body.error().message;
  return serialize_body(*body).value();
}

TEST(BodyText, EveryKindRoundTripsByteIdentically) {
  const Solid solid = testing::every_kind_solid();
  const std::string text = write(solid);
  // Writing the same solid twice must give the same bytes, or the round trip below could not be
  // compared as text.
  EXPECT_EQ(write(solid), text);
  EXPECT_THAT(text, StartsWith("[1,{\"boundaries\":[{"));
  EXPECT_EQ(text.back(), ']');
  // The text is compact: no space or line break anywhere, inside strings included.
  EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos);
  // Besides the curve and surface kinds the list holds number forms: exponents with an explicit
  // plus sign, a small number with a negative exponent, and a negative zero that keeps its sign.
  // The fixture must contain a value for each, otherwise the round trip would say nothing about
  // it.
  for (const char* kind : {"\"Line\"", "\"BsplineCurve\"", "\"NurbsCurve\"", "\"ParameterCurve\"",
                           "\"IntersectionCurve\"", "\"Polyline\"", "\"Conic\"", "\"Ellipse\"", "\"Hyperbola\"",
                           "\"Parabola\"", "\"Plane\"", "\"BsplineSurface\"", "\"NurbsSurface\"",
                           "\"RevolutionSurface\"", "\"TsplineSurface\"", "\"SphericalSurface\"",
                           "\"ToroidalSurface\"", "\"boundary0\":null", "1e+20", "1e-7", "-0.0", "1e+16"}) {
    EXPECT_THAT(text, HasSubstr(kind));
  }
  EXPECT_EQ(rewrite(text), text);

  // The rebuilt solid is a valid box with the ids and attributes.
  auto body = deserialize_body(text).value();
  // The first star opens the expected, the second follows the pointer in it. The body stays in a
  // local because back refers to the solid it holds.
  const Solid& back = **solid_of(body);
  EXPECT_EQ(back.attributes, solid.attributes);
  // These two numbers come from testing::every_kind_solid and change with it; they show that the
  // allocator's counter and a face id survive the text.
  EXPECT_EQ(back.id_allocator.next, 40u);
  EXPECT_EQ(back.boundaries[0].faces[1].id, 11u);
}

// Values are put in out of order on purpose: 12 before 7, 10 before 9, and "a" before "B". The
// text must list ids by number, so 9 comes before 10 although "10" sorts first as a string, and
// names by character code, so "B" comes before "a". 0.1f is written as 0.1, not with the digits of
// its value as a double, and the NaN is written as null.
TEST(BodyText, AttributesForm) {
  Solid solid = Solid::make({Shell{testing::box_faces()}});
  solid.attributes.faces.attrs["paint"].values[12] = true;
  solid.attributes.faces.attrs["paint"].values[7] = std::array<float, 4>{1.0f, 0.5f, 0.0f, 1.0f};
  solid.attributes.edges.attrs["a"].values[10] = 0.1f;
  solid.attributes.edges.attrs["a"].values[9] = std::vector<std::uint64_t>{};
  solid.attributes.edges.attrs["B"].values[1] = std::nan("");
  const std::string text = write(solid);
  EXPECT_THAT(text, HasSubstr(
      "\"attributes\":{\"vertices\":{\"attrs\":{}},\"edges\":{\"attrs\":{\"B\":{\"values\":{\"1\":{\"F64\":null}}},"
      "\"a\":{\"values\":{\"9\":{\"IdSet\":[]},\"10\":{\"F32\":0.1}}}}},\"faces\":{\"attrs\":{\"paint\":{\"values\":"
      "{\"7\":{\"Color\":[1.0,0.5,0.0,1.0]},\"12\":{\"Bool\":true}}}}},\"trim_curves\":{\"attrs\":{}},"
      "\"iso_parameters\":{\"attrs\":{}}}}]"));
  // The NaN cannot come back.
  EXPECT_THAT(rewrite(text), HasSubstr("invalid type: null, expected f64"));

  // No attributes, no stable ids: the members are left out, not null.
  const std::string plain = write(Solid::make({Shell{testing::box_faces()}}));
  // Looking for "stable_ids" covers the vertex, edge and face lists at once, as the three member
  // names end in it.
  for (const char* member : {"attributes", "stable_ids"}) EXPECT_THAT(plain, ::testing::Not(HasSubstr(member)));
  // The closing braces are part of the expected text, so the allocator is also checked to be the
  // last member; a newly made solid has its counter at 1.
  EXPECT_THAT(plain, HasSubstr(",\"id_allocator\":{\"next\":1}}]"));
}

TEST(BodyText, ReadingToleratesReorderingWhitespaceUnknownAndNullMembers) {
  const std::string text = write(testing::every_kind_solid());
  // Members reordered (keys sorted) with whitespace and line breaks.
  auto value = json::read_raw_json_value(text);
  ASSERT_TRUE(value.has_value());
  // The writer has one fixed member order and layout, so equality with the first text shows that
  // the order of the input had no effect.
  EXPECT_EQ(rewrite(json::to_pretty_text(*value)), text);

  // Unknown members at several levels, optional members as null.
  std::string edited = text;
  // Edits the first place where the anchor occurs. ASSERT_NE leaves the lambda, not the test, and
  // the anchor is streamed so that the output names the one that was not found.
  const auto insert_after = [&](std::string_view anchor, std::string_view extra) {
    const auto at = edited.find(anchor);
    ASSERT_NE(at, std::string::npos) << anchor;
    edited.insert(at + anchor.size(), extra);
  };
  // Where the comma goes depends on the place: an insert right after an opening brace ends in a
  // comma, one after a finished value starts with it. Either way the text stays valid JSON, so a
  // refusal could come from the unknown member alone.
  insert_after("[1,{", "\"unknown\":{\"deep\":[1,2.5,{\"x\":null}]},");
  insert_after("{\"vertices\":[", "");
  insert_after("\"orientation\":true", ",\"note\":\"x\"");
  insert_after("{\"Plane\":{", "\"w\":[],");
  insert_after("\"edges\":[{", "\"comment\":true,");
  // The order of the inserts matters: the second one searches for the attributes member that the
  // first one has just added.
  const std::string with_nulls = [&] {
    std::string s = write(Solid::make({Shell{testing::box_faces()}}));
    s.insert(s.find("\"id_allocator\""), "\"attributes\":null,");
    s.insert(s.find("],\"attributes\"") + 1, ",\"vertex_stable_ids\":null");
    return s;
  }();
  // Equality with the unedited text also shows that unknown members are dropped on reading and not
  // carried over to the output.
  EXPECT_EQ(rewrite(edited), text);
  EXPECT_EQ(rewrite(with_nulls), write(Solid::make({Shell{testing::box_faces()}})));

  // Positional forms.
  const std::string tiny =
      "[1,[[[[[0,0,0],[1,0,0],[0,1,0]],[[[0,1],{\"Line\":[[0,0,0],[1,0,0]]}],[[1,2],{\"Line\":[[0,0,0],[1,0,0]]}],[[2,0],{\"Line\":[[0,0,0],[1,0,0]]}]],[[[[[0,true],[1,true],{\"orientation\":true,\"index\":2}]],false,{\"Plane\":[[0,0,0],[1,0,0],[0,1,0]]}]],null,null,[5]]],[7]]]";
  // The tiny solid gives its records as arrays, with the values in member order; the third edge
  // use mixes in an object with its members swapped. One triangle uses three edges once, so
  // Solid::make would refuse the shell as not closed, while deserialize_body takes it.
  const std::string tiny_back = rewrite(tiny);
  // The input has null for the vertex and edge ids and [5] for the face. Once one element has an
  // id, all three lists are written, with 0 for an element without one: three zeros for three
  // vertices and three for three edges.
  EXPECT_THAT(tiny_back,
              HasSubstr("\"vertex_stable_ids\":[0,0,0],\"edge_stable_ids\":[0,0,0],\"face_stable_ids\":[5]}"));
  EXPECT_THAT(tiny_back, HasSubstr("\"id_allocator\":{\"next\":7}"));
  EXPECT_THAT(tiny_back, HasSubstr("{\"index\":2,\"orientation\":true}"));
}

// One text that must be refused, with the name that SCOPED_TRACE shows when the case fails.
struct FailureCase {
  const char* name;
  std::string text;
  std::string message;  // exact, or a prefix when it ends in " at"
};

// Returns void because ASSERT_FALSE does; it has to come before the reads of body.error(), which
// an expected holding a value does not allow. No failure of reading carries a hint, so that is
// checked here for all cases.
void expect_failure(const FailureCase& c, api::KernelErrorKind kind = api::KernelErrorKind::UnreadableInput) {
  SCOPED_TRACE(c.name);
  auto body = deserialize_body(c.text);
  ASSERT_FALSE(body.has_value());
  if (c.message.ends_with(" at")) {
    EXPECT_THAT(body.error().message, StartsWith(c.message + " line "));
  } else {
    EXPECT_EQ(body.error().message, c.message);
  }
  EXPECT_EQ(body.error().kind, kind);
  EXPECT_EQ(body.error().hint, std::nullopt);
}

// Points as arrays of three numbers, a short form the reader takes; the writer gives objects with
// x, y and z instead.
const std::string kPlane = "{\"Plane\":{\"o\":[0,0,0],\"p\":[1,0,0],\"q\":[0,1,0]}}";
// The shell has no vertices or edges, so a face that names an edge, even index 0, refers to
// something that does not exist.
std::string solid_with_face(const std::string& face) {
  return "[1,{\"boundaries\":[{\"vertices\":[],\"edges\":[],\"faces\":[" + face + "]}]}]";
}
// Two vertices give the valid indices 0 and 1. No face uses the edge, so a failure has to come
// from the edge record or from building the edge itself.
std::string solid_with_edge(const std::string& edge) {
  return "[1,{\"boundaries\":[{\"vertices\":[[0,0,0],[1,0,0]],\"edges\":[" + edge + "],\"faces\":[]}]}]";
}
// The curve on an edge that a face uses (edges no face uses are not written).
std::string solid_with_curve(const std::string& curve) {
  // The curve under test runs from vertex 0 to vertex 1 and a plain line leads back, which closes
  // the wire of the face.
  return "[1,{\"boundaries\":[{\"vertices\":[[0,0,0],[1,0,0]],\"edges\":[{\"vertices\":[0,1],\"curve\":" + curve +
         "},{\"vertices\":[1,0],\"curve\":{\"Line\":[[1,0,0],[0,0,0]]}}],\"faces\":[{\"boundaries\":[[[0,true],"
         "[1,true]]],\"orientation\":true,\"surface\":" + kPlane + "}]}]}]";
}
// A face without boundaries needs no edges, which leaves the surface as the one part that can
// fail.
std::string solid_with_surface(const std::string& surface) {
  return solid_with_face("{\"boundaries\":[],\"orientation\":true,\"surface\":" + surface + "}");
}

TEST(BodyText, FramingAndRecordFailures) {
  // The prefix for failures of reading. The mismatch of the format number is reported without it.
  const std::string p = "invalid serialized solid: ";
  // Pairs of rows fix the order of the checks. "[2,{}]" reports the missing field and not the
  // version, so the solid is read before the version is judged. 4294967296 is 2^32, one too many
  // for u32. 18446744073709551615 is 2^64 - 1: it still reads as an index and fails as a missing
  // edge, while one more is taken as a floating point number and fails by type. Columns count from
  // 1: in the row "text after" the x is character 23. Missing references and equal vertices give
  // messages without a position.
  const FailureCase cases[] = {
      {"version 2", "[2,{\"boundaries\":[]}]", "serialized solid format 2 is not 1"},
      {"version 2, unreadable solid", "[2,{}]", p + "missing field `boundaries` at line 1 column 5"},
      {"one element", "[1]", p + "invalid length 1, expected a tuple of size 2 at line 1 column 3"},
      {"three elements", "[1,{\"boundaries\":[]},3]", p + "trailing characters at"},
      {"not an array", "{}", p + "invalid type: map, expected a tuple of size 2 at"},
      {"text after", "[1,{\"boundaries\":[]}] x", p + "trailing characters at line 1 column 23"},
      {"empty", "", p + "EOF while parsing a value at line 1 column 0"},
      {"version too large", "[4294967296,{\"boundaries\":[]}]",
       p + "invalid value: integer `4294967296`, expected u32 at"},
      {"version as float", "[1.0,{\"boundaries\":[]}]", p + "invalid type: floating point `1.0`, expected u32 at"},
      {"negative version", "[-1,{\"boundaries\":[]}]", p + "invalid value: integer `-1`, expected u32 at"},
      {"no surface", solid_with_face("{\"boundaries\":[],\"orientation\":true}"), p + "missing field `surface` at"},
      {"orientation twice", solid_with_face("{\"orientation\":true,\"orientation\":false,\"surface\":" + kPlane + "}"),
       p + "duplicate field `orientation` at"},
      {"face not a record", solid_with_face("7"), p + "invalid type: integer `7`, expected struct CompressedFace at"},
      {"short face array", solid_with_face("[[],true]"),
       p + "invalid length 2, expected struct CompressedFace with 3 elements at"},
      {"edge vertices -1", solid_with_edge("{\"vertices\":[-1,0],\"curve\":{\"Line\":[[0,0,0],[1,0,0]]}}"),
       p + "invalid value: integer `-1`, expected usize at"},
      {"edge of three vertices", solid_with_edge("{\"vertices\":[0,1,1],\"curve\":{\"Line\":[[0,0,0],[1,0,0]]}}"),
       p + "trailing characters at"},
      {"edge to a missing vertex", solid_with_edge("{\"vertices\":[0,5],\"curve\":{\"Line\":[[0,0,0],[1,0,0]]}}"),
       p + "The compressed shape refers to a vertex or edge that does not exist."},
      {"edge index beyond", solid_with_face("{\"boundaries\":[[[0,true]]],\"orientation\":true,\"surface\":" + kPlane + "}"),
       p + "The compressed shape refers to a vertex or edge that does not exist."},
      {"huge edge index",
       solid_with_face("{\"boundaries\":[[[18446744073709551615,true]]],\"orientation\":true,\"surface\":" + kPlane + "}"),
       p + "The compressed shape refers to a vertex or edge that does not exist."},
      {"index beyond 64 bits", solid_with_face("{\"boundaries\":[[[18446744073709551616,true]]],\"orientation\":true}"),
       p + "invalid type: floating point `18446744073709552000.0`, expected usize at"},
      {"edge on one vertex", solid_with_edge("{\"vertices\":[1,1],\"curve\":{\"Line\":[[0,0,0],[1,0,0]]}}"),
       p + "Two same vertices cannot construct an edge."},
      {"null coordinate", solid_with_curve("{\"Line\":[[0,null,0],[1,0,0]]}"),
       p + "invalid type: null, expected f64 at"},
      {"shell too short", "[1,{\"boundaries\":[[[],[]]]}]",
       p + "invalid length 2, expected struct CompressedShell with 6 elements at"},
      {"allocator", "[1,{\"boundaries\":[],\"id_allocator\":[]}]",
       p + "invalid length 0, expected struct StableIdAllocator with 1 element at"},
      {"stable id float", "[1,{\"boundaries\":[{\"vertices\":[],\"edges\":[],\"faces\":[],\"face_stable_ids\":[1.5]}]}]",
       p + "invalid type: floating point `1.5`, expected u64 at"},
      {"not JSON", "[1,{\"boundaries\":[}]", p + "expected value at"},
  };
  // The default kind applies: a wrong version, broken JSON and a dangling index are all
  // UnreadableInput to the caller.
  for (const auto& c : cases) expect_failure(c);
}

// Covers two sorts of refusal: records of the wrong shape, and well-formed records whose values
// make no valid curve, surface or T-mesh. Both have to end in an error with a position.
TEST(BodyText, CurveAndSurfaceFailures) {
  const std::string p = "invalid serialized solid: ";
  // Left open after the member name: a case adds the knots, any further members and the two
  // closing braces.
  const std::string bspline = "{\"BsplineCurve\":{\"knot_vec\":";
  // Three knots for three control points are too few, as there must be more knots than points.
  // Knots from 0 to 1e-6, or to 5e-7 in a surface, count as a single value. The unsorted vector
  // has no control points after it, yet the order is what is reported, so knots are checked as
  // soon as they are read. In the T-meshes with one point, index 0 is the point itself and 3 lies
  // beyond the list. A table written as [{}] is the array form of one without attributes.
  const FailureCase cases[] = {
      {"unknown curve kind", solid_with_curve("{\"Circle\":1}"),
       p + "unknown variant `Circle`, expected one of `Line`, `BsplineCurve`, `NurbsCurve`, `ParameterCurve`, "
           "`IntersectionCurve` at"},
      {"kind as string", solid_with_curve("\"Line\""), p + "invalid type: unit variant, expected newtype variant at"},
      {"second member", solid_with_curve("{\"Line\":[[0,0,0],[1,0,0]],\"x\":1}"), p + "expected value at"},
      {"empty curve object", solid_with_curve("{}"), p + "expected value at"},
      {"line as object", solid_with_curve("{\"Line\":{\"a\":1}}"),
       p + "invalid type: map, expected tuple struct Line at"},
      {"short line", solid_with_curve("{\"Line\":[[0,0,0]]}"),
       p + "invalid length 1, expected tuple struct Line with 2 elements at"},
      {"too short knot vector", solid_with_curve(bspline + "[0,0,1],\"control_points\":[[0,0,0],[1,0,0],[2,0,0]]}}"),
       p + "The knot vector must be more than the control points.\nthe length of knot_vec: 3\nthe number of control "
           "points: 3 at"},
      {"no control points", solid_with_curve(bspline + "[0,1],\"control_points\":[]}}"),
       p + "The control point must not be empty. at"},
      {"single value", solid_with_curve(bspline + "[0,0,0,1e-6,1e-6,1e-6],\"control_points\":[[0,0,0],[1,0,0],[2,0,0]]}}"),
       p + "This knot vector consists single value. at"},
      {"unsorted before control points", solid_with_curve(bspline + "[0,1,0.5]}}"),
       p + "This knot vector is not sorted. at"},
      {"curve2d kind", solid_with_curve("{\"ParameterCurve\":{\"curve\":{\"Circle\":[]},\"surface\":" + kPlane + "}}"),
       p + "unknown variant `Circle`, expected one of `Line`, `Polyline`, `Conic`, `BsplineCurve`, `NurbsCurve` at"},
      {"conic curve not null",
       solid_with_curve("{\"ParameterCurve\":{\"curve\":{\"Conic\":{\"Ellipse\":{\"entity\":{\"curve\":0,\"range\":[0,1]},"
                        "\"transform\":[[1,0,0],[0,1,0],[0,0,1]],\"orientation\":true}}},\"surface\":" + kPlane + "}}"),
       p + "invalid type: integer `0`, expected unit at"},
      {"conic without curve",
       solid_with_curve("{\"ParameterCurve\":{\"curve\":{\"Conic\":{\"Ellipse\":{\"entity\":{\"range\":[0,1]},"
                        "\"transform\":[[1,0,0],[0,1,0],[0,0,1]],\"orientation\":true}}},\"surface\":" + kPlane + "}}"),
       p + "missing field `curve` at"},
      {"intersection as three elements", solid_with_curve("{\"IntersectionCurve\":[" + kPlane + "," + kPlane +
                                                          ",{\"Line\":[[0,0,0],[1,0,0]]}]}"),
       p + "invalid length 3, expected struct SurfaceCurve with 5 elements at"},
      {"unknown surface kind", solid_with_surface("{\"Cone\":{}}"),
       p + "unknown variant `Cone`, expected one of `Plane`, `BsplineSurface`, `NurbsSurface`, `RevolutedCurve`, "
           "`RevolutionSurface`, `TsplineSurface`, `SphericalSurface`, `ToroidalSurface` at"},
      {"surface knot vector short",
       solid_with_surface("{\"BsplineSurface\":{\"knot_vecs\":[[0,1],[0,0.5,1]],\"control_points\":[[[0,0,0],[0,1,0]],[[1,0,0],[1,1,0]]]}}"),
       p + "The knot vector must be more than the control points.\nthe length of knot_vec: 2\nthe number of control "
           "points: 2 at"},
      {"surface single value",
       solid_with_surface("{\"BsplineSurface\":{\"knot_vecs\":[[0,0,5e-7,5e-7],[0,0.5,1]],\"control_points\":[[[0,0,0],[0,1,0]],[[1,0,0],[1,1,0]]]}}"),
       p + "This knot vector consists single value. at"},
      {"ragged rows",
       solid_with_surface("{\"BsplineSurface\":{\"knot_vecs\":[[0,0.5,1],[0,0.5,1]],\"control_points\":[[[0,0,0],[0,1,0]],[[1,0,0]]]}}"),
       p + "The number of control points is irregular at"},
      {"sphere short", solid_with_surface("{\"SphericalSurface\":{\"entity\":[[0,0,0]],\"transform\":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],\"orientation\":true}}"),
       p + "invalid length 1, expected struct Sphere with 2 elements at"},
      {"self link", solid_with_surface("{\"TsplineSurface\":{\"points\":[[[0,0,0],[0,0]]],\"connections\":[[[0,1],null,null,null]]}}"),
       p + "A control point with the same knot coordinates already exists. at"},
      {"link beyond", solid_with_surface("{\"TsplineSurface\":{\"points\":[[[0,0,0],[0,0]]],\"connections\":[[[3,1],null,null,null]]}}"),
       p + "invalid T-mesh: a connection names a control point that does not exist at"},
      {"too many connections", solid_with_surface("{\"TsplineSurface\":{\"points\":[],\"connections\":[[null,null,null,null]]}}"),
       p + "invalid T-mesh: more connection entries than control points at"},
      {"connection of three", solid_with_surface("{\"TsplineSurface\":{\"points\":[[[0,0,0],[0,0]]],\"connections\":[[null,null,null]]}}"),
       p + "invalid length 3, expected an array of length 4 at"},
      {"negative link", solid_with_surface("{\"TsplineSurface\":{\"points\":[[[0,0,0],[0,0]]],\"connections\":[[[-1,1],null,null,null]]}}"),
       p + "invalid value: integer `-1`, expected usize at"},
      {"attribute kind", "[1,{\"boundaries\":[],\"attributes\":{\"vertices\":{\"attrs\":{\"a\":{\"values\":{\"1\":{\"Int\":3}}}}},"
                         "\"edges\":[{}],\"faces\":[{}],\"trim_curves\":[{}],\"iso_parameters\":[{}]}}]",
       p + "unknown variant `Int`, expected one of `F32`, `F64`, `Vec3`, `Color`, `Bool`, `String`, `IdSet` at"},
      {"attribute table missing", "[1,{\"boundaries\":[],\"attributes\":{\"vertices\":[{}],\"edges\":[{}],\"faces\":[{}],\"trim_curves\":[{}]}}]",
       p + "missing field `iso_parameters` at"},
      {"attribute key", "[1,{\"boundaries\":[],\"attributes\":[[{\"a\":[{\"-1\":{\"Bool\":true}}]}],[{}],[{}],[{}],[{}]]}]",
       p + "invalid value: expected key to be a number in quotes at"},
      {"colour of three", "[1,{\"boundaries\":[],\"attributes\":[[{\"c\":[{\"7\":{\"Color\":[1,0,0]}}]}],[{}],[{}],[{}],[{}]]}]",
       p + "invalid length 3, expected an array of length 4 at"},
  };
  // Errors of geometry, such as unsorted knots, are expected with the same kind as errors of
  // syntax.
  for (const auto& c : cases) expect_failure(c);
}

// The input has three points but two connection entries. Point 0 links to 2 with interval 0.5 and
// to 1 with interval 2.0; point 1 names 0 again, with 7.0; point 2 has no entry of its own.
TEST(BodyText, TmeshReadingRules) {
  // Links are made once from the first end; a later null clears a link from
  // both points; an edge entry never replaces a link; fewer entries than
  // points leave edge conditions of interval 1.
  const std::string text = solid_with_surface(
      "{\"TsplineSurface\":{\"points\":[[[0,0,0],[0,0]],[[1,0,0],[5,5]],[[0,1,0],[0,1]]],"
      "\"connections\":[[[2,0.5],[1,2.0],null,[null,3.0]],[[null,9.0],null,null,[0,7.0]]]}}");
  auto body = deserialize_body(text);
  ASSERT_TRUE(body.has_value()) << body.error().message;
  const Solid& solid = **solid_of(*body);
  // Kept in a local because mesh refers into it.
  const auto surface = solid.boundaries[0].faces[0].surface();
  const auto& mesh = std::get<geometry::Box<geometry::TsplineSurface>>(surface)->mesh();
  using D = geometry::TmeshDirection;
  // The expectations below show the order of the four places in an entry: Up, Right, Down, Left.
  ASSERT_EQ(mesh.size(), 3u);
  EXPECT_EQ(mesh.control_point(0).connection(D::Up), (geometry::TmeshConnection{geometry::TmeshPointSlot{2, 0.5}}));
  // Point 1's Right entry is null: the link 0-1 made from point 0 ... is in
  // direction Right of 0, Left of 1, which point 1 lists as [0,7.0] (skipped).
  EXPECT_EQ(mesh.control_point(0).connection(D::Right), (geometry::TmeshConnection{geometry::TmeshPointSlot{1, 2.0}}));
  // The interval is the 2.0 from point 0's entry. The 7.0 that point 1 gives for the same link is
  // ignored, because the link already exists when that entry is read.
  EXPECT_EQ(mesh.control_point(1).connection(D::Left), (geometry::TmeshConnection{geometry::TmeshPointSlot{0, 2.0}}));
  EXPECT_EQ(mesh.control_point(0).connection(D::Down), (geometry::TmeshConnection{geometry::TmeshEmptySlot{}}));
  // A pair with null in place of the index, here [null,3.0], is an edge condition with that
  // interval, whereas a plain null leaves the direction empty.
  EXPECT_EQ(mesh.control_point(0).connection(D::Left), (geometry::TmeshConnection{geometry::TmeshEdgeSlot{3.0}}));
  EXPECT_EQ(mesh.control_point(1).connection(D::Up), (geometry::TmeshConnection{geometry::TmeshEdgeSlot{9.0}}));
  EXPECT_EQ(mesh.control_point(1).connection(D::Right), (geometry::TmeshConnection{geometry::TmeshEmptySlot{}}));
  // Nothing in the text mentions this direction, so it has the default interval of 1. Down on the
  // next line differs, since point 0's Up link filled it from the other end.
  EXPECT_EQ(mesh.control_point(2).connection(D::Right), (geometry::TmeshConnection{geometry::TmeshEdgeSlot{1.0}}));
  EXPECT_EQ(mesh.control_point(2).connection(D::Down), (geometry::TmeshConnection{geometry::TmeshPointSlot{0, 0.5}}));
  // Stored knot coordinates win over the links' intervals.
  EXPECT_EQ(mesh.control_point(1).knot_coordinates(), (core::Point2{5, 5}));
  // The hand-written text is not in the writer's form, so the first pass may change it; a second
  // pass must change nothing more.
  EXPECT_EQ(rewrite(rewrite(text)), rewrite(text));
}

TEST(BodyText, NestingLimit) {
  // The outer array and the solid object are two levels of the 127.
  const auto nested = [](int levels) {
    // The brackets sit in an unknown member, so a value that is skipped counts towards the limit
    // like one that is kept.
    return "[1,{\"boundaries\":[],\"x\":" + std::string(levels, '[') + std::string(levels, ']') + "}]";
  };
  // 125 + 2 = 127 levels are accepted, and as the unknown member is dropped the result equals that
  // of the plain solid. One level more makes 128 and is refused.
  EXPECT_EQ(rewrite(nested(125)), rewrite("[1,{\"boundaries\":[]}]"));
  EXPECT_THAT(rewrite(nested(126)), HasSubstr("invalid serialized solid: recursion limit exceeded at line 1 column"));
}

// Once the text has been read, cancellation wins over success and over failure alike, and its
// message comes without the usual prefix.
TEST(BodyText, CancellationOverridesTheResult) {
  cancel::CancelToken token;
  token.cancel();
  // Declared after the token, so it is destroyed first and does not outlast the token it refers
  // to.
  const cancel::ScopedCancelToken scope(token);
  // Runs with the cancelled token already in place, so this also needs serialize_body to succeed
  // in spite of it; otherwise value() in write would throw.
  const std::string good = write(Solid::make({Shell{testing::box_faces()}}));
  // Without the token the first text would be read and the second would fail because its edge has
  // vertex 1 at both ends.
  const FailureCase cases[] = {
      {"readable solid", good, "the operation was cancelled"},
      {"failing extraction", solid_with_edge("{\"vertices\":[1,1],\"curve\":{\"Line\":[[0,0,0],[1,0,0]]}}"),
       "the operation was cancelled"},
  };
  // The kind is passed explicitly, as the default of expect_failure is UnreadableInput.
  for (const auto& c : cases) expect_failure(c, api::KernelErrorKind::Cancelled);
  // Reading the text itself has no check point.
  expect_failure({"unreadable", "[1]", "invalid serialized solid: invalid length 1, expected a tuple of size 2 at"});
}

// The messages are those that solid_of gives for the same sorts of body, and an empty handle is
// reported like a body of another kernel.
TEST(BodyText, SerializeRefusesOtherBodies) {
  struct Other : api::Body {};
  const auto face = Face::try_new({}, geometry::Plane{}).value();
  struct Case { api::BodyHandle body; const char* message; api::KernelErrorKind kind; };
  const Case cases[] = {
      {api::BodyHandle::make<Other>(), "shape belongs to another kernel", api::KernelErrorKind::WrongBodyKind},
      {api::BodyHandle(), "shape belongs to another kernel", api::KernelErrorKind::WrongBodyKind},
      {api::BodyHandle::make<FaceBody>(face), "expected a solid, got a face", api::KernelErrorKind::WrongBodyKind},
      {api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "bad"),
       "this body is mesh-only (it could not be converted to an exact solid: bad)", api::KernelErrorKind::MeshOnlyBody},
  };
  for (const auto& c : cases) {
    auto r = serialize_body(c.body);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, c.kind);
  }
}

}  // namespace
}  // namespace lv::topology

namespace lv::topology {
namespace {

// Spelled exactly as the writer lays it out, with the allocator before the attributes and the five
// tables in their order. The tests use it for input and for expected output, so a change of the
// written form has to be made here as well.
std::string attributes_text(const std::string& faces_table) {
  return "[1,{\"boundaries\":[],\"id_allocator\":{\"next\":1},\"attributes\":{\"vertices\":{\"attrs\":{}},\"edges\":{\"attrs\":{}},\"faces\":" +
         faces_table + ",\"trim_curves\":{\"attrs\":{}},\"iso_parameters\":{\"attrs\":{}}}}]";
}

TEST(BodyText, AttributeReadingRules) {
  // Keys ordered as numbers, a repeated key keeps the later value, integers
  // as floats, F32 narrowed to the nearest float.
  const std::string text = attributes_text(
      "{\"attrs\":{\"p\":{\"values\":{\"12\":{\"F32\":3},\"10\":{\"F64\":1},\"9\":{\"Bool\":false},"
      "\"12\":{\"F32\":0.1},\"11\":{\"F32\":1e300}}},\"p\":{\"values\":{\"1\":{\"IdSet\":[5,5,2]}}},"
      "\"a\":{\"values\":{}}}}");
  // The name "p" occurs twice and the later table replaces the earlier one whole: none of the keys
  // 9 to 12 is left. The id list keeps its order and its repeated 5, and "a" stays although it has
  // no values.
  EXPECT_EQ(rewrite(text),
            attributes_text("{\"attrs\":{\"a\":{\"values\":{}},\"p\":{\"values\":{\"1\":{\"IdSet\":[5,5,2]}}}}}"));
  // The entries of the first "p" once more, now without a second "p" to replace them, so that
  // their own rules show.
  const std::string numbers = attributes_text(
      "{\"attrs\":{\"p\":{\"values\":{\"12\":{\"F32\":3},\"10\":{\"F64\":1},\"9\":{\"Bool\":false},\"12\":{\"F32\":0.1},"
      "\"11\":{\"F32\":1e300}}}}}");
  // Key 12 holds 3 first and 0.1 later, and 0.1 stays. The integer 1 under F64 is written as 1.0.
  // 1e300 is beyond the range of a float, and the narrowed value is written as null.
  EXPECT_EQ(rewrite(numbers),
            attributes_text("{\"attrs\":{\"p\":{\"values\":{\"9\":{\"Bool\":false},\"10\":{\"F64\":1.0},\"11\":{\"F32\":null},"
                            "\"12\":{\"F32\":0.1}}}}}"));
  // Present but empty tables stay present.
  const std::string empty = attributes_text("{\"attrs\":{}}");
  auto body = deserialize_body(empty);
  ASSERT_TRUE(body.has_value());
  // is_empty looks at the contents, so five tables without attributes count as empty even though
  // the member was in the text.
  EXPECT_TRUE((*solid_of(*body))->attributes.is_empty());

  const std::string p = "invalid serialized solid: ";
  // Repetition is treated in two ways: a repeated attribute name or id keeps the later value, as
  // above, but a repeated member of a record, such as "edges", is an error. 18446744073709551616
  // is 2^64, one beyond the largest id, and gets a message of its own, different from the one for
  // a key that is no number. An array of tables needs all five, since its places have no names.
  const FailureCase cases[] = {
      {"key with a letter", attributes_text("{\"attrs\":{\"p\":{\"values\":{\"x7\":{\"Bool\":true}}}}}"),
       p + "invalid value: expected key to be a number in quotes at"},
      {"key beyond 64 bits",
       attributes_text("{\"attrs\":{\"p\":{\"values\":{\"18446744073709551616\":{\"Bool\":true}}}}}"),
       p + "number out of range at"},
      {"kind without payload", attributes_text("{\"attrs\":{\"p\":{\"values\":{\"1\":\"Bool\"}}}}"),
       p + "invalid type: unit variant, expected newtype variant at"},
      {"second member", attributes_text("{\"attrs\":{\"p\":{\"values\":{\"1\":{\"Bool\":true,\"F64\":1}}}}}"),
       p + "expected value at"},
      {"null number", attributes_text("{\"attrs\":{\"p\":{\"values\":{\"1\":{\"F64\":null}}}}}"),
       p + "invalid type: null, expected f64 at"},
      {"no attrs", attributes_text("{}"), p + "missing field `attrs` at"},
      {"table twice",
       "[1,{\"boundaries\":[],\"attributes\":{\"vertices\":[{}],\"edges\":[{}],\"edges\":[{}],\"faces\":[{}],"
       "\"trim_curves\":[{}],\"iso_parameters\":[{}]}}]",
       p + "duplicate field `edges` at"},
      {"four tables", "[1,{\"boundaries\":[],\"attributes\":[[{}],[{}],[{}],[{}]]}]",
       p + "invalid length 4, expected struct SolidAttributes with 5 elements at"},
  };
  for (const auto& c : cases) expect_failure(c);
}

// Reading accepts several spellings of one record while writing has a single one, so the checks
// look for the written spelling in the output.
TEST(BodyText, SurfaceAndCurveForms) {
  // The older revolution name reads as the same kind; the writer uses the
  // current one. Payload members may come in any order, with extra members.
  const std::string revolved =
      "{\"RevolutedCurve\":{\"orientation\":true,\"transform\":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],"
      "\"entity\":[{\"Line\":[[1,0,0],[1,0,1]]},{\"axis\":[0,0,1],\"origin\":[0,0,0],\"note\":[]}]}}";
  const std::string back = rewrite(solid_with_surface(revolved));
  // The entity was given as an array of two and comes back as an object that names its curve and
  // its revolution.
  EXPECT_THAT(back, HasSubstr("{\"RevolutionSurface\":{\"entity\":{\"curve\":{\"Line\":[{\"x\":1.0,\"y\":0.0,\"z\":0.0},"));
  // The input has the axis before the origin and an extra "note"; the output has the origin first
  // and no note.
  EXPECT_THAT(back, HasSubstr("\"revolution\":{\"origin\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},\"axis\":{\"x\":0.0,"));

  // The knots span 1.1e-6, just above the 1e-6 that CurveAndSurfaceFailures expects to be refused
  // as a single value, so the two tests together enclose the limit. The third control point is an
  // object with shuffled members and an extra "w", which must not reach the output.
  const std::string bspline =
      "{\"BsplineCurve\":{\"control_points\":[[0,0,0],[1,0,0],{\"z\":3,\"x\":2,\"y\":0,\"w\":9}],\"extra\":{\"a\":[1]},"
      "\"knot_vec\":[0,0,0,1.1e-6,1.1e-6,1.1e-6]}}";
  EXPECT_THAT(rewrite(solid_with_curve(bspline)),
              HasSubstr("{\"BsplineCurve\":{\"knot_vec\":[0.0,0.0,0.0,1.1e-6,1.1e-6,1.1e-6],\"control_points\":"
                        "[{\"x\":0.0,\"y\":0.0,\"z\":0.0},{\"x\":1.0,\"y\":0.0,\"z\":0.0},{\"x\":2.0,\"y\":0.0,\"z\":3.0}]}}"));

  // An intersection curve without boundaries, read from an object without
  // them, is written with both as null.
  const std::string intersection = "{\"IntersectionCurve\":{\"leader\":{\"Line\":[[0,0,0],[1,0,0]]},\"surface1\":" + kPlane +
                                   ",\"surface0\":" + kPlane + ",\"boundary1\":null}}";
  // The object form may leave boundary0 out, whereas the array form of the same record is refused
  // unless it has five elements.
  EXPECT_THAT(rewrite(solid_with_curve(intersection)), HasSubstr("\"boundary0\":null,\"boundary1\":null}}"));

  // An empty T-mesh is a T-spline surface without control points.
  EXPECT_THAT(rewrite(solid_with_surface("{\"TsplineSurface\":{\"points\":[],\"connections\":[]}}")),
              HasSubstr("{\"TsplineSurface\":{\"points\":[],\"connections\":[]}}"));
}

}  // namespace
}  // namespace lv::topology
