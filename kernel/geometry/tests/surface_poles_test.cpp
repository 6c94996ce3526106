#include "kernel/geometry/surface_poles.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_forms.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry::pole_lines_test {
namespace {

constexpr double kPi = std::numbers::pi;

// A rotation about z by 0.5 with the axes stretched by 2, 0.5 and 1.5 and z
// sheared into x, then moved: the least stretch is well below 1.
core::Matrix4 skewed() {
  const double c = std::cos(0.5);
  const double s = std::sin(0.5);
  return {{2 * c, 2 * s, 0, 0}, {-0.5 * s, 0.5 * c, 0, 0}, {0.3, 0, 1.5, 0}, {1, -2, 3, 1}};
}

struct NamedSurface {
  std::string name;
  Surface surface;
};

std::vector<NamedSurface> surfaces() {
  const Curve cone_side = Line{{1, 0, 0}, {0, 0, 1}};
  const Curve cylinder_side = Line{{2, 0, -1}, {2, 0, 1}};
  const Curve on_axis = Line{{0, 0, -1}, {0, 0, 1}};
  const Revolution z_axis{{0, 0, 0}, {0, 0, 1}};
  return {
      {"plane", Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
      {"plane with an edge of zero length", Plane{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
      {"sphere", SphericalSurface{Sphere{{1, 2, 3}, 1.5}, core::Matrix4::identity(), true}},
      {"sphere skewed, exchanged", SphericalSurface{Sphere{{0, 0, 0}, 10}, skewed(), false}},
      {"sphere below the tolerance", SphericalSurface{Sphere{{0, 0, 0}, 2e-7}, core::Matrix4::identity(), true}},
      {"sphere under a singular transform", SphericalSurface{Sphere{{0, 0, 0}, 1}, core::Matrix4::zero(), true}},
      {"torus", ToroidalSurface{Torus{{0, 0, 0}, 3, 1}, core::Matrix4::identity(), true}},
      {"torus skewed, exchanged", ToroidalSurface{Torus{{0, 0, 0}, 3, 1}, skewed(), false}},
      {"spindle torus", ToroidalSurface{Torus{{0, 0, 0}, 0.5, 1}, core::Matrix4::identity(), true}},
      {"horn torus", ToroidalSurface{Torus{{0, 0, 0}, 1, 1}, core::Matrix4::identity(), true}},
      {"cone", RevolutionSurface{RevolvedCurve{cone_side, z_axis}, core::Matrix4::identity(), true}},
      {"cone skewed, exchanged", RevolutionSurface{RevolvedCurve{cone_side, z_axis}, skewed(), false}},
      {"cylinder", RevolutionSurface{RevolvedCurve{cylinder_side, z_axis}, core::Matrix4::identity(), true}},
      {"profile along the axis", RevolutionSurface{RevolvedCurve{on_axis, z_axis}, core::Matrix4::identity(), true}},
  };
}

// Parameters off, near and on the poles of the surfaces above (a sphere's
// polar angle at multiples of pi, a cone's apex at s = 1, a spindle
// torus's axis crossings at 2 pi / 3 and 4 pi / 3), and outside the ranges.
std::vector<double> parameters() {
  std::vector<double> out = {0.0, 1e-15, 1e-10, 1e-8, 2e-7, 1e-6, 1e-3, 0.3, 0.5, 1 - 1e-9, 1.0, 1 + 1e-9, 2.0,
                             -1e-9, -kPi, 7.0, 2 * kPi / 3, 4 * kPi / 3, 2 * kPi};
  for (const double d : {0.0, 1e-12, 3e-8, 1e-6}) {
    out.push_back(kPi - d);
    out.push_back(kPi + d);
  }
  return out;
}

// The test's shortcuts answer as the partials evaluated would, at every
// tolerance, wherever a point is (on a pole, within rounding of one, just
// outside the window the closed form gives, or far from any).
TEST(SurfacePoles, ShortcutsAnswerAsTheEvaluatedPartials) {
  const std::vector<double> ps = parameters();
  for (const NamedSurface& s : surfaces()) {
    for (const double tolerance : {1e-6, 1e-3, 0.4}) {
      const SurfacePoleTest test(s.surface, tolerance);
      for (const double u : ps) {
        for (const double v : ps) {
          const PoleLines want = vanishing_partials(surface_uder(s.surface, u, v), surface_vder(s.surface, u, v),
                                                    tolerance);
          const PoleLines got = test.at(u, v);
          EXPECT_EQ(got, want) << s.name << " tolerance " << tolerance << " at (" << u << ", " << v << "): got "
                               << got.along_u << got.along_v << ", evaluated " << want.along_u << want.along_v;
          EXPECT_EQ(surface_pole_lines(s.surface, u, v, tolerance), want) << s.name;
          // A test that answers none everywhere is never asked point by point.
          if (test.none_anywhere()) {
            EXPECT_EQ(want, PoleLines{}) << s.name << " at (" << u << ", " << v << ")";
          }
        }
      }
    }
  }
}

// The poles themselves: which partial vanishes there, in the surface's own
// order.
TEST(SurfacePoles, PoleLinesOfTheKinds) {
  const std::vector<NamedSurface> all = surfaces();
  const auto named = [&](const std::string& name) -> const Surface& {
    for (const NamedSurface& s : all) {
      if (s.name == name) return s.surface;
    }
    throw std::runtime_error(name);
  };
  struct Case {
    std::string surface;
    double u, v;
    PoleLines expected;
  };
  const std::vector<Case> cases = {
      {"sphere", 0.0, 1.0, {false, true}},
      {"sphere", kPi, 4.0, {false, true}},
      {"sphere", 1e-10, 4.0, {false, true}},
      {"sphere", 0.5, 4.0, {false, false}},
      {"sphere skewed, exchanged", 1.0, 0.0, {true, false}},
      {"sphere skewed, exchanged", 0.0, 1.0, {false, false}},
      {"sphere below the tolerance", 0.5, 0.5, {true, true}},
      {"torus", 0.5, 2.0, {false, false}},
      {"spindle torus", 1.0, 2 * kPi / 3, {true, false}},
      {"cone", 1.0, 0.3, {false, true}},
      {"cone skewed, exchanged", 0.3, 1.0, {true, false}},
      {"cone", 0.5, 0.3, {false, false}},
      {"cylinder", 0.5, 0.3, {false, false}},
      {"profile along the axis", 0.5, 0.3, {false, true}},
      {"plane with an edge of zero length", 0.5, 0.5, {true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(surface_pole_lines(named(c.surface), c.u, c.v, 1e-6), c.expected)
        << c.surface << " at (" << c.u << ", " << c.v << ")";
  }
  // The kinds whose closed form shows no pole anywhere say so up front;
  // the ones with poles (or too small to tell) do not.
  const std::vector<std::pair<std::string, bool>> none_anywhere = {
      {"plane", true},          {"plane with an edge of zero length", false}, {"torus", true},
      {"torus skewed, exchanged", true}, {"spindle torus", false},           {"sphere", false},
      {"cone", false},          {"cylinder", false},
  };
  for (const auto& [name, none] : none_anywhere) {
    EXPECT_EQ(SurfacePoleTest(named(name), 1e-6).none_anywhere(), none) << name;
  }
}

// A reading is at()'s answer, and an answer that does not read a parameter
// is at()'s wherever that parameter is (a profile's answer off the poles
// along the whole circle, the angle a turn away included). The point that
// comes with a reading is surface_subs's, bit for bit, for a revolved line
// or polynomial spline, and none is offered for other kinds.
TEST(SurfacePoles, ReadingsHoldWhereTheirParametersDoAndTheirPointsAreTheSurfaces) {
  std::vector<NamedSurface> all = surfaces();
  // A cubic profile from the axis (a pole at s = 0) out and back up.
  const Curve spline = *bspline_curve_new(KnotVec{{0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
                                          std::vector<core::Point3>{{0, 0, -1}, {1, 0, -1}, {2, 0, 0}, {1.5, 0, 1},
                                                                    {1, 0, 1.5}});
  const Revolution tilted{{0.5, -1, 0}, core::normalize(core::Vector3{0.2, 0.1, 1})};
  all.push_back({"spline profile", RevolutionSurface{RevolvedCurve{spline, tilted}, core::Matrix4::identity(), true}});
  all.push_back({"spline profile skewed, exchanged", RevolutionSurface{RevolvedCurve{spline, tilted}, skewed(), false}});
  const auto bits = [](const core::Point3& p) {
    return std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                                      std::bit_cast<std::uint64_t>(p.z)};
  };
  const std::vector<double> ps = parameters();
  for (const NamedSurface& s : all) {
    const bool revolution = std::holds_alternative<RevolutionSurface>(static_cast<const Surface::variant&>(s.surface));
    std::size_t profile_only = 0;
    for (const double tolerance : {1e-6, 0.4}) {
      const SurfacePoleTest test(s.surface, tolerance);
      for (const double u : ps) {
        for (const double v : ps) {
          const SurfacePoleTest::Reading r = test.reading(u, v);
          ASSERT_EQ(r.lines, test.at(u, v)) << s.name << " at (" << u << ", " << v << ")";
          if (r.reads_u != r.reads_v) ++profile_only;
          for (const double moved : {u + 2 * kPi, u - 2 * kPi, 0.7}) {
            if (!r.reads_u) EXPECT_EQ(test.at(moved, v), r.lines) << s.name << " u moved to " << moved;
          }
          for (const double moved : {v + 2 * kPi, v - 2 * kPi, 0.7}) {
            if (!r.reads_v) EXPECT_EQ(test.at(u, moved), r.lines) << s.name << " v moved to " << moved;
          }
          const auto shared = test.point_and_reading(u, v);
          ASSERT_EQ(shared.has_value(), revolution) << s.name;
          if (!shared) continue;
          EXPECT_EQ(bits(shared->point), bits(surface_subs(s.surface, u, v))) << s.name << " at (" << u << ", " << v
                                                                              << ")";
          EXPECT_EQ(shared->reading.lines, r.lines) << s.name;
          EXPECT_EQ(shared->reading.reads_u, r.reads_u) << s.name;
          EXPECT_EQ(shared->reading.reads_v, r.reads_v) << s.name;
        }
      }
    }
    // Off the poles a surface of revolution's answer reads its profile
    // parameter alone.
    if (revolution && s.name != "profile along the axis") EXPECT_GT(profile_only, 0u) << s.name;
  }
}

}  // namespace
// A net of the given knots and points (u index first), each point with its
// weight (1 where none are given).
Surface net_of(KnotVec ku, KnotVec kv, const std::vector<std::vector<core::Point3>>& points,
               const std::vector<std::vector<double>>& weights = {}) {
  std::vector<std::vector<core::Vector4>> h;
  for (std::size_t i = 0; i < points.size(); ++i) {
    h.emplace_back();
    for (std::size_t j = 0; j < points[i].size(); ++j) {
      const double w = weights.empty() ? 1.0 : weights[i][j];
      h.back().push_back({w * points[i][j].x, w * points[i][j].y, w * points[i][j].z, w});
    }
  }
  return bspline_surface_new(std::pair{std::move(ku), std::move(kv)}, std::move(h)).value();
}

// Rational nets as the modeller builds them: segments turned once about an
// axis (a cylinder, a cone up to its apex at u = 1, a frustum skewed and
// exchanged), a ball (its poles at the ends of its first parameter), a
// torus, a wall over a four-span arc (one segment with knots inserted), a
// quarter disc whose v = 0 column is its centre, and a double cone whose
// middle row (u = 0.5, a knot) is its apex.
std::vector<NamedSurface> rational_nets() {
  const core::Point3 o{0, 0, 0};
  const core::Vector3 z{0, 0, 1};
  const core::Matrix4 identity = core::Matrix4::identity();
  const NurbsCurve arc = nurbs_circle_arc(0.3, 1.4);
  NurbsSurface wall{{arc.knot_vec, KnotVec{{0, 0, 1, 1}}}, {}};
  NurbsSurface disc = wall;
  NurbsSurface double_cone{{KnotVec{{0, 0, 0.5, 1, 1}}, arc.knot_vec}, {{}, {}, {}}};
  for (const core::Vector4& c : arc.control_points) {
    wall.control_points.push_back({{4 * c.x, 4 * c.y, -2 * c.w, c.w}, {4 * c.x, 4 * c.y, 3 * c.w, c.w}});
    disc.control_points.push_back({{0, 0, 0, c.w}, {c.x, c.y, 0, c.w}});
    double_cone.control_points[0].push_back({2 * c.x, 2 * c.y, -c.w, c.w});
    double_cone.control_points[1].push_back({0, 0, 0, c.w});
    double_cone.control_points[2].push_back({c.x, c.y, c.w, c.w});
  }
  return {
      {"rational cylinder", revolved_segment_nurbs_surface(Line{{2, 0, -1}, {2, 0, 1}}, o, z, identity, true)},
      {"rational cone", revolved_segment_nurbs_surface(Line{{1, 0, 0}, {0, 0, 1}}, o, z, identity, true)},
      {"rational frustum skewed, exchanged",
       revolved_segment_nurbs_surface(Line{{1, 0, 0}, {0.5, 0, 1}}, o, z, skewed(), false)},
      {"ball net", *sphere_to_nurbs(Sphere{{1, 2, 3}, 1.5})},
      {"torus net", *torus_to_nurbs(Torus{{0, 0, 0}, 3, 1})},
      {"arc wall", wall},
      {"quarter disc", disc},
      {"double cone net", double_cone},
  };
}

// The bound the rule-out of rational nets stands on, against the evaluated
// partials of random rational Bezier patches. With E the points without
// their weights, the partial along u is a combination with nonnegative
// coefficients of the slopes p (E_i'j' - E_ij) / (i' - i) over the pairs
// with i < i': those along one line (j' = j) and, with a share of at most
// rho = the largest |w_ij w_i'j' - w_ij' w_i'j| / (w_ij w_i'j' + w_ij' w_i'j),
// those across lines; the coefficients sum to the partial of the patch with
// the values i / p in place of its points, which is at least (least weight
// / largest weight)^2. Along any direction the partial then lies within
// that sum times (1 - rho) times the line slopes' bound plus rho times all
// slopes' bound. Half the patches have weights that are a product of one
// along u and one along v (rho is zero: only the line slopes count).
// Likewise along v.
TEST(SurfacePoles, RationalPatchPartialsAreMeansOfTheirSlopes) {
  std::mt19937_64 random(20270104);
  const auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(random() >> 11) * 0x1p-53;
  };
  const auto bezier = [](std::size_t p) {
    std::vector<double> k(p + 1, 0.0);
    k.resize(2 * (p + 1), 1.0);
    return KnotVec{k};
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::size_t products = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t p = 1 + random() % 3, q = 1 + random() % 3;
    const bool product = trial % 2 == 0;
    // Weights from 1/5 to 5, spread evenly in their logarithm (each factor
    // of a product from 1/sqrt 5 to sqrt 5).
    const auto weight = [&](double spread) { return std::exp(uniform(-1, 1) * std::log(spread)); };
    std::vector<double> along_u_factor, along_v_factor;
    for (std::size_t i = 0; i <= p; ++i) along_u_factor.push_back(weight(std::sqrt(5.0)));
    for (std::size_t j = 0; j <= q; ++j) along_v_factor.push_back(weight(std::sqrt(5.0)));
    std::vector<std::vector<core::Point3>> points(p + 1), index_u(p + 1), index_v(p + 1);
    std::vector<std::vector<double>> weights(p + 1);
    double least_weight = kInf, largest_weight = 0.0;
    for (std::size_t i = 0; i <= p; ++i) {
      for (std::size_t j = 0; j <= q; ++j) {
        points[i].push_back({uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)});
        index_u[i].push_back({static_cast<double>(i) / static_cast<double>(p), 0, 0});
        index_v[i].push_back({static_cast<double>(j) / static_cast<double>(q), 0, 0});
        weights[i].push_back(product ? along_u_factor[i] * along_v_factor[j] : weight(5.0));
        least_weight = std::min(least_weight, weights[i].back());
        largest_weight = std::max(largest_weight, weights[i].back());
      }
    }
    const Surface patch = net_of(bezier(p), bezier(q), points, weights);
    const Surface patch_index_u = net_of(bezier(p), bezier(q), index_u, weights);
    const Surface patch_index_v = net_of(bezier(p), bezier(q), index_v, weights);
    const double floor = (least_weight / largest_weight) * (least_weight / largest_weight);
    for (const int dir : {0, 1}) {
      // By (index along dir, index across it).
      const std::size_t along = dir == 0 ? p : q, across = dir == 0 ? q : p;
      const auto point = [&](std::size_t a, std::size_t b) { return dir == 0 ? points[a][b] : points[b][a]; };
      const auto w = [&](std::size_t a, std::size_t b) { return dir == 0 ? weights[a][b] : weights[b][a]; };
      double rho = 0.0;
      for (std::size_t a = 0; a < along; ++a) {
        for (std::size_t a2 = a + 1; a2 <= along; ++a2) {
          for (std::size_t b = 0; b <= across; ++b) {
            for (std::size_t b2 = b + 1; b2 <= across; ++b2) {
              const double x1 = w(a, b) * w(a2, b2), x2 = w(a, b2) * w(a2, b);
              rho = std::max(rho, std::fabs(x1 - x2) / (x1 + x2));
            }
          }
        }
      }
      if (product && rho < 1e-15) ++products;
      for (int k = 0; k < 3; ++k) {
        const core::Vector3 n = core::normalize(core::Vector3{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)});
        // The least and largest slope along n, along lines and across them.
        double line_lo = kInf, line_hi = -kInf, cross_lo = kInf, cross_hi = -kInf;
        for (std::size_t a = 0; a < along; ++a) {
          for (std::size_t a2 = a + 1; a2 <= along; ++a2) {
            for (std::size_t b = 0; b <= across; ++b) {
              for (std::size_t b2 = 0; b2 <= across; ++b2) {
                const double slope = core::dot(n, point(a2, b2) - point(a, b)) * static_cast<double>(along) /
                                     static_cast<double>(a2 - a);
                (b == b2 ? line_lo : cross_lo) = std::min(b == b2 ? line_lo : cross_lo, slope);
                (b == b2 ? line_hi : cross_hi) = std::max(b == b2 ? line_hi : cross_hi, slope);
              }
            }
          }
        }
        const double lo = (1 - rho) * line_lo + rho * std::min(line_lo, cross_lo);
        const double hi = (1 - rho) * line_hi + rho * std::max(line_hi, cross_hi);
        for (int at = 0; at < 8; ++at) {
          // The corners first, then inside.
          const double s = at < 4 ? (at & 1) : uniform(0, 1), t = at < 4 ? (at >> 1) : uniform(0, 1);
          SCOPED_TRACE(::testing::Message() << "trial " << trial << " degrees " << p << ", " << q << " at (" << s
                                            << ", " << t << ") along " << (dir == 0 ? "u" : "v") << " rho " << rho);
          const core::Vector3 partial = dir == 0 ? surface_uder(patch, s, t) : surface_vder(patch, s, t);
          const double sum = dir == 0 ? surface_uder(patch_index_u, s, t).x : surface_vder(patch_index_v, s, t).x;
          EXPECT_GE(sum, floor * (1 - 1e-12));
          const double x = core::dot(n, partial);
          const double slack = 1e-10 * (1 + std::fabs(lo) + std::fabs(hi)) * (1 + sum);
          EXPECT_GE(x, lo * sum - slack);
          EXPECT_LE(x, hi * sum + slack);
        }
      }
    }
  }
  // The product weights are seen as such (rho within rounding of zero).
  EXPECT_EQ(products, 200u);
}

// A box the test rules clear of pole lines holds none at any point (a grid
// over it, its corners and edges included), and the bound is tight enough to
// clear the boxes a boundary edge spans: a box off a cone's apex, a net's
// collapsed row or where a curved net's partial turns over, but not one
// reaching them. Nets are cleared only inside their knots; a rational net's
// poles (a ball's, a cone's apex, a collapsed middle row) keep a box
// reaching them from being cleared.
TEST(SurfacePoles, NoneWithinABoxHoldsAtEveryPointOfIt) {
  const KnotVec linear{{0, 0, 1, 1}};
  const KnotVec cubic{{0, 0, 0, 0, 1, 1, 1, 1}};
  // A bilinear cone: the row at u = 1 collapses to the apex.
  const Surface cone_net = net_of(linear, linear, {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}}});
  // A cubic arch along u whose tangent turns half a turn over the range.
  const Surface arch = net_of(cubic, linear, {{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 1}},
                                              {{1, 1, 0}, {1, 1, 1}}, {{0, 1, 0}, {0, 1, 1}}});
  // The arch in three spans along u (knots inserted by hand: the same
  // polynomial pieces are not needed, only a net of several spans).
  const Surface spans = net_of(KnotVec{{0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}}, linear,
                               {{{0, 0, 0}, {0, 0, 1}}, {{0.5, 0, 0}, {0.5, 0, 1}}, {{1, 0.1, 0}, {1, 0.1, 1}},
                                {{1.2, 0.5, 0}, {1.2, 0.5, 1}}, {{1, 0.9, 0}, {1, 0.9, 1}}, {{0.5, 1, 0}, {0.5, 1, 1}}});
  const Surface weighted = net_of(linear, linear, {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}}, {{1, 2}, {1, 1}});
  std::vector<NamedSurface> all = surfaces();
  all.push_back({"cone net", cone_net});
  all.push_back({"arch", arch});
  all.push_back({"arch in spans", spans});
  all.push_back({"weighted square", weighted});
  for (NamedSurface& s : rational_nets()) all.push_back(std::move(s));
  const auto named = [&](const std::string& name) -> const Surface& {
    for (const NamedSurface& s : all) {
      if (s.name == name) return s.surface;
    }
    throw std::runtime_error(name);
  };
  struct Case {
    std::string surface;
    double u0, u1, v0, v1;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"plane", -5, 5, -5, 5, true},
      {"torus", 0, 7, 0, 7, true},
      {"cylinder", 0, 1, 0, 2 * kPi, true},
      {"cylinder", -3, 4, -1, 9, true},
      {"cone", 0, 0.9, 0, 2 * kPi, true},
      {"cone", 0.5, 1, 0, 1, false},
      {"cone skewed, exchanged", 0, 2 * kPi, 0, 0.9, true},
      {"cone skewed, exchanged", 0, 1, 0.2, 1, false},
      {"profile along the axis", 0, 1, 0, 1, false},
      {"sphere", 0.5, 1, 0, 1, false},
      {"cone net", 0, 0.5, 0, 1, true},
      {"cone net", 0.5, 1, 0, 1, false},
      {"cone net", 0, 0.5, -0.1, 1, false},
      {"arch", 0, 0.1, 0, 1, true},
      {"arch", 0.9, 1, 0.2, 0.3, true},
      {"arch", 0, 1, 0, 1, false},
      {"arch in spans", 0.35, 0.4, 0, 1, true},
      {"arch in spans", 0, 1, 0, 1, false},
      {"weighted square", 0.2, 0.3, 0.2, 0.3, true},
      {"weighted square", 0, 1, 0, 1, true},
      {"weighted square", 0, 1.1, 0, 1, false},
      {"rational cylinder", 0, 1, 0, 1, true},
      {"rational cone", 0, 1, 0, 1, false},
      {"rational cone", 0, 0.9, 0, 1, true},
      {"rational cone", 0.9, 1, 0.3, 0.4, false},
      {"rational frustum skewed, exchanged", 0, 1, 0, 1, true},
      {"ball net", 0, 1, 0, 1, false},
      {"ball net", 0, 0.2, 0, 1, false},
      {"ball net", 0.2, 0.8, 0, 1, true},
      {"ball net", 0.45, 0.55, 0.1, 0.2, true},
      {"torus net", 0, 1, 0, 1, true},
      {"arc wall", 0, 1, 0, 1, true},
      {"arc wall", 0.3, 0.6, 0.2, 0.9, true},
      {"arc wall", 0.5, 0.5, 0.5, 0.5, true},
      {"quarter disc", 0, 1, 0, 1, false},
      {"quarter disc", 0, 1, 0.1, 1, true},
      {"double cone net", 0, 1, 0, 1, false},
      {"double cone net", 0.4, 0.6, 0, 1, false},
      {"double cone net", 0.5, 0.5, 0, 1, false},
      {"double cone net", 0, 0.45, 0, 1, true},
      {"double cone net", 0.55, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    const Surface& surface = named(c.surface);
    for (const double tolerance : {1e-6, 1e-3}) {
      SCOPED_TRACE(::testing::Message() << c.surface << " over [" << c.u0 << ", " << c.u1 << "] x [" << c.v0 << ", "
                                        << c.v1 << "], tolerance " << tolerance);
      const SurfacePoleTest test(surface, tolerance);
      const bool none = test.none_within(c.u0, c.u1, c.v0, c.v1);
      EXPECT_EQ(none, c.expected);
      if (!none) continue;
      constexpr int kSteps = 8;
      for (int a = 0; a <= kSteps; ++a) {
        for (int b = 0; b <= kSteps; ++b) {
          const double u = c.u0 + (c.u1 - c.u0) * a / kSteps;
          const double v = c.v0 + (c.v1 - c.v0) * b / kSteps;
          EXPECT_EQ(test.at(u, v), PoleLines{}) << "at (" << u << ", " << v << ")";
          EXPECT_EQ(vanishing_partials(surface_uder(surface, u, v), surface_vder(surface, u, v), tolerance),
                    PoleLines{})
              << "evaluated at (" << u << ", " << v << ")";
        }
      }
    }
  }
}

}  // namespace lv::geometry::pole_lines_test

