/*
 * Checks the verdicts on surface quality: how edges and faces are graded from kernel analysis
 * records, and how the resulting issues are grouped into a summary. The records are made by hand
 * with edge_record, sample_at and rippled_face, and judged_edge and judged_face run the judge on
 * an empty BodyFindings, to which it appends records and issues. The summary tests skip the judge
 * and build those records directly, since summarize looks up the edge or face behind an issue by
 * body and id. Message texts are compared in full, so a change of wording or number format shows
 * up here.
 */
#include "core/surface_analysis/judge.hpp"
#include "kernel/core/math_constants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lv::surface_analysis {
namespace {

using lv::core::kNaN;

// One station of an edge: the two faces' points `gap` apart along x,
// normals `angle_deg` apart, curvatures and curve offsets per side.
struct Station {
  double gap = 0.0;
  double angle_deg = 0.0;
  // NaN means that the curvature is not known. It does not lower the level: a station with both
  // left unset and normals within tolerance still reaches G2.
  double k_a = kNaN;
  double k_b = kNaN;
  double offset_a = 0.0;
  double offset_b = 0.0;
};

// faces must name at least one face as soon as there is a station. With a single entry, the second
// side repeats that face.
analysis::EdgeAnalysis edge_record(std::uint32_t id, const std::vector<Station>& stations,
                                   std::vector<std::uint32_t> faces = {1, 2}) {
  analysis::EdgeAnalysis e{.edge = id, .faces = faces};
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const Station& s = stations[i];
    const core::Point3 p{static_cast<double>(i), 0, 0};
    const double a = s.angle_deg * std::numbers::pi / 180;
    // Stations advance by 1 along x, so a worst point of {1, 0, 0} identifies station 1. The
    // fractions run from 0.01 in steps of 0.098.
    analysis::EdgeSample sample{.fraction = 0.01 + 0.98 * static_cast<double>(i) / 10, .point = p};
    sample.sides.push_back({.face = faces[0], .point = p, .normal = {0, 0, 1}, .normal_curvature = s.k_a,
                            .distance = s.offset_a});
    // The second side is moved by the gap in y, across the edge, and its normal is turned about x.
    // The distance between the sides is then the gap itself, and the angle between the normals is
    // angle_deg.
    sample.sides.push_back({.face = faces.size() > 1 ? faces[1] : faces[0],
                            .point = {p.x, s.gap, 0},
                            .normal = {0, std::sin(a), std::cos(a)},
                            .normal_curvature = s.k_b,
                            .distance = s.offset_b});
    e.samples.push_back(sample);
  }
  return e;
}

BodyFindings judged_edge(const analysis::EdgeAnalysis& e, const AcceptanceSpec& spec = {}, bool samples = false) {
  BodyFindings out;
  judge_edge("b1", e, spec, samples, out);
  return out;
}

