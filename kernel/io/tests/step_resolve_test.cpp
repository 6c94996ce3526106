#include "kernel/io/step_resolve.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

using namespace step_types;
using test::load;

template <class T>
std::string error_text(const Resolved<T>& r) {
  return r ? std::string("resolved") : to_string(r.error());
}

// Points, directions, a vector and placements most fixtures build on.
constexpr std::string_view kResolveBase =
    "#1=CARTESIAN_POINT('o',(0.,0.,0.));\n"
    "#2=DIRECTION('z',(0.,0.,1.));\n"
    "#3=DIRECTION('x',(1.,0.,0.));\n"
    "#4=VECTOR('v',#2,2.);\n"
    "#5=AXIS2_PLACEMENT_3D('p3',#1,#2,#3);\n"
    "#6=AXIS2_PLACEMENT_2D('p2',#1,$);\n"
    "#7=AXIS1_PLACEMENT('a1',#1,#2);\n";

StepModel load_with_base(std::string_view data) { return load(std::string(kResolveBase) + std::string(data)); }

// Thirty levels of pcurves on plane #90 from #200, each level's
// representation naming the next level twice: 2^30 records if copied out in
// full.
std::string pcurve_fan() {
  std::string fan = "#90=PLANE('',#5);\n";
  for (int i = 0; i < 30; ++i) {
    fan += fmt::format("#{}=PCURVE('',#90,#{});\n#{}=DEFINITIONAL_REPRESENTATION('',(#{},#{}),#45);\n", 200 + 2 * i,
                       201 + 2 * i, 201 + 2 * i, 202 + 2 * i, 202 + 2 * i);
  }
  return fan + "#260=LINE('',#1,#4);\n#45=(REPRESENTATION_CONTEXT('',''));\n";
}

TEST(StepResolve, SingleKindLookupsPassInnerFailuresOut) {
  const StepModel m = load_with_base(
      "#10=LINE('l',#1,#4);\n"
      "#11=LINE('l',#1,#4);\n"
      "#12=LINE('bad',#99,#98);\n"
      "#13=VECTOR('',#1,1.);\n"
      "#14=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
      "#15=DIRECTION('',(1.,0.));\n"
      "#16=AXIS2_PLACEMENT_3D('',#97,$,$);\n"
      "#17=LINE('@',@1,#4);\n"
      "#18=LINE('in',CARTESIAN_POINT('',(5.,6.,7.)),VECTOR('',#96,1.));\n"
      "#19=CARTESIAN_POINT('',());\n"
      "#20=POLYLINE('',());\n");
  // A point named by two lines is copied into each.
  const auto a = owned_by_id<Line>(m, 10);
  const auto b = owned_by_id<Line>(m, 11);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pnt.coordinates, b->pnt.coordinates);
  EXPECT_NE(&a->pnt, &b->pnt);
  EXPECT_EQ(a->dir.orientation.label, "z");
  EXPECT_EQ(a->dir.magnitude, 2.0);
  // The first failing field in attribute order names its own missing id.
  EXPECT_EQ(error_text(owned_by_id<Line>(m, 12)), "Lookup failed for #99");
  // A vector whose orientation names a point: the DIRECTION table lacks it.
  EXPECT_EQ(error_text(owned_by_id<Vector>(m, 13)), "Lookup failed for #1");
  EXPECT_EQ(error_text(owned_by_id<CartesianPoint>(m, 2)), "Lookup failed for #2");
  const auto p = owned_by_id<Axis2Placement3d>(m, 14);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->axis.has_value());
  EXPECT_FALSE(p->ref_direction.has_value());
  EXPECT_EQ(owned_by_id<Direction>(m, 15)->direction_ratios, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(error_text(axis2_placement_3d_by_id(m, 16)), "Lookup failed for #97");
  // A value-instance reference abandons the resolution, though #1 exists.
  EXPECT_EQ(error_text(owned_by_id<Line>(m, 17)), "not implemented: ENTITY is only supported now");
  // Inline records resolve like looked-up ones, their own references too.
  EXPECT_EQ(error_text(owned_by_id<Line>(m, 18)), "Lookup failed for #96");
  EXPECT_TRUE(find_holder_by_id(m, 19)->coordinates.empty());
  EXPECT_TRUE(owned_by_id<Polyline>(m, 20)->points.empty());
  EXPECT_EQ(find_holder_by_id(m, 1)->label, "o");
}

