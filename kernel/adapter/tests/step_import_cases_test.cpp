// Files of kinds other systems write that once imported as mesh-only
// bodies or came out short, each kept small in tests/data/import-cases
// (written by OCCT or by hand): every one imports as exact, valid solids
// with the volume of its closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/piece_count.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/vector.hpp"

namespace lv::adapter {
namespace {

std::string case_bytes(const std::string& name) {
  std::ifstream in(LV_TEST_DATA_DIR + "/import-cases/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The STEP text imports as one exact, valid solid, without warnings from
// the import or the validity check, of the given volume to `relative` of
// it (1e-9 unless said).
void expect_exact_solid_text(const std::string& text, double volume, double relative = 1e-9) {
  const auto imported = import_step(text);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  EXPECT_TRUE(imported->warnings.empty()) << imported->warnings.front();
  const ImportedBody& body = imported->bodies.front();
  ASSERT_TRUE(body.exact);
  const ValidityReport report = check_validity(body.body);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  EXPECT_FALSE(report.warnings.has_value()) << *report.warnings;
  const auto mass = body_mass_properties(body.body);
  ASSERT_TRUE(mass.has_value());
  EXPECT_NEAR(mass->volume, volume, relative * volume);
}

// The same of a case file.
void expect_exact_solid(const std::string& file, double volume, double relative = 1e-9) {
  SCOPED_TRACE(file);
  expect_exact_solid_text(case_bytes(file), volume, relative);
}

// Two cones turned from one profile that touches the axis between them,
// r 4 h 6 below the apex and r 3 h 5 above: one closed shell that meets
// itself at the apex, a vertex of two fans of faces. It is one solid of
// two lumps, each with its cone's volume.
TEST(StepImportCases, ShellTouchingItselfAtAVertexIsASolidOfTwoLumps) {
  const auto imported = import_step(case_bytes("hourglass.step"));
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  EXPECT_TRUE(imported->warnings.empty()) << imported->warnings.front();
  const ImportedBody& body = imported->bodies.front();
  ASSERT_TRUE(body.exact);
  const ValidityReport report = check_validity(body.body);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto mass = body_mass_properties(body.body);
  ASSERT_TRUE(mass.has_value());
  const double lower = core::kPi * 16 * 6 / 3;
  const double upper = core::kPi * 9 * 5 / 3;
  EXPECT_NEAR(mass->volume, lower + upper, 1e-9 * (lower + upper));
  const auto pieces = piece_count(body.body);
  ASSERT_TRUE(pieces.has_value());
  ASSERT_EQ(pieces->size(), 2u);
  // The pieces are measured on a coarse mesh, the larger first.
  EXPECT_NEAR((*pieces)[0].volume, lower, 0.01 * lower);
  EXPECT_NEAR((*pieces)[1].volume, upper, 0.01 * upper);
}

// Edges whose curves are TRIMMED_CURVEs of their lines or circles, half of
// them running against their basis curve (sense .F., the edge's sense
// turned with it), trimmed by parameter and by point: a 10 x 20 x 30 box and
// a box with its twelve edges rounded (OCCT reads 5804.6961111276933 from
// the same file). Such edges were entities no table took, and every shell
// of them was kept as a mesh only.
TEST(StepImportCases, TrimmedCurvesAreTheirBasisCurves) {
  struct Case {
    const char* file;
    double volume;
  };
  const Case cases[] = {
      {"box_trimmed.step", 6000.0},
      {"fillet_trimmed.step", 5804.6961111276933},
  };
  for (const Case& c : cases) expect_exact_solid(c.file, c.volume);
}

// Faces on OFFSET_SURFACEs of elementary surfaces, which are again such
// surfaces: a cylinder r 5, 12 high, whose side is the offset by 2 of a
// cylinder r 3 and whose end planes are offsets of planes 4 below the top
// and 1.5 above the bottom (along and against their axes), and a torus R 10
// r 3 whose surface is the offset by -1 of one with r 4 (OCCT reads the
// same files as valid solids of 942.477796022 and 1776.52879213); and the
// cylinder again with its rims and seam on OFFSET_CURVE_3Ds of circles r 3
// and 4 and of a line 2 beside the seam (OCCT: 942.477795752). Such faces
// and edges were entities no table took, and the shell was kept as a mesh.
// Last the cylinder cut into two halves (written by hand) with its rims on
// OFFSET_CURVE_3Ds of rational spline circles r 3, offset by -2 along z:
// followed by splines within 1e-9 of the size, the solid's volume agrees
// with the closed form to 1e-9 (OCCT reads 942.472); the offsets were
// refused ("OFFSET_CURVE_3D of this kind of basis curve cannot be
// represented") and the shell kept as a mesh.
TEST(StepImportCases, OffsetsAreTheirBasesMoved) {
  struct Case {
    const char* file;
    double volume;
  };
  const Case cases[] = {
      {"offset_cylinder.step", core::kPi * 25 * 12},
      {"offset_torus.step", 2 * core::kPi * core::kPi * 10 * 9},
      {"offset_curves.step", core::kPi * 25 * 12},
      {"offset_spline_curves.step", core::kPi * 25 * 12},
  };
  for (const Case& c : cases) expect_exact_solid(c.file, c.volume);
}

// A cone r 6 h 10 and a half ball r 10 converted to rational nets and
// written by OCCT: each side is a net closed around its axis that collapses
// to a pole, its loop running up the seam to the pole and back. The pole
// joined both uses of the seam and the shell was "not a manifold"; the face
// is split in two by the net's iso-curve from the pole to the rim corner
// opposite the seam, as a revolved face is. The volumes agree with the
// closed forms as closely as the trimmed nets are measured: the cone's to
// 1e-12 (while the integration chart's search took a Newton step on the
// apex's pole line in u too, a node next to the apex was placed 1e-5 along
// its circle and the cone measured 5.6e-9 large), the half ball's to 1e-7
// (OCCT reads 376.99111818 and 2094.39510054).
TEST(StepImportCases, NetsWithAPoleAreSplitAtTheirSeam) {
  struct Case {
    const char* file;
    double volume;
    double relative;
  };
  const Case cases[] = {
      {"cone_apex_nurbs.step", core::kPi * 36 * 10 / 3, 1e-12},
      {"hemisphere_nurbs.step", 2.0 / 3.0 * core::kPi * 1000, 1e-7},
  };
  for (const Case& c : cases) expect_exact_solid(c.file, c.volume, c.relative);
}

// Edges on COMPOSITE_CURVEs: the cylinder r 5, 12 high, with each rim a
// composite of two half circles (trimmed by parameter, the second written
// against its circle and its segment turned back; trimmed by point) and the
// seam a trimmed line joined to a straight degree-1 spline. Such edges were
// entities no table took, and the shell was kept as a mesh (OCCT drops the
// same edges and reads no solid).
TEST(StepImportCases, CompositeCurvesAreTheirSegmentsJoined) {
  expect_exact_solid("composite_curves.step", core::kPi * 25 * 12);
}

// A cylinder r 5 h 12 converted to rational splines and written by OCCT:
// its side is a periodic net whose u knots run past the range 0 .. 2pi at
// both ends, unclamped. Read over the whole knot span, the side overran its
// seam and the shell was "not a manifold"; OCCT reads a valid solid
// (942.477795381).
TEST(StepImportCases, PeriodicSplinesKeepToTheirRange) {
  expect_exact_solid("periodic_nurbs_cylinder.step", core::kPi * 25 * 12);
}

// A torus R 10 r 3 converted to a rational net and written by OCCT: one
// face closed in both parameters, walking its two seams twice each at one
// vertex. The kernel's faces walk no seam twice; the face was left whole
// and the shell was "not a manifold". It is split into four quadrants
// between the net's iso-curves, as a whole torus is (OCCT reads
// 1776.52879023).
TEST(StepImportCases, WholeClosedNetIsSplitIntoQuadrants) {
  expect_exact_solid("periodic_nurbs_torus.step", 2 * core::kPi * core::kPi * 10 * 9);
}

// OCCT's lofted B-spline sample with its six B-splines (curves, surfaces
// and parameter curves) written as complex instances without weights, the
// rational forms less their weights part: each is the simple entity of its
// form, and the solid is the sample's (this kernel reads 2099.17278622 from
// both files; OCCT's reading of the simple one is 2099.1727862226194, and
// OCCT does not take the complex form). Such instances were kept as text
// and their faces and edges lost.
TEST(StepImportCases, ComplexInstancesOfNonRationalSplines) {
  expect_exact_solid("loft_complex_bsplines.step", 2099.1727862226194);
}

// The cylinder r 5 h 12 with its side on a RECTANGULAR_TRIMMED_SURFACE of
// its cylinder, a parameter curve of the top rim written as a bounded
// pcurve and the bottom rim as a bounded surface curve (complex instances).
// The trimmed surface is its basis within the face's edges, the bounded
// curves their plain kinds; all three were entities no table took. OCCT
// reads the first two forms as the valid solid (942.477796077) but drops
// the edge on the third.
TEST(StepImportCases, BoundedCurvesAndTrimmedSurfaces) {
  expect_exact_solid("bounded_curves_trimmed_surface.step", core::kPi * 25 * 12);
}

// The periodic spline cylinder with its seam written twice: one edge for
// each side of the seam, between the same two vertices, the second 5e-8
// beside the first (within the file's uncertainty of 1e-7), each used once
// by the side face. The side's loop was open ("not a closed solid (2 edges
// with only one face, in 1 open loop, on faces 0 (nurbs))"); the two edges
// are one seam, and the solid is the cylinder's (OCCT makes no solid of
// this file).
TEST(StepImportCases, BoundaryWrittenTwiceIsOneEdge) {
  expect_exact_solid("seam_written_twice.step", core::kPi * 25 * 12);
}

// Whole closed surfaces written as one face bounded by a vertex loop, as
// OCCT writes them: a ball r 5 as a rational net and a turned B-spline
// profile that meets its axis at both ends (a surface of revolution, which
// the kernel holds as a net). The face has no edges; its body had no box,
// so its mass properties were refused ("empty solid"). Both are measured
// exactly: 4/3 pi 125 and OCCT's reading of the same file.
TEST(StepImportCases, WholeClosedFacesAreMeasured) {
  struct Case {
    const char* file;
    double volume;
  };
  const Case cases[] = {
      {"nurbsball.step", 4.0 / 3.0 * core::kPi * 125.0},
      {"knob.step", 263.40246723613183},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto imported = import_step(case_bytes(c.file));
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), 1u);
    const ImportedBody& body = imported->bodies.front();
    ASSERT_TRUE(body.exact);
    const auto mass = body_mass_properties(body.body);
    ASSERT_TRUE(mass.has_value()) << mass.error().message;
    EXPECT_NEAR(mass->volume, c.volume, 1e-9 * c.volume);
  }
}

// A cylinder r 5 h 20 on the z axis joined with one r 3 h 30 across it,
// on the y axis at z 10 from y -5 to 25, whose end cap touches the first
// cylinder's side along the line x 0, z 7 to 13; as written, with the
// analytic surfaces and as splines. The hole in the side and the narrow
// band of the second side left outside run round one closed curve of
// their meeting, cut by the vertices at the ends of the line, and the edge
// back to the curve's closing point kept the rest of the loop: the hole
// was not cut out and the band's face went the long way round, a valid
// solid of 2849.83 (2352.56 for the splines). The volume is the two
// cylinders' less their common part, the integral of
// 4 sqrt(25 - x^2) sqrt(9 - x^2) over x in [-3, 3], taken here by the
// midpoint rule in x = 3 sin t, exact to rounding for this smooth periodic
// integrand (OCCT reads 2149.65).
TEST(StepImportCases, EdgesEndingAtTheClosingPointOfTheirCurve) {
  constexpr int kSteps = 4096;
  double common = 0.0;
  for (int i = 0; i < kSteps; ++i) {
    const double t = -core::kPi / 2 + (i + 0.5) * core::kPi / kSteps;
    const double x = 3 * std::sin(t);
    common += 4 * std::sqrt(25 - x * x) * 9 * std::cos(t) * std::cos(t);
  }
  common *= core::kPi / kSteps;
  const double volume = core::kPi * (25 * 20 + 9 * 30) - common;
  for (const char* file : {"tee_line_contact.step", "tee_line_contact_nurbs.step"}) {
    expect_exact_solid(file, volume);
  }
}

// A cylinder r 5 h 12 cut into two half sides along lines at 60 and 240
// degrees, each rim two edges between them on one closed curve of its own,
// the edge from 240 to 60 running across the curve's closing point at 0
// (written by hand, the rims as circles and as closed rational splines).
// The splines are kept whole and cut to their edges here: that edge was
// cut between its vertices the other way, over the other half of the rim,
// and the body was a valid solid of two faces and 528.64. OCCT reads both
// files as the cylinder (942.478).
TEST(StepImportCases, EdgesAcrossTheClosingPointOfTheirCurve) {
  for (const char* file : {"split_rims_circle.step", "split_rims_nurbs.step"}) {
    expect_exact_solid(file, core::kPi * 25 * 12);
  }
}

// A 10 cube whose top has a square pocket 5 deep from (8, 2) to (12, 8),
// its mouth running out across the top's edge (written by hand): every edge
// has its two faces, but the top's hole crosses its outer boundary, so the
// top bounds no region and the solid no right volume. It was a valid solid
// of 880 with the check's warning; the shell is kept as a mesh with that
// warning as its reason, and the check still says it of a solid.
TEST(StepImportCases, FaceBoundaryCrossingItselfIsNoSolid) {
  const std::string crossing =
      "1 face boundary crosses itself; first: face 5: boundary wires 0 and 1 crosses itself near "
      "(10.000, 8.000, 10.000) (in 3D, wire 0 edge 1 / wire 1 edge 1)";
  const auto imported = import_step(case_bytes("pocket_across_edge.step"));
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  EXPECT_FALSE(imported->bodies.front().exact);
  ASSERT_EQ(imported->warnings.size(), 1u);
  EXPECT_EQ(imported->warnings.front(),
            "Shell #305: kept as a mesh-only body, it could not be converted to an exact solid (" + crossing +
                "); it can be viewed, measured and exported but not edited");
}

// Placements given by CARTESIAN_TRANSFORMATION_OPERATOR_3D instead of an
// axis placement (written by hand): a box 10 x 4 x 2 mapped three times by
// mapped items, plain, turned a quarter about z with its origin at x 20, and
// at x 40 with its axes left out; and a cube 10 used twice by an assembly,
// at 0 and x 20, through relationships with such operators. The mapped
// items were dropped but for the first (1 solid of 3), and both cubes sat
// at the origin. Each body is an exact valid solid where OCCT puts it
// (centroids (5 2 1), (18 5 1), (45 2 1); (5 5 5), (25 5 5)).
TEST(StepImportCases, TransformationOperatorsPlaceTheirSolids) {
  struct Case {
    const char* file;
    double volume;
    std::vector<core::Point3> centroids;
  };
  const Case cases[] = {
      {"mapped_operators.step", 80.0, {{5, 2, 1}, {18, 5, 1}, {45, 2, 1}}},
      {"occurrence_operators.step", 1000.0, {{5, 5, 5}, {25, 5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto imported = import_step(case_bytes(c.file));
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    EXPECT_TRUE(imported->warnings.empty()) << imported->warnings.front();
    ASSERT_EQ(imported->bodies.size(), c.centroids.size());
    for (std::size_t i = 0; i < c.centroids.size(); ++i) {
      const ImportedBody& body = imported->bodies[i];
      ASSERT_TRUE(body.exact);
      EXPECT_TRUE(check_validity(body.body).valid);
      const auto mass = body_mass_properties(body.body);
      ASSERT_TRUE(mass.has_value());
      EXPECT_NEAR(mass->volume, c.volume, 1e-9 * c.volume);
      EXPECT_NEAR(core::magnitude(mass->centroid - c.centroids[i]), 0.0, 1e-9) << i;
    }
  }
}

// Assemblies written by OCCT: one box 10 x 20 x 30 placed four times (one
// part under one parent, a quarter turn for the last), a sub-assembly of two
// boxes and a ball r 5 placed twice beside a cylinder r 3 h 50, a cylinder
// under two different parents (a plate and a ball r 6 beside it), and three
// levels each placing its child twice with a turn (eight boxes 10 x 4 x 2 and
// two pegs r 1 h 6). Every solid is an exact valid body, as many as OCCT
// reads, with OCCT's total volume and centre of mass (its reader's volumes
// and DRAW's centres, printed to six figures).
TEST(StepImportCases, AssembliesGiveEverySolidWhereOcctPutsIt) {
  struct Case {
    const char* file;
    std::size_t solids;
    double volume;
    core::Point3 centre;
  };
  const Case cases[] = {
      {"assembly_one_part_placed_four_times.step", 4, 24000.0, {31.25, 23.75, 15.0}},
      {"assembly_nested_sub_assemblies.step", 7, 26460.914245312008, {54.7329, 9.98021, 33.2785}},
      {"assembly_shared_part_two_parents.step", 4, 8232.2120724646738, {25.3725, 8.1995, 32.484}},
      {"assembly_three_levels_turned.step", 10, 677.6991118430775, {10.9046, 16.3434, 20.7176}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto imported = import_step(case_bytes(c.file));
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    EXPECT_TRUE(imported->warnings.empty()) << imported->warnings.front();
    ASSERT_EQ(imported->bodies.size(), c.solids);
    double volume = 0.0;
    core::Vector3 moment{};
    for (const ImportedBody& body : imported->bodies) {
      ASSERT_TRUE(body.exact) << body.name;
      EXPECT_TRUE(check_validity(body.body).valid) << body.name;
      const auto mass = body_mass_properties(body.body);
      ASSERT_TRUE(mass.has_value()) << body.name;
      volume += mass->volume;
      moment = moment + (mass->centroid - core::Point3{0, 0, 0}) * mass->volume;
    }
    EXPECT_NEAR(volume, c.volume, 1e-9 * c.volume);
    const core::Vector3 centre = moment / volume;
    EXPECT_NEAR(centre.x, c.centre.x, 1e-4);
    EXPECT_NEAR(centre.y, c.centre.y, 1e-4);
    EXPECT_NEAR(centre.z, c.centre.z, 1e-4);
  }
}

// The integral of f(s, phi) over the disk of radius r in polar coordinates
// about its centre: Gauss-Legendre in s (nodes by Newton's method) and the
// midpoint rule in phi, spectrally exact for the smooth periodic integrands
// here.
template <typename F>
double disk_integral(double r, F f) {
  constexpr int kNodes = 24;
  constexpr int kAngles = 256;
  double sum = 0.0;
  for (int k = 0; k < kNodes; ++k) {
    double x = std::cos(core::kPi * (k + 0.75) / (kNodes + 0.5));
    double derivative = 0.0;
    for (int step = 0; step < 100; ++step) {
      double p0 = 1.0;
      double p1 = x;
      for (int n = 2; n <= kNodes; ++n) {
        const double p2 = ((2 * n - 1) * x * p1 - (n - 1) * p0) / n;
        p0 = p1;
        p1 = p2;
      }
      derivative = kNodes * (x * p1 - p0) / (x * x - 1);
      const double dx = p1 / derivative;
      x -= dx;
      if (std::fabs(dx) < 1e-16) break;
    }
    const double weight = 2 / ((1 - x * x) * derivative * derivative);
    const double s = 0.5 * r * (x + 1);
    for (int a = 0; a < kAngles; ++a) {
      const double phi = (a + 0.5) * 2 * core::kPi / kAngles;
      sum += 0.5 * r * weight * (2 * core::kPi / kAngles) * s * f(s, phi);
    }
  }
  return sum;
}

// A torus R 10 r 3 about z drilled through its tube by a cylinder r 1.5,
// written by OCCT: the torus is one face that walks its two seams, and the
// ends of the drilling are holes in it. Drilled along z at (0, 10) the holes
// lie clear of the seams; drilled along z at (10, 0), or along x through
// both sides of the ring, the seams cross them, and the face's loop runs
// along the seams and round the holes' pieces. Only whole tori without holes
// were split into quadrants: the first two were "not a manifold", and the
// third a valid solid of 3470.72 (the torus counted once more); the first
// again with everything converted to splines (a closed net for the torus)
// was "not a manifold" too, and so were the second and third so converted,
// whose holes cross the net's seams. Without its seams the face is the
// whole torus less its holes; it is cut into quadrants between them (on the
// net, whose iso-curves keep to its ranges, after the net's seam is moved
// off a hole that crosses it). The volumes are the torus's less the drilled
// parts: along z the tube's height 2 sqrt(9 - (rho - 10)^2) over the
// drill's disk, along x twice the length inside the tube, sqrt(rho_out^2 -
// y^2) - sqrt(rho_in^2 - y^2) with rho = 10 -+ sqrt(9 - z^2), over the disk
// in (y, z) (OCCT reads 1735.49, 1735.49 and 1694.19; for the splines
// 1738.1, 1739.65 and 1693.87).
TEST(StepImportCases, WholeTorusWithHolesIsSplitBesideThem) {
  constexpr double kDrill = 1.5;
  const double torus = 2 * core::kPi * core::kPi * 10 * 9;
  const double along_z = disk_integral(kDrill, [](double s, double phi) {
    const double rho = std::hypot(s * std::cos(phi), 10 + s * std::sin(phi));
    return 2 * std::sqrt(9 - (rho - 10) * (rho - 10));
  });
  const double along_x = disk_integral(kDrill, [](double s, double phi) {
    const double y = s * std::cos(phi);
    const double z = s * std::sin(phi);
    const double tube = std::sqrt(9 - z * z);
    const double outer = 10 + tube;
    const double inner = 10 - tube;
    return 2 * (std::sqrt(outer * outer - y * y) - std::sqrt(inner * inner - y * y));
  });
  struct Case {
    const char* file;
    double volume;
  };
  const Case cases[] = {
      {"torus_drilled.step", torus - along_z},
      {"torus_drilled_at_seam.step", torus - along_z},
      {"torus_drilled_across.step", torus - along_x},
      {"torus_drilled_nurbs.step", torus - along_z},
      {"torus_drilled_at_seam_nurbs.step", torus - along_z},
      {"torus_drilled_across_nurbs.step", torus - along_x},
  };
  for (const Case& c : cases) expect_exact_solid(c.file, c.volume);
}

// A ball r 7 about the origin cut into two faces by three edges from its
// north pole: the meridian down the half-plane y 0 to the south pole, the
// meridian up the half-plane x 0 to the equator at (0, 7, 0), and back to
// the north pole along the circle of the ball through a third point at 0.6
// from the pole (written here). Both loops start at the pole, where a
// point's azimuth is free: each leaves it at one angle and comes back at
// another. Through a point at azimuth 0.3 the circle keeps to the quarter
// between the meridians, and the ball is one exact solid of 4/3 pi 343.
// Through one at azimuth -0.2 it crosses the first meridian: on the ball
// the faces' boundaries cross themselves, though the polylines the check
// follows in space pass each other some way apart; only their places in
// the surface's parameters meet. The loops were not placed in the
// parameters (they do not close there as first placed, at the pole's two
// angles), that crossing went unseen and the ball was an exact solid; it
// is kept as a mesh with the check's text.
TEST(StepImportCases, BallFacesFromAPoleAreCheckedInTheirParameters) {
  constexpr double kRadius = 7.0;
  const auto on_ball = [&](double polar, double azimuth) {
    return core::Point3{kRadius * std::sin(polar) * std::cos(azimuth), kRadius * std::sin(polar) * std::sin(azimuth),
                        kRadius * std::cos(polar)};
  };
  const auto text = [&](double azimuth) {
    // The plane through the equator's vertex, the third point and the pole
    // cuts the ball in the circle: its centre, radius and axes, the second
    // axis turned so that the circle reaches the third point first.
    const core::Point3 e{0, kRadius, 0}, n{0, 0, kRadius}, q = on_ball(0.6, azimuth);
    core::Vector3 normal = core::normalize(core::cross(q - e, n - e));
    const double d = core::dot(normal, core::to_vector(e));
    const core::Point3 centre = core::to_point(normal * d);
    const double r = std::sqrt(kRadius * kRadius - d * d);
    const core::Vector3 x = (e - centre) * (1.0 / r);
    const auto angle = [&](const core::Point3& p) {
      const double t = std::atan2(core::dot(p - centre, core::cross(normal, x)), core::dot(p - centre, x));
      return t < 0.0 ? t + 2.0 * core::kPi : t;
    };
    if (angle(q) > angle(n)) normal = normal * -1.0;
    const auto v = [](const core::Vector3& a) { return fmt::format("({:.17g},{:.17g},{:.17g})", a.x, a.y, a.z); };
    return fmt::format(
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
        "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=SPHERICAL_SURFACE('',#4,7.);\n"
        "#6=CARTESIAN_POINT('',(0.,0.,7.));\n#7=VERTEX_POINT('',#6);\n"
        "#8=CARTESIAN_POINT('',(0.,0.,-7.));\n#9=VERTEX_POINT('',#8);\n"
        "#10=CARTESIAN_POINT('',(0.,7.,0.));\n#11=VERTEX_POINT('',#10);\n"
        "#12=DIRECTION('',(0.,1.,0.));\n#13=AXIS2_PLACEMENT_3D('',#1,#12,#2);\n#14=CIRCLE('',#13,7.);\n"
        "#15=EDGE_CURVE('',#7,#9,#14,.T.);\n"
        "#16=DIRECTION('',(0.,0.,-1.));\n#17=AXIS2_PLACEMENT_3D('',#1,#3,#16);\n#18=CIRCLE('',#17,7.);\n"
        "#19=EDGE_CURVE('',#9,#11,#18,.T.);\n"
        "#20=CARTESIAN_POINT('',{0});\n#21=DIRECTION('',{1});\n#22=DIRECTION('',{2});\n"
        "#23=AXIS2_PLACEMENT_3D('',#20,#21,#22);\n#24=CIRCLE('',#23,{3:.17g});\n"
        "#25=EDGE_CURVE('',#11,#7,#24,.T.);\n"
        "#26=ORIENTED_EDGE('',*,*,#15,.T.);\n#27=ORIENTED_EDGE('',*,*,#19,.T.);\n#28=ORIENTED_EDGE('',*,*,#25,.T.);\n"
        "#29=EDGE_LOOP('',(#26,#27,#28));\n#30=FACE_BOUND('',#29,.T.);\n#31=ADVANCED_FACE('',(#30),#5,.T.);\n"
        "#32=ORIENTED_EDGE('',*,*,#25,.F.);\n#33=ORIENTED_EDGE('',*,*,#19,.F.);\n#34=ORIENTED_EDGE('',*,*,#15,.F.);\n"
        "#35=EDGE_LOOP('',(#32,#33,#34));\n#36=FACE_BOUND('',#35,.T.);\n#37=ADVANCED_FACE('',(#36),#5,.T.);\n"
        "#38=CLOSED_SHELL('',(#31,#37));\n#39=MANIFOLD_SOLID_BREP('',#38);\nENDSEC;\nEND-ISO-10303-21;\n",
        v(core::to_vector(centre)), v(normal), v(x), r);
  };
  {
    SCOPED_TRACE("between the meridians");
    expect_exact_solid_text(text(0.3), 4.0 / 3.0 * core::kPi * 343.0);
  }
  {
    SCOPED_TRACE("across the first meridian");
    const auto imported = import_step(text(-0.2));
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), 1u);
    EXPECT_FALSE(imported->bodies.front().exact);
    ASSERT_EQ(imported->warnings.size(), 1u);
    EXPECT_EQ(imported->warnings.front(),
              "Shell #38: kept as a mesh-only body, it could not be converted to an exact solid (2 face boundaries "
              "cross itself; first: face 0: boundary wire 0 crosses itself near (5.693, 0.000, 4.035) (in UV, wire 0 "
              "edge 0 / wire 0 edge 2)); it can be viewed, measured and exported but not edited");
  }
}

}  // namespace
}  // namespace lv::adapter

namespace lv::adapter {
namespace {

// Faces on spheres that run up the sphere's seam to a pole and back, as
// OCCT writes them: the lower half of a ball r 10, and the ball with the
// octant x, y, z >= 0 cut out by a box, whose face also runs along the
// seam's other half from the equator to the north pole (an edge of the cut
// in the plane y 0). The pole joined both uses of the seam and the shells
// were kept as meshes ("This shell is not a manifold."); the face is split
// by a second meridian as a cone's is. Volumes: 1/2 and 7/8 of 4/3 pi 1000
// (OCCT reads 2094.3951023931859 and 3665.1914291890507).
TEST(StepImportCases, SphereFacesUpTheirSeamToAPole) {
  const double ball = 4.0 / 3.0 * core::kPi * 1000.0;
  expect_exact_solid("ball_lower_half.step", ball / 2.0);
  expect_exact_solid("ball_octant_cut.step", ball * 7.0 / 8.0);
}

// Curves written only in a surface's parameters, by hand from OCCT's files:
// the cylinder r 5 h 12 with each rim's and the seam's SURFACE_CURVE given
// the curve of its own PCURVE on the side as its curve in space, and the
// lower half of a ball r 10 with the equator so written and the pole's
// vertex a DEGENERATE_PCURVE (a line of the sphere's parameters along its
// latitude -pi/2). The closed rims' parameter lines were cut by their one
// vertex to a point (the first file gave "no shell in this STEP file could
// be converted or displayed"), and the pole was an entity no table took
// (the second shell was kept as a mesh, "4 STEP entities could not be
// converted"); OCCT reads the first as 9.9e101 and the second as 0.
// Volumes pi 25 12 and 2/3 pi 1000.
TEST(StepImportCases, CurvesGivenOnlyInTheirSurfacesParameters) {
  expect_exact_solid("cylinder_pcurve_curves.step", core::kPi * 25.0 * 12.0);
  expect_exact_solid("ball_half_degenerate_pcurve.step", 2.0 / 3.0 * core::kPi * 1000.0);
}

// The same half ball with its pole an EVALUATED_DEGENERATE_PCURVE (the
// DEGENERATE_PCURVE with the point (0, 0, -10) its writer evaluated), by
// hand: it was an entity no table took and the shell was kept as a mesh.
TEST(StepImportCases, PoleGivenAsAnEvaluatedDegenerateParameterCurve) {
  expect_exact_solid("ball_half_evaluated_degenerate_pcurve.step", 2.0 / 3.0 * core::kPi * 1000.0);
}

}  // namespace
}  // namespace lv::adapter