TEST(JudgeEdge, LevelsAndVerdicts) {
  struct Case {
    const char* name;
    std::vector<Station> stations;
    // Empty and None differ: without a required level, gaps and near misses are still reported,
    // while None accepts both, even a gap of 0.5.
    std::optional<ContinuityLevel> required;
    ContinuityLevel achieved;
    std::optional<std::string> message;  // none: passes
  };
  // A gap is reported before a near miss, and both before the plain "reaches ... but ... is
  // required". Curvatures 0 and 0.25 differ by 0.25 / 0.25 = 100 %. Curvatures 0.00005 and 0.00012
  // differ by more than half, but the difference of 0.00007 lies under the absolute floor and
  // still counts as G2. In the last case the larger offset, 0.02 on face 2, is the one named.
  const Case cases[] = {
      {"box corner", {{.angle_deg = 90}}, {}, ContinuityLevel::G0, {}},
      {"near miss", {{.angle_deg = 1}}, {}, ContinuityLevel::G0,
       "edge 7: near-tangent join, normals differ by 1.000° (G1 tolerance 0.1°)"},
      {"gap", {{.gap = 0.002}, {.gap = 0.0015}}, {}, ContinuityLevel::None,
       "edge 7: the faces are 0.0020 mm apart (G0 tolerance 0.001 mm)"},
      {"gap passes with none required", {{.gap = 0.5}}, ContinuityLevel::None, ContinuityLevel::None, {}},
      {"near miss passes with none required", {{.angle_deg = 1}}, ContinuityLevel::None, ContinuityLevel::G0, {}},
      {"no curvature is G2", {{.angle_deg = 0.05}}, ContinuityLevel::G2, ContinuityLevel::G2, {}},
      {"equal curvature within the absolute floor", {{.k_a = 0.00005, .k_b = 0.00012}}, {}, ContinuityLevel::G2, {}},
      {"tangent line meets arc", {{.k_a = 0, .k_b = 0.25}}, {}, ContinuityLevel::G1, {}},
      {"tangent line meets arc, G2 required", {{.k_a = 0, .k_b = 0.25}}, ContinuityLevel::G2, ContinuityLevel::G1,
       "edge 7 reaches G1 but G2 is required (gap 0.00 mm, angle 0.000°, curvature difference 100.0 %)"},
      {"sharp edge, G1 required", {{.angle_deg = 30, .k_a = 0, .k_b = 0}}, ContinuityLevel::G1, ContinuityLevel::G0,
       "edge 7 reaches G0 but G1 is required (gap 0.00 mm, angle 30.000°, curvature difference 0.0 %)"},
      {"near miss with G1 required stays a near miss", {{.angle_deg = 1.5}}, ContinuityLevel::G1,
       ContinuityLevel::G0, "edge 7: near-tangent join, normals differ by 1.500° (G1 tolerance 0.1°)"},
      {"gap with G2 required stays a gap", {{.gap = 0.25}}, ContinuityLevel::G2, ContinuityLevel::None,
       "edge 7: the faces are 0.2500 mm apart (G0 tolerance 0.001 mm)"},
      {"curve offset", {{.gap = 0.01, .offset_a = 0.004, .offset_b = 0.02}}, {}, ContinuityLevel::None,
       "edge 7: the faces are 0.0100 mm apart (G0 tolerance 0.001 mm); the edge curve itself lies up to 0.0200 mm "
       "off face 2, so the faces do not meet within tolerance along this edge (an approximate edge in the geometry)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcceptanceSpec spec;
    spec.required = c.required;
    const BodyFindings out = judged_edge(edge_record(7, c.stations), spec);
    ASSERT_EQ(out.edges.size(), 1u);
    EXPECT_EQ(out.edges[0].achieved, c.achieved);
    EXPECT_EQ(out.edges[0].passes, !c.message.has_value());
    if (c.message) {
      // One issue per edge, even where two rules are broken, as with a 1.5° near miss on an edge
      // that requires G1.
      ASSERT_EQ(out.issues.size(), 1u);
      EXPECT_EQ(out.issues[0].message, *c.message);
      EXPECT_EQ(out.issues[0].kind, SurfaceIssueKind::Continuity);
      EXPECT_EQ(out.issues[0].edge_id, 7u);
      EXPECT_EQ(out.issues[0].point, out.edges[0].worst_point);
    } else {
      EXPECT_TRUE(out.issues.empty());
    }
  }
}

// The near-miss band is open at its top: an angle of exactly the near-miss
// limit is a sharp edge that passes.
TEST(JudgeEdge, NearMissLimitIsExclusive) {
  analysis::EdgeAnalysis e = edge_record(3, {{}});
  AcceptanceSpec spec;
  // The normal is set directly because the cosine of 90° computed from pi is not exactly 0. With
  // {0, 1, 0} the dot product is exactly 0 and the angle can equal the limit.
  e.samples[0].sides[1].normal = {0, 1, 0};
  spec.near_miss_angle_deg = 90;
  BodyFindings out = judged_edge(e, spec);
  EXPECT_TRUE(out.edges.at(0).passes);
  // The same 90° edge now lies just inside the band and turns from a pass into a warning.
  spec.near_miss_angle_deg = 90.000001;
  out = judged_edge(e, spec);
  EXPECT_FALSE(out.edges.at(0).passes);
  EXPECT_EQ(out.issues.at(0).severity, Severity::Warning);
}

TEST(JudgeEdge, MaximaWorstPointsAndSamples) {
  // The maxima come from different stations: the curvature ones from station 2, with |0.1 - 0.3| =
  // 0.2 and 0.2 / 0.3, the angle from station 1. The NaN gap and the NaN curvature of station 1
  // must not spoil them, nor keep its angle from counting.
  analysis::EdgeAnalysis e =
      edge_record(5, {{.gap = 0.0002, .angle_deg = 0.5, .k_a = 0.1, .k_b = 0.1},
                      {.gap = kNaN, .angle_deg = 0.7, .k_a = kNaN, .k_b = 0.2},
                      {.gap = 0.0004, .angle_deg = 0.7, .k_a = 0.1, .k_b = 0.3},
                      {.gap = 0.0004, .angle_deg = 0.2, .k_a = 0.1, .k_b = 0.2}});
  // A station seen by one face only is passed over.
  e.samples.push_back(e.samples[0]);
  e.samples.back().sides.pop_back();
  // The far-off point would give this station away if it were ever taken as the worst one; the
  // sample count of 4 below shows that it is left out there too.
  e.samples.back().point = {99, 99, 99};
  const BodyFindings out = judged_edge(e, {}, true);
  ASSERT_EQ(out.edges.size(), 1u);
  const EdgeContinuity& r = out.edges[0];
  EXPECT_EQ(r.face_a, 1u);
  EXPECT_EQ(r.face_b, 2u);
  EXPECT_EQ(r.max_gap_mm, 0.0004);
  EXPECT_NEAR(r.max_angle_deg, 0.7, 1e-12);
  EXPECT_NEAR(r.max_curvature_diff, 0.2, 1e-15);
  EXPECT_NEAR(r.max_curvature_rel, 0.2 / 0.3, 1e-15);
  // Ties keep the earliest station: the angle's worst point is station 1.
  EXPECT_EQ(r.worst_point, (core::Point3{1, 0, 0}));
  EXPECT_EQ(r.achieved, ContinuityLevel::G0);
  ASSERT_TRUE(r.samples.has_value());
  ASSERT_EQ(r.samples->size(), 4u);
  EXPECT_TRUE(std::isnan((*r.samples)[1].gap_mm));
  // In the stored samples an unknown curvature becomes an empty optional, while an unknown gap
  // stays NaN.
  EXPECT_EQ((*r.samples)[1].k_a, std::nullopt);
  EXPECT_EQ((*r.samples)[1].k_b, 0.2);
  EXPECT_EQ((*r.samples)[2].t, 0.01 + 0.98 * 0.2);
  EXPECT_FALSE(judged_edge(e).edges.at(0).samples.has_value());
}

// A later station whose relative curvature difference exceeds the first's
// by one unit in the last place still moves the maximum and the worst
// point: the quotient may be skipped only when it cannot exceed.
TEST(JudgeEdge, RelativeCurvatureMaximumMovesByOneUlp) {
  // k_b1 belongs to the first station, whose other curvature is 0.3; k_a2 and k_b2 are the pair of
  // the second.
  struct Case {
    double k_b1;
    double k_a2;
    double k_b2;
  };
  const Case cases[] = {
      {0.021000000000000001, 0.38300000000000001, 0.026810000000000004},
      {0.039899999999999998, 0.37, 0.049209999999999983},
      {0.091199999999999989, 0.746, 0.22678399999999996},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k_a2=" << c.k_a2);
    // The difference is divided by the larger curvature. In the first case (0.3 - 0.021) / 0.3 and
    // (0.383 - 0.02681) / 0.383 are both 0.93 on paper and differ only in their last bit.
    const double first = (0.3 - c.k_b1) / 0.3;
    const double second = (c.k_a2 - c.k_b2) / c.k_a2;
    // Guards the inputs: if the two quotients were not neighbouring doubles, the checks below
    // would no longer test the one-step case.
    ASSERT_EQ(second, std::nextafter(first, 1.0));
    for (const bool samples : {false, true}) {
      const BodyFindings out =
          judged_edge(edge_record(1, {{.k_a = 0.3, .k_b = c.k_b1}, {.k_a = c.k_a2, .k_b = c.k_b2}}), {}, samples);
      ASSERT_EQ(out.edges.size(), 1u);
      EXPECT_EQ(out.edges[0].max_curvature_rel, second);
      EXPECT_EQ(out.edges[0].worst_point, (core::Point3{1, 0, 0}));
    }
  }
}

// The verdict without samples takes square roots, arc cosines and
// quotients only where a maximum can move; with samples every station is
// converted. Both must give the same record and issues, on records full of
// ties, infinities, NaNs, overflowing curvature differences and
// one-sided stations.
TEST(JudgeEdge, VerdictWithoutSamplesMatchesTheFullConversion) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Entries 1 to 4 are the finite, non-zero gaps around the 0.001 tolerance that the tame rounds
  // draw from; the last entries are for the wild rounds only.
  const double xs[] = {0, 1e-3, std::nextafter(1e-3, 1.0), 2e-3, 3.0, kNaN, kInf, 1e200};
  // 1.5 and -2 are no cosines of any angle, so they test what happens outside the domain of the
  // arc cosine.
  const double zs[] = {1, 0.99999, std::cos(0.01), 0.5, -1, 1.5, -2, kNaN, kInf, -kInf};
  // The first six include pairs with the same relative difference, such as 0.1 and 0.2, 0.2 and
  // 0.4, or 0.3 and 0.6, which make ties. 1.5e308 against -1e308 overflows to infinity, and 1e-310
  // is subnormal.
  const double ks[] = {0.1,   0.2,     0.4,   0.3,     0.6,  -0.2, 0.1 + 1e-5, 1e-4, kNaN,
                       kInf,  1e308,   -1e308, 1.5e308, 0,    1e-310, 3e-300,    0.2 + 1e-16};
  const double ds[] = {1e-6, 0.5, kNaN, kInf, 0.002, 0};
  constexpr unsigned kSeed = 20261219;
  std::mt19937 rng(kSeed);
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  // Draws use the raw generator output, which the standard fixes for mt19937, and not a library
  // distribution, whose results may differ between implementations. A round can therefore be
  // repeated from the seed.
  const auto pick = [&](const auto& values) { return values[rng() % std::size(values)]; };
  AcceptanceSpec specs[3];
  // Without the absolute floor, tiny curvature differences are no longer excused by it. The G2
  // requirement of the third spec makes more edges fail, so more messages get compared.
  specs[1].g2_curvature_abs = 0;
  specs[2].required = ContinuityLevel::G2;
  for (int round = 0; round < 2000; ++round) {
    // About one edge in four has the same face on both sides and is judged as a seam.
    const std::uint32_t face_b = rng() % 4 == 0 ? 1 : 2;
    analysis::EdgeAnalysis e{.edge = static_cast<std::uint32_t>(round), .faces = {1, face_b}};
    const bool wild = rng() % 2 == 0;
    // Up to 29 stations; a count of 0 also covers the edge that cannot be judged.
    for (std::size_t i = 0, n = rng() % 30; i < n; ++i) {
      analysis::EdgeSample s{.fraction = static_cast<double>(i), .point = {static_cast<double>(i), 0, 0}};
      const double x = wild ? pick(xs) : xs[1 + rng() % 4];
      const double z = wild ? pick(zs) : zs[rng() % 4];
      // About one station in twelve gets no side or just one.
      const std::size_t sides = rng() % 12 == 0 ? rng() % 2 : 2;
      for (std::size_t k = 0; k < sides; ++k) {
        // The first normal is +z, so the dot product of the two normals is z. For |z| up to 1 the
        // second one has unit length; beyond that, fabs keeps the square root real while z still
        // goes past the valid range.
        s.sides.push_back({.face = k == 0 ? 1 : face_b,
                           .point = k == 1 ? core::Point3{x, 0, 0} : core::Point3{},
                           .normal = k == 1 ? core::Vector3{0, std::sqrt(std::fabs(1 - z * z)), z}
                                            : core::Vector3{0, 0, 1},
                           .normal_curvature = wild ? pick(ks) : ks[rng() % 6],
                           .distance = pick(ds)});
      }
      e.samples.push_back(std::move(s));
    }
    for (const AcceptanceSpec& spec : specs) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      const BodyFindings fast = judged_edge(e, spec, false);
      BodyFindings full = judged_edge(e, spec, true);
      // Only the full run stores samples, so they are removed before the records are compared.
      for (EdgeContinuity& r : full.edges) r.samples.reset();
      ASSERT_EQ(fast.edges, full.edges);
      ASSERT_EQ(fast.issues, full.issues);
    }
  }
}