TEST(StepResolve, ChoicesTryTheirTablesInOrder) {
  const StepModel m = load_with_base(
      "#30=CIRCLE('c3',#5,2.);\n"
      "#31=CIRCLE('c2',#6,2.);\n"
      "#32=PARABOLA('',#5,1.);\n"
      "#33=CIRCLE('',#16,2.);\n"
      "#16=AXIS2_PLACEMENT_3D('',#97,$,$);\n"
      "#40=LINE('',#12,#4);\n"
      "#41=PLANE('',#5);\n"
      "#42=PCURVE('',#41,#43);\n"
      "#43=DEFINITIONAL_REPRESENTATION('',(#44),#45);\n"
      "#44=LINE('',#1,#4);\n"
      "#45=(GEOMETRIC_REPRESENTATION_CONTEXT(2)PARAMETRIC_REPRESENTATION_CONTEXT()REPRESENTATION_CONTEXT('',''));\n"
      "#46=SEAM_CURVE('',#44,(#42,#41),.PCURVE_S1.);\n"
      "#47=PCURVE('',#98,#99);\n"
      "#48=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#1),.UNSPECIFIED.,.F.,.F.)"
      "B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
      "RATIONAL_B_SPLINE_CURVE((1.,1.))REPRESENTATION_ITEM(''));\n"
      "#49=LINE('',@1,#4);\n"
      "#60=VERTEX_POINT('',#1);\n");
  // 2D table first; a 3D placement is found after the miss.
  const auto c3 = resolve_geometry_holder(m, 30);
  ASSERT_TRUE(c3);
  ASSERT_EQ(c3->index(), 2u);
  const Conic& conic = *std::get<2>(*c3);
  ASSERT_EQ(conic.index(), 0u);
  EXPECT_EQ(std::get<0>(conic).position.index(), 1u);
  EXPECT_EQ(std::get<0>(*std::get<2>(*resolve_geometry_holder(m, 31))).position.index(), 0u);
  EXPECT_EQ(std::get<2>(*resolve_geometry_holder(m, 32))->index(), 3u);
  // Through the placement choice the failure names the placement; through
  // the curve choice, the curve.
  EXPECT_EQ(error_text(owned_by_id<Circle>(m, 33)), "Lookup failed for #16");
  EXPECT_EQ(error_text(resolve_geometry_holder(m, 33)), "Lookup failed for #33");
  EXPECT_EQ(error_text(owned_by_id<Line>(m, 40)), "Lookup failed for #12");
  EXPECT_EQ(error_text(resolve_geometry_holder(m, 40)), "Lookup failed for #40");
  // The unsupported reference passes through the choice.
  EXPECT_EQ(error_text(resolve_geometry_holder(m, 49)), "not implemented: ENTITY is only supported now");
  // A pcurve after eleven misses; its context comes from the instances no
  // table took.
  const auto pc = resolve_geometry_holder(m, 42);
  ASSERT_TRUE(pc);
  ASSERT_EQ(pc->index(), 3u);
  const Pcurve& pcurve = *std::get<3>(*pc);
  EXPECT_EQ(pcurve.basis_surface->index(), 0u);
  ASSERT_EQ(pcurve.reference_to_curve.items.size(), 1u);
  EXPECT_EQ(pcurve.reference_to_curve.items[0]->index(), 0u);
  EXPECT_FALSE(pcurve.reference_to_curve.context_of_items.flag);
  EXPECT_TRUE(pcurve.reference_to_curve.context_of_items.label.starts_with("[Record { name: \"GEOMETRIC_"));
  // A seam: its 3D curve a line, its associated geometry a pcurve and then a
  // plane found through the surface choice after the PCURVE table missed.
  const auto seam = resolve_geometry_holder(m, 46);
  ASSERT_TRUE(seam);
  const SurfaceCurve& sc = *std::get<4>(*seam);
  EXPECT_EQ(sc.kind, SurfaceCurveEntityKind::SeamCurve);
  EXPECT_EQ(sc.curve_3d->index(), 0u);
  ASSERT_EQ(sc.associated_geometry.size(), 2u);
  EXPECT_EQ(sc.associated_geometry[0].index(), 0u);
  EXPECT_EQ(sc.associated_geometry[1].index(), 1u);
  // A pcurve's basis surface is resolved before its representation.
  EXPECT_EQ(error_text(find_pcurve_by_id(m, 47)), "Lookup failed for #98");
  // A rational curve of a complex instance: its B-spline part under the
  // with-knots tag.
  const auto rational = resolve_geometry_holder(m, 48);
  ASSERT_TRUE(rational);
  const BsplineCurve& bs = std::get<1>(*std::get<1>(*rational));
  ASSERT_EQ(bs.index(), 1u);
  EXPECT_EQ(std::get<1>(bs).non_rational.index(), 0u);
  EXPECT_EQ(error_text(resolve_geometry_holder(m, 60)), "Lookup failed for #60");
}

