/*
 * Reads short snippets of STEP parameter text into holders and checks both outcomes: the exact
 * message of each refusal, and the fields left by a successful read. Two helpers reduce a read to
 * its message, one through a PlaceHolder for a value and one straight into a holder for a record's
 * parameter list, while a third hands back the holder that was written inline. The table test runs
 * the first two over pairs of input and message. The other tests walk down nested variants,
 * references and positional records. Tests share no state, since each one parses its own text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "kernel/io/step_read.hpp"
#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

using namespace step_types;
using test::record;
using test::value;

// The message of reading `text` into H by its place-holder reader, or ""
// when it reads.
template <class H>
std::string place_error(std::string_view text) {
  // H cannot be deduced from the text, so callers name it. The value read is dropped, since only
  // the message matters here.
  PlaceHolder<H> out;
  auto r = read_place_holder(value(text), out);
  // An empty string stands for success. The messages in the table are all non-empty, so a text
  // that is accepted by mistake still fails its comparison.
  return r ? std::string() : r.error().message;
}

// The message of reading a top-level record's parameter list into H.
template <class H>
std::string holder_error(std::string_view parameters) {
  H out{};
  // The text goes in without its outer parentheses, as `'',#5,1.`, while place_error takes a
  // complete value such as `('',#5)` or `CIRCLE('',#1,2.)`.
  auto r = read_holder(record(parameters), out);
  return r ? std::string() : r.error().message;
}

// A macro and not a constant, so that it joins the string literals on either side of it. The
// prefix is part of the message given for `$` where a place holder is expected. It does not follow
// the C++ namespaces here, so it must match the reader's text letter for letter.
#define PATH "lumovessa_kernel_io::step::load::step_types::"

// Messages are compared whole, so wording, quoting and order of variants all count. A wrong number
// of parameters gives the count found: `'',#5,1.` for a plane is length 3. A wrong keyword is an
// invalid value, and a wrong shape is an invalid type. In type messages `$` appears as `Option
// value`, while both a reference such as `#5` and an enumeration such as `.U.` appear as `enum`.
TEST(StepHolders, RefusalMessages) {
  struct Case {
    // Each lambda has its own type and names its own holder, so std::function is what lets them
    // share one array. The read runs only when the loop calls it, inside the trace that names the
    // case.
    std::function<std::string()> read;
    std::string message;
  };
  // The tail shared by the two cases that put a wrong value in the curve form's place. It is a
  // std::string so that a literal can be added in front of it with +.
  const std::string bspline_forms =
      "one of `PolylineForm`, `CircularArc`, `EllipticArc`, `ParabolicArc`, `HyperbolicArc`, `Unspecified`";
  // Enumeration text is turned into camel case at the underscores before it is matched, so
  // `.PLANESURF.` is looked up as `Planesurf` and does not match `PlaneSurf`, and `.PCURVES1.`
  // becomes `Pcurves1` and misses `PcurveS1`. A reference in an enumeration's place is looked up
  // as `Entity`. Inline keywords are matched by exact spelling too: `AXIS2_PLACEMENT_3D` is
  // refused where `AXIS_2_PLACEMENT_3D` is expected. New cases can go anywhere, but one put in the
  // middle shifts the index reported for those after it.
  const Case cases[] = {
      // Placements.
      {[] { return holder_error<CartesianPointHolder>("'',(1.,2.,3.),4."); },
       "invalid length 3, expected CARTESIAN_POINT"},
      {[] { return holder_error<CartesianPointHolder>("$,(0.,0.,0.)"); },
       "invalid type: Option value, expected a string"},
      {[] { return holder_error<VectorHolder>("'',$,1."); },
       "invalid type: Option value, expected PlaceHolder<" PATH "placement::DirectionHolder>"},
      {[] { return holder_error<Axis2Placement3dHolder>("'',#1,#2"); },
       "invalid length 3, expected AXIS_2_PLACEMENT_3D"},
      {[] { return holder_error<Axis2Placement3dHolder>("'',#1,5,$"); },
       "invalid type: integer `5`, expected DIRECTION"},
      {[] { return place_error<Axis2Placement3dHolder>("AXIS2_PLACEMENT_3D('',#1,$,$)"); },
       "invalid value: AXIS2_PLACEMENT_3D, expected AXIS_2_PLACEMENT_3D"},
      {[] { return place_error<DirectionHolder>("CIRCLE('',#1,2.)"); }, "invalid value: CIRCLE, expected DIRECTION"},
      {[] { return place_error<Axis2PlacementHolder>("AXIS2_PLACEMENT_2D('',#1,$)"); },
       "invalid value: AXIS2_PLACEMENT_2D, expected AXIS_2_PLACEMENT"},
      {[] { return place_error<Axis2PlacementHolder>("('',#1,$)"); },
       "invalid type: sequence, expected AXIS_2_PLACEMENT"},
      {[] { return place_error<Axis2PlacementHolder>("5"); }, "invalid type: integer `5`, expected AXIS_2_PLACEMENT"},
      {[] { return place_error<Axis2PlacementHolder>("$"); },
       "invalid type: Option value, expected PlaceHolder<" PATH "placement::Axis2PlacementHolder>"},
      // Place-holder rules.
      {[] { return place_error<ProductHolder>("5"); }, "invalid type: integer `5`, expected PRODUCT"},
      {[] { return place_error<ProductHolder>("PRODUCT_CONTEXT('',#1,'')"); },
       "invalid value: PRODUCT_CONTEXT, expected PRODUCT"},
      {[] { return place_error<ProductHolder>("$"); },
       "invalid type: Option value, expected PlaceHolder<" PATH "product::ProductHolder>"},
      {[] { return place_error<CartesianPointHolder>(".ENTITY."); },
       "invalid type: unit variant, expected newtype variant"},
      {[] { return place_error<CartesianPointHolder>(".UNSPECIFIED."); },
       "Invalid key while deserializing PlaceHolder"},
      {[] { return place_error<CartesianPointHolder>("()"); }, "invalid length 0, expected CARTESIAN_POINT"},
      {[] { return place_error<ShellAnyHolder>("('',(#9))"); }, "invalid type: sequence, expected SHELL_ANY"},
      {[] { return place_error<CartesianPointHolder>("('',(1.,2.,'x'))"); },
       "invalid type: string \"x\", expected f64"},
      // Curves.
      {[] { return place_error<CurveAnyHolder>("CONIC(('',#5,2.5))"); }, "invalid type: sequence, expected CONIC"},
      {[] { return place_error<CurveAnyHolder>("CONIC(LINE(('',#1,#2)))"); }, "invalid value: LINE, expected CONIC"},
      {[] { return place_error<CurveAnyHolder>("CONIC(#5)"); }, "invalid type: enum, expected CONIC"},
      {[] { return place_error<CurveAnyHolder>("LINE(#5)"); }, "invalid type: enum, expected LINE"},
      {[] { return place_error<CurveAnyHolder>("CURVE_REPLICA(('',#1))"); },
       "invalid value: CURVE_REPLICA, expected CURVE_ANY"},
      {[] { return place_error<CurveAnyHolder>("OFFSET_CURVE_3D(('',#1))"); },
       "invalid length 2, expected OFFSET_CURVE_3D"},
      {[] { return place_error<CurveAnyHolder>("TRIMMED_CURVE(('',#1))"); },
       "invalid length 2, expected TRIMMED_CURVE"},
      {[] { return place_error<CurveAnyHolder>("('',#5,#6)"); }, "invalid type: sequence, expected CURVE_ANY"},
      {[] { return place_error<CurveAnyHolder>("$"); },
       "invalid type: Option value, expected PlaceHolder<" PATH "curve::CurveAnyHolder>"},
      {[] { return place_error<CurveAnyHolder>("BOUNDED_CURVE(BSPLINE_CURVE(NON_RATIONAL_BSPLINE_CURVE(('',3))))"); },
       "invalid type: sequence, expected NON_RATIONAL_BSPLINE_CURVE"},
      {[] {
         // The three outer keywords are accepted and peeled off in turn, so the message names the
         // innermost level, the one that refused. The spelling is what fails: the rational curve
         // case below gets as far as counting parameters with `BSPLINE_CURVE_WITH_KNOTS`, without
         // the first underscore.
         return place_error<CurveAnyHolder>(
             "BOUNDED_CURVE(BSPLINE_CURVE(NON_RATIONAL_BSPLINE_CURVE(B_SPLINE_CURVE_WITH_KNOTS(('',1)))))");
       },
       "invalid value: B_SPLINE_CURVE_WITH_KNOTS, expected NON_RATIONAL_BSPLINE_CURVE"},
      {[] { return place_error<CurveAnyHolder>("BOUNDED_CURVE(COMPOSITE_CURVE(('',1)))"); },
       "invalid length 2, expected COMPOSITE_CURVE"},
      {[] { return place_error<CurveAnyHolder>("BOUNDED_CURVE(CURVE_REPLICA(('',#1)))"); },
       "invalid value: CURVE_REPLICA, expected BOUNDED_CURVE_ANY"},
      {[] { return place_error<CurveAnyHolder>("BOUNDED_CURVE(BSPLINE_CURVE(('',1)))"); },
       "invalid type: sequence, expected BSPLINE_CURVE_ANY"},
      {[] { return place_error<CurveAnyHolder>("CONIC(CIRCLE(('',#5)))"); }, "invalid length 2, expected CIRCLE"},
      {[] { return place_error<CurveAnyHolder>("SURFACE_CURVE(('',#1,(),.CURVE_3D.))"); },
       "invalid length 4, expected SURFACE_CURVE"},
      {[] { return place_error<NonRationalBsplineCurveHolder>("('',1)"); },
       "invalid type: sequence, expected NON_RATIONAL_BSPLINE_CURVE"},
      {[] { return holder_error<RationalBsplineCurveHolder>("BSPLINE_CURVE_WITH_KNOTS(('',1)),(1.)"); },
       "invalid length 2, expected BSPLINE_CURVE_WITH_KNOTS"},
      {[] { return place_error<RationalBsplineCurveHolder>("RATIONAL_CURVE((#7,(1.)))"); },
       "invalid value: RATIONAL_CURVE, expected RATIONAL_BSPLINE_CURVE"},
      {[] { return holder_error<BsplineCurveWithKnotsHolder>("'',3,(#1),.UNIFORM_KNOTS.,.F.,.F.,(4),(0.),.U."); },
       "unknown variant `UniformKnots`, expected " + bspline_forms},
      {[] { return holder_error<BsplineCurveWithKnotsHolder>("'',3,(#1),#7,.F.,.F.,(4),(0.),.U."); },
       "unknown variant `Entity`, expected " + bspline_forms},
      {[] {
         // The curve form is valid here, so the read gets as far as the last parameter, the knot
         // type, which has its own list of variants. `.UNIFORM_KNOTS.` would be accepted in this
         // place, yet it is refused in the fourth place by the case above.
         return holder_error<BsplineCurveWithKnotsHolder>("'',3,(#1),.UNSPECIFIED.,.F.,.F.,(4),(0.),.BEZIER_KNOTS.");
       },
       "unknown variant `BezierKnots`, expected one of `UniformKnots`, `Unspecified`, `QuasiUniformKnots`, "
       "`PiecewiseBezierKnots`"},
      {[] { return holder_error<BezierCurveHolder>("'',3.,(#1),.UNSPECIFIED.,.F.,.F."); },
       "invalid type: floating point `3.0`, expected i64"},
      {[] { return holder_error<DefinitionalRepresentationHolder>("'',(#20)"); },
       "invalid length 2, expected DEFINITIONAL_REPRESENTATION"},
      {[] { return holder_error<SurfaceCurveHolder>("'',#1,(#2),#3,.SURFACE."); },
       "unknown variant `Entity`, expected one of `Curve3D`, `PcurveS1`, `PcurveS2`"},
      {[] { return holder_error<SurfaceCurveHolder>("'',#1,(#2),$,.SURFACE."); },
       "invalid type: Option value, expected enum PreferredSurfaceCurveRepresentation"},
      {[] { return holder_error<SurfaceCurveHolder>("'',#1,(#2),.PCURVES1.,.SURFACE."); },
       "unknown variant `Pcurves1`, expected one of `Curve3D`, `PcurveS1`, `PcurveS2`"},
      {[] { return holder_error<SurfaceCurveHolder>("'',#1,#2,.CURVE_3D.,.SURFACE."); },
       "invalid type: enum, expected a sequence"},
      {[] { return holder_error<SurfaceCurveHolder>("'',#1,(PLANE(('',#3))),.CURVE_3D.,.SURFACE."); },
       "invalid value: PLANE, expected PCURVE_OR_SURFACE"},
      {[] { return holder_error<SurfaceCurveHolder>("'',#1,(SURFACE(('',#3))),.CURVE_3D.,.SURFACE."); },
       "invalid type: sequence, expected SURFACE_ANY"},
      {[] { return holder_error<SurfaceCurveHolder>("'',#1,(1),.CURVE_3D.,.SURFACE."); },
       "invalid type: integer `1`, expected PCURVE_OR_SURFACE"},
      {[] { return holder_error<SurfaceCurveHolder>("'',#1,($),.CURVE_3D.,.SURFACE."); },
       "invalid type: Option value, expected PlaceHolder<" PATH "PcurveOrSurfaceHolder>"},
      // Surfaces.
      {[] { return holder_error<PlaneHolder>("'',#5,1."); }, "invalid length 3, expected PLANE"},
      {[] { return holder_error<CylindricalSurfaceHolder>("'',#5,'2'"); },
       "invalid type: string \"2\", expected f64"},
      {[] { return holder_error<PlaneHolder>("'',$"); },
       "invalid type: Option value, expected PlaceHolder<" PATH "placement::Axis2Placement3dHolder>"},
      {[] { return holder_error<DegenerateToroidalSurfaceHolder>("'',#1,5.,10.,.U."); },
       "invalid type: enum, expected a boolean"},
      {[] { return holder_error<BezierSurfaceHolder>("'',3,3,(),.PLANESURF.,.F.,.F.,.F."); },
       "unknown variant `Planesurf`, expected one of `PlaneSurf`, `CylindricalSurf`, `ConicalSurf`, "
       "`SphericalSurf`, `ToroidalSurf`, `SurfOfRevolution`, `RuledSurf`, `GeneralisedCone`, `QuadricSurf`, "
       "`SurfOfLinearExtrusion`, `Unspecified`"},
      {[] { return holder_error<BezierSurfaceHolder>("'',3.,3,(),.UNSPECIFIED.,.F.,.F.,.F."); },
       "invalid type: floating point `3.0`, expected i64"},
      {[] { return holder_error<BsplineSurfaceWithKnotsHolder>("'',1,1,(),.UNSPECIFIED.,.F.,.F.,.F.,(),(),(),()"); },
       "invalid length 12, expected BSPLINE_SURFACE_WITH_KNOTS"},
      {[] { return place_error<SurfaceAnyHolder>("PLANE('',#5)"); }, "invalid value: PLANE, expected SURFACE_ANY"},
      {[] { return place_error<SurfaceAnyHolder>("('',#5)"); }, "invalid type: sequence, expected SURFACE_ANY"},
      {[] { return place_error<SurfaceAnyHolder>("ELEMENTARY_SURFACE(#5)"); },
       "invalid type: enum, expected ELEMENTARY_SURFACE_ANY"},
      {[] { return place_error<SurfaceAnyHolder>("ELEMENTARY_SURFACE(CONE('',#5))"); },
       "invalid value: CONE, expected ELEMENTARY_SURFACE_ANY"},
      {[] { return place_error<SurfaceAnyHolder>("SWEPT_SURFACE(PLANE('',#5))"); },
       "invalid value: PLANE, expected SWEPT_SURFACE_ANY"},
      {[] {
         // The surface counterpart of the curve case: two accepted levels, then a keyword refused
         // for its spelling. The same nesting with `BSPLINE_SURFACE_WITH_KNOTS` is read
         // successfully in the next test.
         return place_error<SurfaceAnyHolder>("BSPLINE_SURFACE(NON_RATIONAL_BSPLINE_SURFACE(B_SPLINE_SURFACE_WITH_KNOTS(('',1))))");
       },
       "invalid value: B_SPLINE_SURFACE_WITH_KNOTS, expected NON_RATIONAL_BSPLINE_SURFACE"},
      {[] { return place_error<SurfaceAnyHolder>("BSPLINE_SURFACE(RATIONAL_BSPLINE_SURFACE((#9),((1.,1.),(1.,1.))))"); },
       "invalid type: sequence, expected NON_RATIONAL_BSPLINE_SURFACE"},
      {[] { return place_error<SurfaceAnyHolder>("$"); },
       "invalid type: Option value, expected PlaceHolder<" PATH "surface::SurfaceAnyHolder>"},
      {[] { return holder_error<RationalBsplineSurfaceHolder>("$,((1.))"); },
       "invalid type: Option value, expected PlaceHolder<" PATH "surface::NonRationalBsplineSurfaceHolder>"},
      // Topology.
      {[] { return holder_error<EdgeCurveHolder>("'',#1,#2,#3"); }, "invalid length 4, expected EDGE_CURVE"},
      {[] { return holder_error<EdgeCurveHolder>("'',#1,#2,#3,.U."); }, "invalid type: enum, expected a boolean"},
      {[] { return holder_error<EdgeCurveHolder>("$,#1,#2,#3,.T."); }, "invalid type: Option value, expected a string"},
      {[] { return holder_error<EdgeCurveHolder>("'',$,#2,#3,.T."); },
       "invalid type: Option value, expected PlaceHolder<" PATH "topology::VertexPointHolder>"},
      {[] { return holder_error<EdgeCurveHolder>("'',#1,#2,('',#5,#6),.T."); },
       "invalid type: sequence, expected CURVE_ANY"},
      {[] { return holder_error<EdgeLoopHolder>("'',(ADVANCED_FACE('',(),#1,.T.))"); },
       "invalid value: ADVANCED_FACE, expected EDGE_ANY"},
      {[] { return holder_error<OrientedEdgeHolder>("'',ORIENTED_EDGE('',#10,.F.),.T."); },
       "invalid value: ORIENTED_EDGE, expected EDGE_CURVE"},
      {[] { return holder_error<FaceSurfaceHolder>("'',(FACE_OUTER_BOUND('',#4,.T.)),#8,.T."); },
       "invalid value: FACE_OUTER_BOUND, expected FACE_BOUND"},
      {[] { return holder_error<ShellHolder>("'',(('',(),#8,.T.))"); }, "invalid type: sequence, expected FACE_ANY"},
      {[] { return holder_error<ManifoldSolidBrepHolder>("'',CLOSED_SHELL('',(#9)),()"); },
       "invalid value: CLOSED_SHELL, expected SHELL_ANY"},
      {[] { return holder_error<ManifoldSolidBrepHolder>("'',#1,($)"); },
       "invalid type: Option value, expected PlaceHolder<" PATH "topology::OrientedShellHolder>"},
      // Products.
      {[] { return holder_error<ProductHolder>("'id','name','',#3"); }, "invalid type: enum, expected a sequence"},
      {[] { return holder_error<ProductDefinitionHolder>("'design',$,#5,#6"); },
       "invalid type: Option value, expected a string"},
      {[] { return holder_error<NextAssemblyUsageOccurrenceHolder>("'1','A','',#10,#11"); },
       "invalid length 5, expected NEXT_ASSEMBLY_USAGE_OCCURRENCE"},
      {[] { return holder_error<ProductDefinitionShapeHolder>("$,$,PRODUCT('a','b',$,())"); },
       "invalid value: PRODUCT, expected CHARACTERIZED_DEFINITION"},
      {[] { return holder_error<ProductDefinitionShapeHolder>("$,$,('a','b',#1,#2)"); },
       "invalid type: sequence, expected CHARACTERIZED_DEFINITION"},
      {[] { return holder_error<GeometricCurveSetHolder>("'',(SURFACE(#1))"); },
       "invalid value: SURFACE, expected GEOMETRIC_SET_SELECT"},
      {[] { return place_error<ApplicationContextHolder>("('a','b')"); },
       "invalid length 2, expected APPLICATION_CONTEXT"},
      {[] { return holder_error<DummyHolder>("'',.U."); }, "invalid type: enum, expected a boolean"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The cases share one EXPECT line, so without the index a failure would not say which entry it
    // came from. Counting starts at 0.
    SCOPED_TRACE(testing::Message() << "case " << i);
    // EXPECT and not ASSERT, so one wrong message does not hide the results of the entries after
    // it.
    EXPECT_EQ(cases[i].read(), cases[i].message);
  }
}

// The holder read in place from `text`; the test stops when it is refused.
template <class H>
H read_value(std::string_view text) {
  PlaceHolder<H> p;
  auto r = read_place_holder(value(text), p);
  // The ASSERT macros need a function returning void, so this one throws, and the exception ends
  // the calling test as a failure. The second condition catches a text such as `#5`, which reads
  // without error but leaves a reference and no owned holder.
  if (!r || p.owned() == nullptr) throw std::runtime_error("not read in place: " + std::string(text));
  // Returned by value because the place holder that owns it ends with this function.
  return *p.owned();
}

// Variants are checked by index, so these tests depend on the order of the alternatives. For a
// curve, 0 is a line, 1 a bounded curve and 2 a conic. Reordering a holder's alternatives breaks
// the checks even when reading still works.
TEST(StepHolders, InlineValuesAndReferencesAreKeptAsWritten) {
  // A circle given inline where a curve is expected.
  const auto curve = read_value<CurveAnyHolder>("CONIC(CIRCLE(('',#5,2.5)))");
  // Stops the test before std::get, which would throw on another alternative and hide which index
  // was actually read.
  ASSERT_EQ(curve.index(), 2u);
  // An alternative holds its holder behind a pointer-like box, hence the dereference at each
  // level. The references bind to storage kept by `curve`, which has to outlive them.
  const ConicHolder& conic = *std::get<2>(curve);
  ASSERT_EQ(conic.index(), 0u);
  const CircleHolder& circle = *std::get<0>(conic);
  EXPECT_EQ(circle.name, "");
  // 2.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(circle.radius, 2.5);
  // Must come before reference() is dereferenced on the next line. The centre was written as `#5`,
  // so it stays a reference even though the circle around it was read inline.
  ASSERT_TRUE(circle.position.is_reference());
  EXPECT_EQ(circle.position.reference()->id, 5u);

  // A rational curve inline: its non-rational part is a reference.
  const auto rational = read_value<CurveAnyHolder>("BOUNDED_CURVE(BSPLINE_CURVE(RATIONAL_BSPLINE_CURVE((#7,(1.,0.5,1.)))))");
  // One index for each keyword: BOUNDED_CURVE is 1 in the curve, BSPLINE_CURVE is 1 in the bounded
  // curve and RATIONAL_BSPLINE_CURVE is 1 in the spline. A wrong turn makes std::get throw and
  // fails the test.
  const auto& bounded = *std::get<1>(rational);
  const auto& bspline = *std::get<1>(bounded);
  const RationalBsplineCurveHolder& r = *std::get<1>(bspline);
  EXPECT_EQ(r.non_rational_part.reference()->id, 7u);
  EXPECT_EQ(r.weights_data, (std::vector<double>{1.0, 0.5, 1.0}));

  // Nested typed values with the same keyword are peeled off.
  const auto line = read_value<CurveAnyHolder>("LINE(LINE(('',#1,#2)))");
  // `LINE(LINE(...))` gives the same holder as a single LINE. Only a repeat of the same keyword is
  // peeled: `CONIC(LINE(...))` is refused in the table above.
  EXPECT_EQ(std::get<0>(line)->dir.reference()->id, 2u);
  const auto plane = read_value<SurfaceAnyHolder>("ELEMENTARY_SURFACE(PLANE(PLANE(('',#5))))");
  EXPECT_EQ(std::get<0>(*std::get<0>(plane))->position.reference()->id, 5u);

  // The four reference kinds are stored, never looked up.
  PlaceHolder<CartesianPointHolder> p;
  ASSERT_TRUE(read_place_holder(value("@5"), p).has_value());
  EXPECT_EQ(p.reference()->kind, ReferenceKind::Value);
  EXPECT_EQ(p.reference()->id, 5u);
  // The same place holder is read into again, so these checks also show that a new read replaces
  // the old reference: id 5 gives way to the name `NAME`.
  ASSERT_TRUE(read_place_holder(value("#NAME"), p).has_value());
  EXPECT_EQ(p.reference()->kind, ReferenceKind::ConstantEntity);
  EXPECT_EQ(p.reference()->name, "NAME");
  ASSERT_TRUE(read_place_holder(value("@NAME"), p).has_value());
  EXPECT_EQ(p.reference()->kind, ReferenceKind::ConstantValue);

  // A positional list where a plain holder is expected is read in place.
  const auto point = read_value<CartesianPointHolder>("('',(0.,1,2.))");
  // The middle coordinate is written `1`, without a point, and is still taken as 1.0. The reverse
  // does not hold: `3.` for an integer degree is refused in the table above.
  EXPECT_EQ(point.coordinates, (std::vector<double>{0.0, 1.0, 2.0}));

  // Surfaces and selects written inline.
  const auto bezier = read_value<SurfaceAnyHolder>(
      "BSPLINE_SURFACE(NON_RATIONAL_BSPLINE_SURFACE(BSPLINE_SURFACE_WITH_KNOTS(('',1,1,((#1,#2),(#3,#4)),"
      ".UNSPECIFIED.,.F.,.F.,.F.,(2),(2),(0.,1.),(0.,1.),.UNSPECIFIED.))))");
  const auto& nonrational = *std::get<0>(*std::get<1>(bezier));
  ASSERT_EQ(nonrational.index(), 0u);
  // Counts rows, not points: `((#1,#2),(#3,#4))` holds four points in two rows.
  EXPECT_EQ(std::get<0>(nonrational)->control_points_list.size(), 2u);
  // The keyword has an underscore before the 2. The same parameters under `AXIS2_PLACEMENT_2D` are
  // refused in the table above.
  const auto item = read_value<Axis2PlacementHolder>("AXIS_2_PLACEMENT_2D('',#1,$)");
  EXPECT_EQ(item.index(), 0u);
  const auto def = read_value<CharacterizedDefinitionHolder>("PRODUCT_DEFINITION_SHAPE($,$,#7)");
  EXPECT_EQ(def.index(), 1u);
  const auto shell = read_value<ShellAnyHolder>("SHELL('',(#9))");
  EXPECT_EQ(shell.index(), 0u);
}

// Uses the form of read_holder that returns the holder in its result. Each result is asserted
// before it is dereferenced.
TEST(StepHolders, RecordsReadPositionally) {
  auto edge = read_holder<EdgeCurveHolder>(record("'',#1,#2,#3,.T."));
  ASSERT_TRUE(edge.has_value());
  // The three references carry different ids, so reading the parameters in a shifted order would
  // show up as 1 or 2 here.
  EXPECT_EQ(edge->edge_geometry.reference()->id, 3u);
  EXPECT_TRUE(edge->same_sense);

  // Four ratios are accepted for a direction, so the reader sets no limit of three on this list.
  // Code that uses the holder cannot count on its length.
  auto dir = read_holder<DirectionHolder>(record("'',(0.,0.,1.,0.)"));
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->direction_ratios.size(), 4u);

  auto axis = read_holder<Axis1PlacementHolder>(record("'',#1,*"));
  ASSERT_TRUE(axis.has_value());
  // `*` leaves the optional axis empty, just as `$` does for the product's description below.
  EXPECT_FALSE(axis->axis.has_value());

  auto product = read_holder<ProductHolder>(record("'id','name',$,(#3)"));
  ASSERT_TRUE(product.has_value());
  EXPECT_FALSE(product->description.has_value());
  EXPECT_EQ(product->frame_of_reference.size(), 1u);

  auto rep = read_holder<DefinitionalRepresentationHolder>(record("'',(#20),DUMMY('',.T.)"));
  ASSERT_TRUE(rep.has_value());
  // The context is written inline as DUMMY, so it is owned and not a reference. Its `.T.` becomes
  // the flag.
  EXPECT_TRUE(rep->context_of_items.owned()->flag);

  // The rows have one and two points, and the read still succeeds, so a control grid is not known
  // to be rectangular after reading. The last flag is `.U.`, which is accepted here but refused
  // where a boolean is expected, as in EDGE_CURVE.
  auto surface = read_holder<BezierSurfaceHolder>(record("'',3,3,((#1),(#2,#3)),.SURF_OF_REVOLUTION.,.F.,.T.,.U."));
  ASSERT_TRUE(surface.has_value());
  EXPECT_EQ(surface->surface_form, BsplineSurfaceForm::SurfOfRevolution);
  EXPECT_EQ(surface->control_points_list[1].size(), 2u);
  // The flag before it is `.F.` and the one after it `.U.`, so a read shifted by one place would
  // be noticed.
  EXPECT_EQ(surface->v_closed, Logical::True);

  SurfaceCurveHolder seam;
  // Takes the kind from its argument, since the parameters do not carry it. It reads four
  // parameters and accepts further ones unread: the fifth is a string, which would not do as an
  // enumeration. SURFACE_CURVE read as an inline holder differs, as it refuses a list of four.
  ASSERT_TRUE(read_surface_curve_params(record("'',#10,(#11,#12),.PCURVE_S1.,'ignored'"),
                                        SurfaceCurveEntityKind::SeamCurve, seam));
  EXPECT_EQ(seam.kind, SurfaceCurveEntityKind::SeamCurve);
  EXPECT_EQ(seam.associated_geometry.size(), 2u);
  EXPECT_EQ(seam.master_representation, PreferredSurfaceCurveRepresentation::PcurveS1);
  // Two parameters are too few, and the message names the parameter struct and its four elements
  // instead of an entity keyword.
  EXPECT_EQ(read_surface_curve_params(record("'',#10"), SurfaceCurveEntityKind::SurfaceCurve, seam).error().message,
            "invalid length 2, expected tuple struct SurfaceCurveParams with 4 elements");
}

}  // namespace
}  // namespace lv::io