TEST(JudgeEdge, SeamsBoundariesAndEdgesThatCannotBeJudged) {
  // A seam: one face on both sides; its curve offsets are not looked at.
  BodyFindings out = judged_edge(edge_record(4, {{.offset_a = 0.5, .offset_b = 0.5}}, {6, 6}));
  ASSERT_EQ(out.edges.size(), 1u);
  EXPECT_TRUE(out.edges[0].seam);
  EXPECT_EQ(out.edges[0].max_curve_offset_mm, 0.0);
  EXPECT_EQ(out.edges[0].achieved, ContinuityLevel::G2);
  EXPECT_TRUE(out.issues.empty());

  // An edge with one face is a boundary: there is no second face to compare, so it leaves neither
  // a record nor an issue.
  out = judged_edge(edge_record(4, {{}}, {6}));
  EXPECT_TRUE(out.edges.empty());
  EXPECT_TRUE(out.issues.empty());

  analysis::EdgeAnalysis three = edge_record(4, {{}});
  // The third face alone rules the edge out, although its one station has two good sides. It is
  // noted as Info and gets no record.
  three.faces = {1, 2, 3};
  out = judged_edge(three);
  EXPECT_TRUE(out.edges.empty());
  ASSERT_EQ(out.issues.size(), 1u);
  EXPECT_EQ(out.issues[0].message, "edge 4 is shared by 3 faces (non-manifold); not checked");
  EXPECT_EQ(out.issues[0].severity, Severity::Info);

  // One edge has a station whose gap is NaN, the other has no stations at all. Both end in the
  // same warning, without a point because no station could be measured.
  for (const auto& unusable : {edge_record(4, {{.gap = kNaN}}), edge_record(4, {})}) {
    out = judged_edge(unusable);
    EXPECT_TRUE(out.edges.empty());
    ASSERT_EQ(out.issues.size(), 1u);
    EXPECT_EQ(out.issues[0].message, "edge 4: the adjacent surfaces could not be evaluated; continuity not checked");
    EXPECT_EQ(out.issues[0].severity, Severity::Warning);
    EXPECT_EQ(out.issues[0].point, std::nullopt);
  }
}