TEST(StepResolve, Surfaces) {
  const StepModel m = load_with_base(
      "#50=PLANE('',#97);\n"
      "#51=SURFACE_OF_REVOLUTION('',#52,#7);\n"
      "#52=LINE('',#1,#4);\n"
      "#53=BEZIER_SURFACE('',1,1,((#1,#1),(#1,#1)),.UNSPECIFIED.,.F.,.F.,.F.);\n"
      "#54=SURFACE_OF_REVOLUTION('',LINE('',#1,#4),#5);\n"
      "#55=DEGENERATE_TOROIDAL_SURFACE('',#5,1.,2.,.T.);\n"
      "#56=SURFACE_OF_LINEAR_EXTRUSION('',#52,#4);\n"
      "#57=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#1),(#1,#98)),.UNSPECIFIED.,.F.,.F.,.F.,(2),(2),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n");
  EXPECT_EQ(error_text(resolve_surface_by_id(m, 50)), "Lookup failed for #50");
  EXPECT_EQ(error_text(owned_by_id<Plane>(m, 50)), "Lookup failed for #97");
  const auto sor = resolve_surface_by_id(m, 51);
  ASSERT_TRUE(sor);
  ASSERT_EQ(sor->index(), 2u);
  EXPECT_EQ(std::get<2>(*sor)->index(), 1u);
  const auto bezier = owned_by_id<NonRationalBsplineSurface>(m, 53);
  ASSERT_TRUE(bezier);
  EXPECT_EQ(bezier->index(), 3u);
  EXPECT_EQ(std::get<3>(*bezier).control_points_list.size(), 2u);
  // The axis of a revolution must be an AXIS1_PLACEMENT.
  EXPECT_EQ(error_text(owned_by_id<SurfaceOfRevolution>(m, 54)), "Lookup failed for #5");
  EXPECT_TRUE(std::get<4>(*std::get<0>(*resolve_surface_by_id(m, 55))).select_outer);
  EXPECT_EQ(std::get<2>(*resolve_surface_by_id(m, 56))->index(), 0u);
  EXPECT_EQ(error_text(owned_by_id<BsplineSurfaceWithKnots>(m, 57)), "Lookup failed for #98");
  // An inline surface passes the inner failure out unchanged.
  const auto& face_plane = *m.plane.find(50);
  EXPECT_EQ(error_text(resolve_holder(m, face_plane)), "Lookup failed for #97");
}

