/*
 * Checks the passage of faces into the fillet engine's NURBS form and back, using boxes and a
 * cylinder as input. Converting to the engine fills an EngineConversion whose records pair each
 * NURBS form with its original surface or curve, and the way back needs those records to restore
 * planes and lines. The other tests take single steps of that path: the lookup in the records, the
 * sampled grid for a surface of revolution, the search for an edge by its end points, and the
 * error when a curve cannot be converted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "kernel/fillet/engine_conversion.hpp"
#include "kernel/fillet/generic_fillet.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet::test {
namespace {

TEST(EngineConversion, ABoxGoesToBilinearPatchesAndComesBackAsPlanesAndLines) {
  const auto faces = box_faces({0, 0, 0}, {100, 60, 40});
  EngineConversion conversion;
  const auto shell = faces_to_engine(faces, conversion);
  ASSERT_TRUE(shell.has_value());
  ASSERT_EQ(shell->faces.size(), 6u);
  for (const auto& f : shell->faces) {
    const NurbsSurface s = f.surface();
    // Degree 1 with two control points in a direction needs 2 + 1 + 1 = 4 knots, so these sizes
    // pin each face to a single bilinear patch.
    EXPECT_EQ(s.knot_vecs.first.size(), 4u);
    EXPECT_EQ(s.knot_vecs.second.size(), 4u);
    EXPECT_EQ(s.control_points.size(), 2u);
  }
  EXPECT_EQ(conversion.records.surfaces.size(), 6u);
  // Six faces with four edges each make 24 uses, and every edge lies on two faces, hence 12
  // records.
  EXPECT_EQ(conversion.records.curves.size(), 12u);  // each shared edge once

  // Untouched, the way back restores the originals, sharing kept.
  const auto back = faces_from_engine(*shell, conversion.records);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const geometry::Surface surface = (*back)[i].surface();
    const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(*plane, std::get<geometry::Plane>(faces[i].surface()));
    EXPECT_EQ((*back)[i].orientation, faces[i].orientation);
  }
  const auto edges = all_edges(*back);
  ASSERT_EQ(edges.size(), 12u);
  for (const auto& e : edges) {
    const geometry::Curve c = e.curve();
    const auto* line = std::get_if<geometry::Line>(&c);
    ASSERT_NE(line, nullptr);
    const auto original = std::get<geometry::Line>(edge_between(faces, line->p0, line->p1).curve());
    // The ends are compared in order, so a line restored with its ends swapped fails too.
    EXPECT_EQ(line->p0, original.p0);
    EXPECT_EQ(line->p1, original.p1);
  }
  EXPECT_EQ(topology::shell_condition(*back), topology::ShellCondition::Closed);

  // Without the records everything stays in the engine's NURBS form.
  const auto plain = shell_from_engine(*shell);
  ASSERT_TRUE(plain.has_value());
  for (const auto& f : plain->faces) EXPECT_TRUE(std::holds_alternative<NurbsSurface>(f.surface()));
}

// The way back restores the first recorded original whose form is equal to
// the engine's: of equal forms, the first recorded; a zero of either sign
// equal to the other, as == has it; a form that differs in any number, none.
TEST(EngineConversion, RecordsAreFoundByEqualFormFirstRecordedFirst) {
  // Only the y of the first control point varies, so two forms are equal exactly when their y0
  // compare equal.
  const auto line = [](double y0) {
    return NurbsCurve{geometry::KnotVec{{0, 0, 1, 1}}, {core::Vector4{0, y0, 0, 1}, core::Vector4{1, 0, 0, 1}}};
  };
  ConversionRecords records;
  records.add_curve(line(0.0), geometry::Line{{0, 0, 0}, {1, 0, 0}});
  records.add_curve(line(2.0), geometry::Line{{0, 2, 0}, {1, 0, 0}});
  // Repeats the form of the first record with another original; getting (0, 0, 0) back below, and
  // not (9, 9, 9), shows that a later duplicate does not replace the earlier one.
  records.add_curve(line(0.0), geometry::Line{{9, 9, 9}, {1, 0, 0}});
  const auto* first = records.original_curve(line(-0.0));
  ASSERT_NE(first, nullptr);
  // The originals are told apart by their first points.
  const auto first_point = [](const geometry::Curve& c) {
    return std::get<geometry::Line>(static_cast<const geometry::Curve::variant&>(c)).p0;
  };
  EXPECT_EQ(first_point(*first), (Point3{0, 0, 0}));
  const auto* second = records.original_curve(line(2.0));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first_point(*second), (Point3{0, 2, 0}));
  // The next double above 2.0 already misses: the lookup has no tolerance.
  EXPECT_EQ(records.original_curve(line(std::nextafter(2.0, 3.0))), nullptr);
  EXPECT_EQ(records.original_curve(line(std::nan(""))), nullptr);

  const auto faces = box_faces({0, 0, 0}, {10, 10, 10});
  EngineConversion conversion;
  ASSERT_TRUE(faces_to_engine(faces, conversion).has_value());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto& [form, original] = conversion.records.surfaces[i];
    // Compares addresses: the lookup must hand out the stored original itself, not an equal one
    // from another record.
    EXPECT_EQ(conversion.records.original_surface(form), &original);
  }
  NurbsSurface moved = conversion.records.surfaces[0].first;
  // The box's coordinates are at most 10, where neighbouring doubles are about 2e-15 apart, so
  // adding 1e-12 is not lost to rounding.
  moved.control_points[0][0].z += 1e-12;
  EXPECT_EQ(conversion.records.original_surface(moved), nullptr);
}

TEST(EngineConversion, FallbackGridInterpolatesTheSurface) {
  // A cylinder wall, a surface of revolution.
  geometry::Surface wall = geometry::Plane{};
  for (const auto& f : shell_faces(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value())) {
    // The plane set above marks "not found yet"; the flat caps are skipped, and the assertion
    // after the loop fails if no curved face turned up.
    if (!std::holds_alternative<geometry::Plane>(f.surface())) wall = f.surface();
  }
  ASSERT_FALSE(std::holds_alternative<geometry::Plane>(wall));
  const auto [u_range, v_range] = geometry::surface_parameter_range_in_geometry(wall);
  const auto grid = fallback_grid_surface(wall);
  ASSERT_TRUE(grid.has_value());
  ASSERT_EQ(grid->control_points.size(), 65u);
  ASSERT_EQ(grid->control_points[0].size(), 65u);
  // 64 spans give 65 points a side, and degree 1 gives 65 + 1 + 1 = 67 knots. The end knots are
  // doubled, so from index 1 on knot k is (k - 1) / 64: 0 at 1, 1/64 at 2 and 1 at 65.
  ASSERT_EQ(grid->knot_vecs.first.size(), 67u);
  EXPECT_EQ(grid->knot_vecs.first[1], 0.0);
  EXPECT_DOUBLE_EQ(grid->knot_vecs.first[2], 1.0 / 64);
  EXPECT_EQ(grid->knot_vecs.first[65], 1.0);
  // Two opposite corners and one inner point; 17 and 40 differ so that a grid with its two
  // directions swapped would be noticed.
  for (const auto& [i, j] : {std::pair{0, 0}, {17, 40}, {64, 64}}) {
    SCOPED_TRACE(testing::Message() << i << "," << j);
    // The grid's knots run from 0 to 1 whatever the wall's own range is, so index i is mapped back
    // to that range before the wall is evaluated.
    const double u = u_range.first.value + i * (u_range.second.value - u_range.first.value) / 64.0;
    const double v = v_range.first.value + j * (v_range.second.value - v_range.first.value) / 64.0;
    const core::Point3 p = geometry::surface_subs(wall, u, v);
    const core::Vector4 c = grid->control_points[i][j];
    EXPECT_NEAR(c.x, p.x, 1e-12);
    EXPECT_NEAR(c.y, p.y, 1e-12);
    EXPECT_NEAR(c.z, p.z, 1e-12);
    EXPECT_EQ(c.w, 1.0);
  }
}

TEST(EngineConversion, EngineEdgesAreFoundByTheirEndsWithinTheTolerance) {
  const auto faces = box_faces({0, 0, 0}, {10, 10, 10});
  EngineConversion conversion;
  const auto shell = faces_to_engine(faces, conversion);
  ASSERT_TRUE(shell.has_value());
  struct Case {
    double offset;
    bool found;
  };
  // The two nonzero offsets bracket the tolerance: one end moved by 0.5e-6 still matches, moved by
  // 2e-6 it does not.
  for (const Case c : {Case{0.0, true}, Case{0.5e-6, true}, Case{2e-6, false}}) {
    SCOPED_TRACE(c.offset);
    // Either pairing of the ends.
    for (const bool swapped : {false, true}) {
      const Point3 a{0, 0, 10 + c.offset};
      const Point3 b{10, 0, 10};
      const auto e = swapped ? find_engine_edge(b, a, *shell) : find_engine_edge(a, b, *shell);
      EXPECT_EQ(e.has_value(), c.found);
      if (!c.found) { EXPECT_EQ(e.error(), FilletError{EdgeNotFound{}}); }
    }
  }
}

TEST(EngineConversion, AParameterCurveEdgeFailsTheConversion) {
  const auto faces = box_faces({0, 0, 0}, {10, 10, 10});
  const topology::Edge e = edge_between(faces, {0, 0, 10}, {10, 0, 10});
  const geometry::Plane plane{{0, 0, 10}, {10, 0, 10}, {0, 10, 10}};
  // The edge shares its curve cell with the faces it came from, so setting the curve through this
  // copy changes what the conversion of `faces` sees.
  e.curve_cell.set(geometry::ParameterCurve{geometry::Curve2D{geometry::Line2D{{0, 0}, {1, 0}}},
                                            geometry::Box<geometry::Surface>(geometry::Surface{plane})});
  EngineConversion conversion;
  const auto shell = faces_to_engine(faces, conversion);
  ASSERT_FALSE(shell.has_value());
  EXPECT_EQ(shell.error(), FilletError{UnsupportedGeometry{kToEngineFailure}});

  // The fillet strategy reports it before the engine runs.
  const std::vector<topology::Edge> selected{edge_between(faces, {0, 0, 0}, {10, 0, 0})};
  const std::vector<std::uint32_t> ids{4};
  const auto result = generic_fillet(faces, selected, ids, 1, false, "fillet");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "fillet failed: Unsupported geometry: failed to convert shell curves or surfaces to NURBS.");
  EXPECT_EQ(result.error().hint, "try fewer edges, a smaller size, or select edges that do not meet at a corner");
}

}  // namespace
}  // namespace lv::fillet::test