// k_u and k_v both follow k_max. A regularity near 0 marks a point without a defined normal: 1e-7
// and 0 are counted as degenerate in these tests, 1.0 is not.
analysis::CurvatureSample sample_at(core::Point3 p, double k_max, double k_min, double regularity = 1.0) {
  return {.point = p, .normal = {0, 0, 1}, .k_max = k_max, .k_min = k_min, .k_u = k_max, .k_v = k_max,
          .regularity = regularity};
}

// The scale is the body size from which the distance for merging degenerate points is derived. The
// control net is always asked for here.
BodyFindings judged_face(const analysis::FaceAnalysis& f, const AcceptanceSpec& spec = {}, double scale = 100) {
  BodyFindings out;
  judge_face("b1", f, scale, spec, true, out);
  return out;
}

std::vector<std::string> messages(const BodyFindings& out) {
  std::vector<std::string> m;
  for (const SurfaceIssue& i : out.issues) m.push_back(i.message);
  return m;
}

TEST(JudgeFace, CurvatureStatisticsAndRepresentativePoint) {
  analysis::FaceAnalysis f{.face = 3, .kind = "bspline", .area = 50, .perimeter = 30, .width = 2};
  // Samples 0, 2 and 4 are usable; sample 1 lacks k_max and sample 3 is degenerate. Leaving sample
  // 3 out matters: its product 0.3 * 0.2 = 0.06 would beat the expected Gaussian maximum of 0.5 *
  // 0.1 = 0.05.
  f.vertex_samples = {sample_at({0, 0, 0}, 0.2, -0.1), sample_at({1, 0, 0}, kNaN, 0.3),
                      sample_at({2, 0, 0}, 0.5, 0.1), sample_at({3, 0, 0}, 0.3, 0.2, 1e-7),
                      sample_at({4, 0, 0}, 0.25, -0.4)};
  // These replace the values from the initialiser. 2 x area / perimeter is 0.002, less than the
  // estimate of 0.01, so the width stays at 0.01 and the face is a sliver.
  f.width = 0.01;
  f.area = 0.001;
  f.perimeter = 1;
  const BodyFindings out = judged_face(f);
  ASSERT_EQ(out.faces.size(), 1u);
  const FaceQuality& q = out.faces[0];
  EXPECT_EQ(q.k_min, -0.4);
  EXPECT_EQ(q.k_max, 0.5);
  EXPECT_EQ(q.gaussian_min, 0.25 * -0.4);
  EXPECT_EQ(q.gaussian_max, 0.5 * 0.1);
  EXPECT_EQ(q.mean_min, (0.25 - 0.4) / 2);
  EXPECT_EQ(q.mean_max, 0.3);
  // The smallest radius is the inverse of the largest absolute curvature, 1 / 0.5.
  EXPECT_EQ(q.min_radius_mm, 2.0);
  // Three usable samples: the representative is the middle one, at x = 2.
  ASSERT_EQ(out.issues.size(), 2u);
  EXPECT_EQ(out.issues[0].message, "face 3 is a sliver: about 0.0100 mm wide (minimum 0.05 mm), area 0.0010 mm²");
  EXPECT_EQ(out.issues[0].point, (core::Point3{2, 0, 0}));
  EXPECT_EQ(out.issues[1].message,
            "face 3 has 1 degenerate parameter point(s) (pole: the surface normal is undefined there)");
  // A degenerate point on this bspline face is a Warning, whereas the poles of a sphere are
  // reported as Info.
  EXPECT_EQ(out.issues[1].severity, Severity::Warning);
  EXPECT_TRUE(q.sliver);
}