TEST(StepResolve, CyclesDepthAndSizeEndInErrorValues) {
  // Two surface curves naming each other.
  const StepModel cyclic = load_with_base(
      "#10=SURFACE_CURVE('',#11,(),.CURVE_3D.);\n"
      "#11=SURFACE_CURVE('',#10,(),.CURVE_3D.);\n"
      "#12=PCURVE('',ELEMENTARY_SURFACE(PLANE(('',#5))),#13);\n"
      "#13=DEFINITIONAL_REPRESENTATION('',(#12),#1);\n");
  EXPECT_EQ(error_text(resolve_geometry_holder(cyclic, 10)), "Lookup failed for #10");
  EXPECT_EQ(error_text(owned_by_id<SurfaceCurve>(cyclic, 10)), "Lookup failed for #11");
  EXPECT_EQ(error_text(find_pcurve_by_id(cyclic, 12)), "Lookup failed for #12");

  // A chain of surface curves, each naming the next as its 3D curve.
  auto chain = [](int length) {
    std::string data;
    for (int i = 0; i < length; ++i) data += fmt::format("#{}=SURFACE_CURVE('',#{},(),.CURVE_3D.);\n", 100 + i, 101 + i);
    data += fmt::format("#{}=LINE('',#1,#4);\n", 100 + length);
    return data;
  };
  EXPECT_TRUE(resolve_geometry_holder(load_with_base(chain(100)), 100).has_value());
  EXPECT_EQ(error_text(resolve_geometry_holder(load_with_base(chain(200)), 100)), "Lookup failed for #100");

  // The fan: 2^30 records if copied out in full.
  const StepModel wide = load_with_base(pcurve_fan());
  EXPECT_EQ(error_text(find_pcurve_by_id(wide, 200)), "STEP entity #200 resolves into more than 1048576 records");
  EXPECT_EQ(error_text(resolve_geometry_holder(wide, 200)),
            "STEP entity #200 resolves into more than 1048576 records");
}

// A caller's memo of surfaces answers a lookup only as resolving the surface
// afresh would: every outcome (record or error) is the one without a memo,
// also where the path to the surface has grown so long that its own lookups
// now reach too deep, and where the records would pass the budget.
TEST(StepResolve, RememberedSurfacesAnswerAsFreshLookups) {
  // #300 is a plane under a stack of four offsets (#304 on top). Curve #100
  // is a chain of `length` surface curves down to a pcurve on #304.
  auto chained = [](int length) {
    std::string data =
        "#300=PLANE('',#5);\n#301=OFFSET_SURFACE('',#300,1.,.F.);\n#302=OFFSET_SURFACE('',#301,1.,.F.);\n"
        "#303=OFFSET_SURFACE('',#302,1.,.F.);\n#304=OFFSET_SURFACE('',#303,1.,.F.);\n"
        "#45=(REPRESENTATION_CONTEXT('',''));\n#400=LINE('',#1,#4);\n"
        "#401=DEFINITIONAL_REPRESENTATION('',(#400),#45);\n";
    for (int i = 0; i < length; ++i) data += fmt::format("#{}=SURFACE_CURVE('',#{},(),.CURVE_3D.);\n", 100 + i, 101 + i);
    data += fmt::format("#{}=PCURVE('',#304,#401);\n", 100 + length);
    return data;
  };
  std::size_t refused = 0;
  for (int length = 110; length <= 126; ++length) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    const StepModel m = load_with_base(chained(length));
    const std::string fresh = error_text(resolve_geometry_holder(m, 100));
    if (fresh != "resolved") ++refused;
    SurfaceResolutionMemo memo;
    ASSERT_TRUE(resolve_surface_by_id(m, 304, memo).has_value());
    ASSERT_NE(memo.find(304), nullptr);
    EXPECT_EQ(error_text(resolve_geometry_holder(m, 100, memo)), fresh);
    // Asked again, from the memo filled by the chain's own lookups too.
    EXPECT_EQ(error_text(resolve_geometry_holder(m, 100, memo)), fresh);
    const auto surface = resolve_surface_by_id(m, 304, memo);
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(surface->index(), resolve_surface_by_id(m, 304)->index());
  }
  // The lengths reach both sides of the depth bound.
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, 17u);

  // The fan of pcurves on one plane: the plane is remembered, the records
  // still pass the budget as they do afresh.
  const StepModel wide = load_with_base(pcurve_fan());
  SurfaceResolutionMemo memo;
  ASSERT_TRUE(resolve_surface_by_id(wide, 90, memo).has_value());
  EXPECT_EQ(error_text(resolve_geometry_holder(wide, 200, memo)),
            "STEP entity #200 resolves into more than 1048576 records");
}

}  // namespace
}  // namespace lv::io