namespace lv::geometry::pole_lines_test {
namespace {

// A box the test clears of lines along one direction taken to a point holds
// no point where that partial vanishes (a grid over it, its edges
// included): a profile turned about an axis its control points keep off
// (polynomial or rational, the angle either parameter, the angle's range
// unbounded), a net whose rows do not collapse though its columns do
// (polynomial or rational). Not cleared: a profile through the axis, a box
// reaching a cone's apex or a net's collapsed row (at its end or inside it),
// a spindle torus, the lines along a profile.
TEST(SurfacePoles, NoLinesWithinABoxHoldsAlongThemAtEveryPoint) {
  const KnotVec cubic{{0, 0, 0, 0, 1, 1, 1, 1}};
  const KnotVec linear{{0, 0, 1, 1}};
  const Revolution z_axis{{0, 0, 0}, {0, 0, 1}};
  // A cubic bulging away from the axis and back, x in [1, 3].
  const Curve bulge = bspline_curve_new(cubic, std::vector<core::Point3>{{1, 0, 0}, {3, 0, 1}, {3, 0, 2}, {1, 0, 3}})
                          .value();
  // The same weighted in the middle, given in weighted coordinates.
  const Curve rational_bulge =
      bspline_curve_new(cubic, std::vector<core::Vector4>{{1, 0, 0, 1}, {6, 0, 2, 2}, {6, 0, 4, 2}, {1, 0, 3, 1}})
          .value();
  // A cubic from x = 1 across the axis to x = -1 and back.
  const Curve crossing =
      bspline_curve_new(cubic, std::vector<core::Point3>{{1, 0, 0}, {-2, 0, 1}, {-2, 0, 2}, {1, 0, 3}}).value();
  // A cubic in four spans whose fourth control point lies across the axis
  // while the curve keeps off it (the hulls of its spans' control points
  // reach the axis; those of its halved Bezier pieces do not).
  const KnotVec spans{{0, 0, 0, 0, 4.24, 10.07, 15.07, 20.07, 20.07, 20.07, 20.07}};
  const Curve dented = bspline_curve_new(spans, std::vector<core::Point3>{{5, 0, 0},
                                                                          {8.17, 0, 1.22},
                                                                          {9.71, 0, 3.51},
                                                                          {-0.37, 0, 5.66},
                                                                          {8.83, 0, 9.03},
                                                                          {7.31, 0, 11.04},
                                                                          {3, 0, 12}})
                           .value();
  // The same with that point far enough across for the curve to cross.
  const Curve dented_across = bspline_curve_new(spans, std::vector<core::Point3>{{5, 0, 0},
                                                                                 {8.17, 0, 1.22},
                                                                                 {9.71, 0, 3.51},
                                                                                 {-20, 0, 5.66},
                                                                                 {8.83, 0, 9.03},
                                                                                 {7.31, 0, 11.04},
                                                                                 {3, 0, 12}})
                                  .value();
  // Uniform cubics over [3, 4] (unclamped: their control points are not
  // their Bezier piece's), one keeping off the axis with a control point
  // across it, one crossing it (x from 7/3 to -1/3).
  const KnotVec uniform{{0, 1, 2, 3, 4, 5, 6, 7}};
  const Curve unclamped_off =
      bspline_curve_new(uniform, std::vector<core::Point3>{{3, 0, 0}, {3, 0, 1}, {-0.5, 0, 2}, {3, 0, 3}}).value();
  const Curve unclamped_across =
      bspline_curve_new(uniform, std::vector<core::Point3>{{3, 0, 0}, {3, 0, 1}, {-1, 0, 2}, {-1, 0, 3}}).value();
  // A bilinear cone: the row at u = 1 collapses to the apex (S_v vanishes
  // there), S_u nowhere.
  const Surface cone_net = net_of(linear, linear, {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}}});
  std::vector<NamedSurface> all = surfaces();
  all.push_back(
      {"unclamped off", RevolutionSurface{RevolvedCurve{unclamped_off, z_axis}, core::Matrix4::identity(), true}});
  all.push_back({"unclamped across",
                 RevolutionSurface{RevolvedCurve{unclamped_across, z_axis}, core::Matrix4::identity(), true}});
  all.push_back({"dented", RevolutionSurface{RevolvedCurve{dented, z_axis}, core::Matrix4::identity(), true}});
  all.push_back(
      {"dented across", RevolutionSurface{RevolvedCurve{dented_across, z_axis}, core::Matrix4::identity(), true}});
  all.push_back({"bulge", RevolutionSurface{RevolvedCurve{bulge, z_axis}, core::Matrix4::identity(), true}});
  all.push_back({"bulge skewed, exchanged", RevolutionSurface{RevolvedCurve{bulge, z_axis}, skewed(), false}});
  all.push_back(
      {"rational bulge", RevolutionSurface{RevolvedCurve{rational_bulge, z_axis}, core::Matrix4::identity(), true}});
  all.push_back({"crossing", RevolutionSurface{RevolvedCurve{crossing, z_axis}, core::Matrix4::identity(), true}});
  all.push_back({"cone net", cone_net});
  for (NamedSurface& s : rational_nets()) all.push_back(std::move(s));
  const auto named = [&](const std::string& name) -> const Surface& {
    for (const NamedSurface& s : all) {
      if (s.name == name) return s.surface;
    }
    throw std::runtime_error(name);
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string surface;
    bool along_u;
    double u0, u1, v0, v1;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"bulge", false, 0, 1, 0, 2 * kPi, true},
      {"bulge", false, 0.2, 0.7, -kInf, kInf, true},
      {"bulge", true, 0, 1, 0, 2 * kPi, false},
      {"bulge", false, -0.1, 1, 0, 2 * kPi, false},
      {"bulge skewed, exchanged", true, 0, 2 * kPi, 0, 1, true},
      {"bulge skewed, exchanged", false, 0, 2 * kPi, 0, 1, false},
      {"rational bulge", false, 0, 1, 0, 2 * kPi, true},
      {"crossing", false, 0, 1, 0, 2 * kPi, false},
      {"dented", false, 0, 20.07, 0, 2 * kPi, true},
      {"dented", false, 5, 12, 0, 2 * kPi, true},
      {"dented across", false, 0, 20.07, 0, 2 * kPi, false},
      {"dented across", false, 0, 4, 0, 2 * kPi, true},
      {"unclamped off", false, 3, 4, 0, 2 * kPi, true},
      {"unclamped off", false, 2, 4, 0, 2 * kPi, false},
      {"unclamped across", false, 3, 4, 0, 2 * kPi, false},
      {"cone", false, 0, 0.9, -kInf, kInf, true},
      {"cone", false, 0.5, 1, 0, 2 * kPi, false},
      {"cylinder", false, -3, 4, 0, 2 * kPi, true},
      {"torus", true, 0, 7, 0, 7, true},
      {"spindle torus", true, 0, 2 * kPi, 0, 2 * kPi, false},
      {"spindle torus", false, 0, 2 * kPi, 0, 2 * kPi, false},
      {"cone net", true, 0, 1, 0, 1, true},
      {"cone net", false, 0, 1, 0, 1, false},
      {"cone net", false, 0, 0.5, 0, 1, true},
      {"cone net", true, 0, 1, -kInf, kInf, false},
      {"rational cone", true, 0, 1, 0, 1, true},
      {"rational cone", false, 0, 1, 0, 1, false},
      {"ball net", true, 0, 1, 0, 1, true},
      {"ball net", false, 0, 1, 0, 1, false},
      {"ball net", false, 0.1, 0.9, 0, 1, true},
      {"double cone net", true, 0, 1, 0, 1, true},
      {"double cone net", false, 0, 1, 0, 1, false},
      {"double cone net", false, 0.3, 0.5, 0, 1, false},
      {"double cone net", false, 0.51, 1, 0, 1, true},
      {"quarter disc", true, 0, 1, 0, 1, false},
      {"quarter disc", false, 0, 1, 0, 1, true},
      {"arc wall", true, 0, 1, 0, 1, true},
      {"arc wall", false, 0, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    const Surface& surface = named(c.surface);
    const SurfacePoleTest test(surface, 1e-6);
    SCOPED_TRACE(::testing::Message() << c.surface << (c.along_u ? " along u" : " along v") << " over [" << c.u0
                                      << ", " << c.u1 << "] x [" << c.v0 << ", " << c.v1 << "]");
    const bool none = test.no_lines_within(c.along_u, c.u0, c.u1, c.v0, c.v1);
    EXPECT_EQ(none, c.expected);
    // Both directions over the box at once answer as each alone.
    const std::array<bool, 2> each = test.no_lines_within_each(c.u0, c.u1, c.v0, c.v1);
    EXPECT_EQ(each[0], test.no_lines_within(true, c.u0, c.u1, c.v0, c.v1));
    EXPECT_EQ(each[1], test.no_lines_within(false, c.u0, c.u1, c.v0, c.v1));
    if (!none) continue;
    constexpr int kSteps = 16;
    const double v0 = std::isfinite(c.v0) ? c.v0 : -10.0, v1 = std::isfinite(c.v1) ? c.v1 : 10.0;
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const double u = c.u0 + (c.u1 - c.u0) * a / kSteps;
        const double v = v0 + (v1 - v0) * b / kSteps;
        const PoleLines got = test.at(u, v);
        const PoleLines evaluated =
            vanishing_partials(surface_uder(surface, u, v), surface_vder(surface, u, v), 1e-6);
        EXPECT_FALSE(c.along_u ? got.along_u : got.along_v) << "at (" << u << ", " << v << ")";
        EXPECT_FALSE(c.along_u ? evaluated.along_u : evaluated.along_v) << "evaluated at (" << u << ", " << v << ")";
      }
    }
  }
}

}  // namespace
}  // namespace lv::geometry::pole_lines_test