TEST(JudgeFace, FacesWithoutUsableSamples) {
  struct Case {
    const char* kind;
    std::optional<std::string> note;
    std::vector<std::string> messages;
  };
  // A plane needs no curvature samples and stays silent. Other kinds get the general message,
  // unless the analysis left a note, which then takes its place.
  const Case cases[] = {
      {"plane", {}, {}},
      {"revolution", {}, {"face 9: no point of the face could be evaluated"}},
      {"nurbs", "the face could not be triangulated", {"face 9: the face could not be triangulated"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    analysis::FaceAnalysis f{.face = 9, .kind = c.kind, .note = c.note, .area = 4, .perimeter = 8, .width = 1};
    f.vertex_samples = {sample_at({0, 0, 0}, kNaN, kNaN)};
    const BodyFindings out = judged_face(f);
    EXPECT_EQ(messages(out), c.messages);
    const FaceQuality& q = out.faces.at(0);
    // Without a usable sample the ranges read 0 and do not keep a start value such as infinity,
    // and the radius is empty.
    EXPECT_EQ(q.k_min, 0.0);
    EXPECT_EQ(q.mean_max, 0.0);
    EXPECT_EQ(q.min_radius_mm, std::nullopt);
    EXPECT_EQ(q.width_mm, 1.0);
  }
}

TEST(JudgeFace, WidthFromAreaAndBoundary) {
  struct Case {
    double area, perimeter, estimate, width;
    bool sliver;
  };
  // The width is the larger of the estimate and 2 x area / perimeter, here 2 * 10 / 20 = 1. For
  // the infinite face that quotient is NaN, and the estimate of 0.3 must survive it.
  const Case cases[] = {
      {10, 20, 0.2, 1.0, false},      // 2 x area / boundary is larger
      {10, 0, 0.02, 0.02, true},      // no boundary: the estimate
      {0, 0, 0.02, 0.02, false},      // no area: never a sliver
      {0.0004, 2, 0.0004, 0.0004, true},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0.3, 0.3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    const analysis::FaceAnalysis f{.face = 1, .kind = "plane", .area = c.area, .perimeter = c.perimeter,
                                   .width = c.estimate};
    const FaceQuality q = judged_face(f).faces.at(0);
    EXPECT_EQ(q.width_mm, c.width);
    EXPECT_EQ(q.sliver, c.sliver);
  }
}

TEST(JudgeFace, DegeneratePointsClusterByBodyScale) {
  analysis::FaceAnalysis f{.face = 2, .kind = "sphere", .area = 100, .perimeter = 40, .width = 10};
  // Two poles, each sampled several times a little apart.
  for (int i = 0; i < 5; ++i) {
    f.vertex_samples.push_back(sample_at({0, 0, 10 + i * 1e-4}, kNaN, kNaN, 0));
    f.vertex_samples.push_back(sample_at({0, 0, -10 - i * 1e-4}, kNaN, kNaN, 0));
  }
  f.vertex_samples.push_back(sample_at({10, 0, 0}, 0.1, 0.1));
  BodyFindings out = judged_face(f, {}, 20);  // tolerance 0.002
  EXPECT_EQ(out.faces.at(0).singularities, (std::vector<core::Point3>{{0, 0, 10}, {0, 0, -10}}));
  ASSERT_EQ(out.issues.size(), 1u);
  EXPECT_EQ(out.issues[0].message,
            "face 2 has 2 degenerate parameter point(s) (pole: the surface normal is undefined there)");
  EXPECT_EQ(out.issues[0].severity, Severity::Info);
  EXPECT_EQ(out.issues[0].kind, SurfaceIssueKind::Singularity);
  EXPECT_EQ(out.issues[0].point, (core::Point3{0, 0, 10}));
  // A smaller body keeps the samples apart: at most 16 places.
  out = judged_face(f, {}, 1e-3);  // tolerance 1e-6
  EXPECT_EQ(out.faces.at(0).singularities.size(), 10u);
  // Seven more samples make 17 separate places, one over the limit.
  for (int i = 5; i < 12; ++i) f.vertex_samples.push_back(sample_at({0, 0, 10 + i * 1e-4}, kNaN, kNaN, 0));
  EXPECT_EQ(judged_face(f, {}, 1e-3).faces.at(0).singularities.size(), kMaxPlaces);
}

TEST(TurningPoints, Hysteresis) {
  struct Case {
    std::vector<double> run;
    double swing;
    std::vector<std::size_t> turns;
  };
  // A turn is reported at the extreme itself, and only after the run has moved back by more than
  // the swing. In the fourth case the top 1.0 at index 2 is confirmed by the fall to 0.2, and the
  // low 0.1 at index 5 by the rise to 0.9. The first value and an extreme not yet confirmed at the
  // end are not reported, so 0, 1, 0, 1, 0, 1 gives indices 1 to 4.
  const Case cases[] = {
      {{0, 1, 2, 3, 4}, 0.5, {}},
      {{0, 1, 0, 1, 0, 1}, 0.5, {1, 2, 3, 4}},
      // Swings within the hysteresis are not turns.
      {{0, 0.3, 0, 0.3, 0, 0.3}, 0.5, {}},
      // The rise is followed to its top before the fall confirms it.
      {{0, 0.6, 1.0, 0.8, 0.2, 0.1, 0.9}, 0.5, {2, 5}},
      // A start in the middle: the first move beyond the swing decides.
      {{0.5, 0.3, 0.7, -0.2, 0.9}, 0.5, {3}},
      {{}, 0.5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(turning_points(c.run, c.swing), c.turns);
}

// A spline face whose grid rows oscillate along v: one ripple per row.
analysis::FaceAnalysis rippled_face(std::size_t rows, std::size_t cols) {
  analysis::FaceAnalysis f{.face = 4, .kind = "bspline", .area = 100, .perimeter = 40, .width = 10,
                           .grid_rows = rows, .grid_cols = cols};
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      analysis::CurvatureSample s = sample_at({static_cast<double>(i), static_cast<double>(j), 0}, 0.1, 0.05);
      // k_v changes with the column only and k_u is constant, so there is nothing to find along
      // the other direction. Cells are stored row by row: cell (i, j) is at i * cols + j.
      s.k_v = j % 2 == 0 ? 0.0 : 0.01;
      s.k_u = 0.02;
      f.grid.push_back(s);
    }
  }
  return f;
}

TEST(JudgeFace, RipplesAlongRowsCutAtKnotLines) {
  analysis::FaceAnalysis f = rippled_face(20, 8);
  BodyFindings out = judged_face(f);
  // Each of the 20 rows yields one place, and the list stops at the limit. The message counts the
  // places kept, 16, not the rows.
  ASSERT_EQ(out.faces.at(0).ripples.size(), kMaxPlaces);
  // Row 0's place: turns at columns 1 to 6, the middle of six is column 4.
  EXPECT_EQ(out.faces[0].ripples[0], (core::Point3{0, 4, 0}));
  ASSERT_EQ(messages(out), std::vector<std::string>{"face 4: curvature oscillates along its iso-lines (ripple) at 16 place(s)"});
  EXPECT_EQ(out.issues[0].point, (core::Point3{0, 4, 0}));

  // The swing floor: oscillations below rippleCurvatureTol are no ripple.
  AcceptanceSpec calm;
  // The values swing by 0.01, which is now under the tolerance.
  calm.ripple_curvature_tol = 0.02;
  EXPECT_TRUE(judged_face(f, calm).faces.at(0).ripples.empty());

  // A knot line after column 3 leaves runs of 4 values: too short.
  f.v_knot_cells = {3};
  EXPECT_TRUE(judged_face(f).faces.at(0).ripples.empty());
  // An empty cell cuts the same way.
  f = rippled_face(1 + 2, 8);
  for (std::size_t i = 0; i < 3; ++i) f.grid[i * 8 + 4].reset();
  EXPECT_TRUE(judged_face(f).faces.at(0).ripples.empty());

  // Planes and spheres are not looked at, nor grids under 3 x 3.
  f = rippled_face(20, 8);
  f.kind = "sphere";
  EXPECT_TRUE(judged_face(f).faces.at(0).ripples.empty());
  f = rippled_face(2, 8);
  EXPECT_TRUE(judged_face(f).faces.at(0).ripples.empty());
}

TEST(JudgeFace, InternalKnotLines) {
  const auto face_with = [](std::vector<analysis::KnotLine> lines) {
    analysis::FaceAnalysis f{.face = 6, .kind = "bspline", .area = 1, .perimeter = 4, .width = 1};
    // One usable sample, because a curved face without any can get an issue of its own, which
    // would upset the counts below.
    f.vertex_samples = {sample_at({0, 0, 0}, 0.1, 0.1)};
    f.knot_lines = std::move(lines);
    return f;
  };
  // Jump and scale are both 0 here, and 0 / 0 must not reach the largest relative jump: together
  // with the 30 % line the result is still 0.3.
  const analysis::KnotLine kink{.max_jump = 0, .jump_scale = 0, .worst_point = {1, 2, 3}, .max_angle_deg = 1};
  const analysis::KnotLine jump{.max_jump = 0.03, .jump_scale = 0.1, .worst_point = {4, 5, 6}, .max_angle_deg = 0};
  // A relative jump of 90 %, but so small in absolute terms that the line counts as smooth.
  const analysis::KnotLine smooth{.max_jump = 0.00009, .jump_scale = 0.0001, .worst_point = {7, 8, 9}};
  struct Case {
    const char* name;
    std::vector<analysis::KnotLine> lines;
    std::optional<ContinuityLevel> required;
    ContinuityLevel internal;
    // Empty means that no issue is expected.
    std::optional<Severity> severity;
    std::string message;
  };
  // A crease is a Warning while no level is required and an Error once one is given, even G0 or
  // None. A curvature jump alone is reported only when G2 is required. If both occur, the crease
  // gives the message and both lines are counted; a smooth line is not, so kink with smooth gives
  // 1.
  const Case cases[] = {
      {"kink", {kink, smooth}, {}, ContinuityLevel::G0, Severity::Warning,
       "face 6: creased inside: normals differ by up to 1.000° across 1 internal knot line(s)"},
      {"kink, G0 required", {kink}, ContinuityLevel::G0, ContinuityLevel::G0, Severity::Error,
       "face 6: creased inside: normals differ by up to 1.000° across 1 internal knot line(s)"},
      {"kink, none required", {kink}, ContinuityLevel::None, ContinuityLevel::G0, Severity::Error,
       "face 6: creased inside: normals differ by up to 1.000° across 1 internal knot line(s)"},
      {"jump alone", {jump}, {}, ContinuityLevel::G1, {}, ""},
      {"jump, G2 required", {jump, jump}, ContinuityLevel::G2, ContinuityLevel::G1, Severity::Error,
       "face 6: only G1 inside: curvature jumps by up to 30.0 % across 2 internal knot line(s)"},
      {"jump and kink, G2 required", {jump, kink}, ContinuityLevel::G2, ContinuityLevel::G0, Severity::Error,
       "face 6: creased inside: normals differ by up to 1.000° across 2 internal knot line(s)"},
      {"below the absolute floor", {smooth}, ContinuityLevel::G2, ContinuityLevel::G2, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcceptanceSpec spec;
    spec.required = c.required;
    const BodyFindings out = judged_face(face_with(c.lines), spec);
    const FaceQuality& q = out.faces.at(0);
    EXPECT_EQ(q.internal_continuity, c.internal);
    if (!c.severity) {
      EXPECT_TRUE(out.issues.empty());
      continue;
    }
    ASSERT_EQ(out.issues.size(), 1u);
    EXPECT_EQ(out.issues[0].message, c.message);
    EXPECT_EQ(out.issues[0].severity, *c.severity);
    EXPECT_EQ(out.issues[0].point, q.knot_jumps.at(0));
  }
  // The largest jump and the largest angle are taken separately, here from different lines, and
  // the places keep the order of the lines.
  const FaceQuality q = judged_face(face_with({jump, kink})).faces.at(0);
  EXPECT_NEAR(q.internal_curvature_jump, 0.3, 1e-15);
  EXPECT_EQ(q.internal_angle_deg, 1.0);
  EXPECT_EQ(q.knot_jumps, (std::vector<core::Point3>{{4, 5, 6}, {1, 2, 3}}));
}

TEST(JudgeFace, ControlNetPassedThroughOnRequest) {
  analysis::FaceAnalysis f{.face = 1, .kind = "nurbs", .area = 1, .perimeter = 4, .width = 1};
  f.control_net = analysis::ControlNet{.u_knots = {0, 0, 1, 1}, .v_knots = {0, 0, 1, 1},
                                       .points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                       .weights = {1, 2, 1, 1}, .u_degree = 1, .v_degree = 1, .rows = 2, .cols = 2,
                                       .rational = true};
  BodyFindings out;
  // Both calls append to the same findings: face 0 was judged with the net requested, face 1
  // without.
  judge_face("b1", f, 1, {}, true, out);
  judge_face("b1", f, 1, {}, false, out);
  ASSERT_TRUE(out.faces.at(0).control_net.has_value());
  EXPECT_EQ(out.faces[0].control_net->count_u, 2u);
  EXPECT_EQ(out.faces[0].control_net->weights, (std::vector<double>{1, 2, 1, 1}));
  EXPECT_FALSE(out.faces.at(1).control_net.has_value());
}

// The edge comes before the face in the parameters; leave one or both empty for an issue that
// belongs to the other or to the whole body.
SurfaceIssue issue_of(SurfaceIssueKind kind, Severity severity, std::optional<std::uint32_t> edge,
                      std::optional<std::uint32_t> face, std::string message = "m") {
  return {.kind = kind, .severity = severity, .body_id = "b1", .face_id = face, .edge_id = edge,
          .message = std::move(message)};
}

TEST(Summarize, CountsGroupsAndRanges) {
  std::vector<EdgeContinuity> edges;
  std::vector<SurfaceIssue> issues;
  const auto edge = [&](std::uint32_t id, ContinuityLevel level, double gap, bool passes) {
    edges.push_back({.body_id = "b1", .edge_id = id, .achieved = level, .max_gap_mm = gap, .passes = passes});
  };
  edge(1, ContinuityLevel::None, 0.002, false);
  edge(2, ContinuityLevel::None, 0.01, false);
  edge(3, ContinuityLevel::None, 2.5, false);
  edge(4, ContinuityLevel::G2, 0, true);
  edge(5, ContinuityLevel::G1, 0, true);
  for (std::uint32_t id : {1, 2, 3}) issues.push_back(issue_of(SurfaceIssueKind::Continuity, Severity::Error, id, {}));
  std::vector<FaceQuality> faces{{.body_id = "b1", .face_id = 8, .width_mm = 0.0004, .sliver = true}};
  issues.push_back(issue_of(SurfaceIssueKind::Sliver, Severity::Warning, {}, 8));
  issues.push_back(issue_of(SurfaceIssueKind::Evaluation, Severity::Info, {}, {}, "body 'b2' is mesh-only"));
  // Same kind and severity as its neighbours, yet this one has to end up in a group of its own.
  issues.push_back(issue_of(SurfaceIssueKind::Evaluation, Severity::Info, 9, {}, "edge 9 is shared by 3 faces (non-manifold); not checked"));
  issues.push_back(issue_of(SurfaceIssueKind::Evaluation, Severity::Info, {}, {}, "body 'b3' is mesh-only"));

  const AnalysisSummary s = summarize(edges, faces, issues);
  EXPECT_EQ(s.edges_checked, 5u);
  EXPECT_EQ(s.by_continuity, (ContinuityCounts{.g0 = 0, .g1 = 1, .g2 = 1, .none = 3}));
  EXPECT_EQ(s.failing, 3u);
  EXPECT_EQ(s.faces, 1u);
  EXPECT_EQ(s.issues, 7u);
  // Groups run from Error over Warning to Info. The issue numbers in a group are positions in the
  // vector passed in, so they hold only while the caller keeps its order.
  ASSERT_EQ(s.groups.size(), 4u);
  EXPECT_EQ(s.groups[0].message, "3 × edges whose faces do not meet (gap) (0.0020–2.50 mm)");
  EXPECT_EQ(s.groups[0].issues, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(s.groups[0].min_value, 0.002);
  EXPECT_EQ(s.groups[0].max_value, 2.5);
  EXPECT_EQ(s.groups[0].unit, "mm");
  // The value comes from the width of face 8, not from the issue.
  EXPECT_EQ(s.groups[1].message, "1 × sliver faces (4.00e-4 mm)");
  // Infos: the larger group first, then the one made first.
  EXPECT_EQ(s.groups[2].message, "2 × faces or edges that could not be evaluated");
  EXPECT_EQ(s.groups[2].issues, (std::vector<std::uint64_t>{4, 6}));
  EXPECT_EQ(s.groups[2].min_value, std::nullopt);
  EXPECT_EQ(s.groups[2].unit, "");
  EXPECT_EQ(s.groups[3].rule, "nonManifold");
  EXPECT_EQ(s.groups[3].message, "1 × non-manifold edges (not checked)");
}

TEST(Summarize, RulesOfContinuityIssues) {
  // The rule and the value follow from the record behind the issue. Edges 3 and 4 both fall below
  // the required level but are measured in degrees and percent, so they form two groups. Issue 6
  // is on b1 while the only record with that id is on b2: it falls back to the general rule
  // without a value.
  std::vector<EdgeContinuity> edges{
      {.body_id = "b1", .edge_id = 1, .achieved = ContinuityLevel::None, .max_gap_mm = 0.5},
      {.body_id = "b1", .edge_id = 2, .achieved = ContinuityLevel::None, .max_gap_mm = 0.5},
      {.body_id = "b1", .edge_id = 3, .achieved = ContinuityLevel::G0, .max_angle_deg = 30},
      {.body_id = "b1", .edge_id = 4, .achieved = ContinuityLevel::G1, .max_curvature_rel = 0.5},
      {.body_id = "b1", .edge_id = 5, .achieved = ContinuityLevel::G0, .max_angle_deg = 1.25},
      // The same edge id on another body must not be matched.
      {.body_id = "b2", .edge_id = 6, .achieved = ContinuityLevel::None, .max_gap_mm = 9},
  };
  // Ripples and degenerate points are measured by the number of places on the face, here 2 and 1.
  // Face 99 has no record, so its issue adds to the count of its group but not to the range.
  std::vector<FaceQuality> faces{
      {.body_id = "b1", .face_id = 1, .internal_continuity = ContinuityLevel::G0, .internal_angle_deg = 2},
      {.body_id = "b1", .face_id = 2, .internal_continuity = ContinuityLevel::G1, .internal_curvature_jump = 0.25},
      {.body_id = "b1", .face_id = 3, .ripples = {{0, 0, 0}, {1, 1, 1}}, .singularities = {{0, 0, 0}}},
  };
  std::vector<SurfaceIssue> issues{
      issue_of(SurfaceIssueKind::Continuity, Severity::Error, 1, {}),
      issue_of(SurfaceIssueKind::Continuity, Severity::Error, 2, {}),
      issue_of(SurfaceIssueKind::Continuity, Severity::Error, 3, {}),
      issue_of(SurfaceIssueKind::Continuity, Severity::Error, 4, {}),
      issue_of(SurfaceIssueKind::Continuity, Severity::Warning, 5, {}),
      issue_of(SurfaceIssueKind::Continuity, Severity::Warning, {}, 1),
      issue_of(SurfaceIssueKind::Continuity, Severity::Error, {}, 2),
      issue_of(SurfaceIssueKind::Continuity, Severity::Warning, 6, {}),
      issue_of(SurfaceIssueKind::Ripple, Severity::Warning, {}, 3),
      issue_of(SurfaceIssueKind::Singularity, Severity::Info, {}, 3),
      issue_of(SurfaceIssueKind::Singularity, Severity::Info, {}, 99),
  };
  const AnalysisSummary s = summarize(edges, faces, issues);
  std::vector<std::string> got;
  // Rule and message are joined so that one comparison covers the order of the groups as well. Two
  // equal gaps of 0.5 print as a single number, not as a range.
  for (const IssueGroup& g : s.groups) got.push_back(g.rule + ": " + g.message);
  const std::vector<std::string> expected{
      "gap: 2 × edges whose faces do not meet (gap) (0.5000 mm)",
      "belowRequired: 1 × edges below the required continuity (30.00 °)",
      "belowRequired: 1 × edges below the required continuity (50.00 %)",
      "internalContinuity: 1 × faces with curvature jumps at internal knot lines (25.00 %)",
      "nearMiss: 1 × near-tangent joins (sharp edges whose normals almost agree) (1.25 °)",
      "internalCrease: 1 × faces creased at internal knot lines (2.00 °)",
      "continuity: 1 × continuity issues",
      "ripple: 1 × faces with curvature ripples (2.00 places)",
      "singularity: 2 × faces with degenerate parameter points (1.00 points)",
  };
  EXPECT_EQ(got, expected);
}

TEST(RangeNumber, Forms) {
  struct Case {
    double x;
    const char* text;
  };
  // Zero of either sign is "0"; magnitudes below 0.001 use an exponent without padding, those
  // below 1 four decimals, the rest two. The form is chosen before rounding: 0.99999 prints as
  // "1.0000", while 1 prints as "1.00".
  const Case cases[] = {{0, "0"},          {-0.0, "0"},       {0.0004, "4.00e-4"}, {-0.00012345, "-1.23e-4"},
                        {0.001, "0.0010"}, {0.5, "0.5000"},   {0.99999, "1.0000"}, {1, "1.00"},
                        {2.5, "2.50"},     {1234.567, "1234.57"}};
  for (const Case& c : cases) EXPECT_EQ(range_number(c.x), c.text) << c.x;
}

}  // namespace
}  // namespace lv::surface_analysis
