#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/presearch_grid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;

const KnotVec kLinear{{0, 0, 1, 1}};

BsplineSurface<Point3> bilinear(Point3 p00, Point3 p01, Point3 p10, Point3 p11) {
  return {{kLinear, kLinear}, {{p00, p01}, {p10, p11}}};
}

NurbsSurface flat_patch() {
  return {{kLinear, kLinear}, {{{0, 0, 0, 1}, {0, 3, 0, 1}}, {{2, 0, 0, 1}, {2, 3, 0, 1}}}};
}

TEST(BsplineSurface, BilinearPatch) {
  const Point3 a{0, 0, 0}, b{0, 1, 1}, c{2, 0, 0.5}, d{2.5, 1.5, 3};
  const auto s = bilinear(a, b, c, d);
  const Vector3 mid = bspline_surface_der_mn(s, 0, 0, 0.5, 0.5);
  EXPECT_EQ(mid, (core::to_vector(a) + core::to_vector(b) + core::to_vector(c) + core::to_vector(d)) / 4.0);
  EXPECT_EQ(bspline_surface_der_mn(s, 1, 0, 0, 0), c - a);
  EXPECT_EQ(bspline_surface_der_mn(s, 0, 1, 0, 0), b - a);
  for (const double u : {0.0, 0.3, 1.0}) {
    EXPECT_EQ(bspline_surface_der_mn(s, 1, 1, u, 0.7), (a - b) - (c - d));
    EXPECT_EQ(bspline_surface_der_mn(s, 2, 0, u, 0.7), Vector3{});
  }
}

TEST(BsplineSurface, DegenerateKnotDirections) {
  // All u knots equal: the v curve of the first row; other rows are ignored.
  BsplineSurface<Point3> s{{KnotVec{{1, 1, 1}}, kLinear}, {{{0, 0, 0}, {0, 2, 0}}, {{9, 9, 9}, {9, 9, 9}}}};
  EXPECT_EQ(bspline_surface_der_mn(s, 0, 0, 0.3, 0.25), (Vector3{0, 0.5, 0}));
  EXPECT_EQ(bspline_surface_der_mn(s, 0, 1, 0.3, 0.25), (Vector3{0, 2, 0}));
  EXPECT_EQ(bspline_surface_der_mn(s, 1, 0, 0.3, 0.25), Vector3{});
  EXPECT_EQ(bspline_surface_low_partials<2>(s, 0.3, 0.25),
            (std::array<Vector3, 6>{Vector3{0, 0.5, 0}, {}, Vector3{0, 2, 0}, {}, {}, {}}));
  // Both directions degenerate: P[0][0] for order (0, 0), zero otherwise.
  const NurbsSurface n{{KnotVec{{2, 2}}, KnotVec{{3, 3}}}, {{{1, 2, 3, 2}}}};
  EXPECT_EQ(bspline_surface_der_mn_homogeneous(n, 0, 0, 7, -4), (Vector4{1, 2, 3, 2}));
  EXPECT_EQ(bspline_surface_der_mn_homogeneous(n, 0, 1, 7, -4), Vector4{});
  EXPECT_EQ(bspline_surface_low_partials<1>(n, 7, -4), (std::array<Vector4, 3>{Vector4{1, 2, 3, 2}, {}, {}}));
}

TEST(BsplineSurface, RangesDerivativeArraysAndRecordChecks) {
  const BsplineSurface<Point3> s{{KnotVec{{0, 0, 0, 1, 2, 2, 2}}, kLinear},
                                 std::vector<std::vector<Point3>>(4, std::vector<Point3>(2))};
  EXPECT_EQ(bspline_surface_parameter_range(s), (std::pair{std::pair{0.0, 2.0}, std::pair{0.0, 1.0}}));

  // The array equals the separate evaluations bit for bit.
  const auto w = test::wavy_nurbs();
  const auto ders = bspline_surface_ders(w, 5, 0.37, 0.61);
  for (std::size_t i = 0; i <= 5; ++i) {
    for (std::size_t j = 0; i + j <= 5; ++j) {
      EXPECT_EQ(ders.at(i, j), bspline_surface_der_mn_homogeneous(w, i, j, 0.37, 0.61)) << i << "," << j;
    }
  }
  // Homogeneous evaluation with unit weights has weight 1 inside the range.
  EXPECT_DOUBLE_EQ(bspline_surface_der_mn_homogeneous(flat_patch(), 0, 0, 0.3, 0.8).w, 1.0);

  struct Case {
    std::pair<KnotVec, KnotVec> knots;
    std::vector<std::vector<Point3>> net;
    GeometryError error;
  };
  const std::vector<Case> cases{
      {{kLinear, kLinear}, {}, EmptyControlPoints{}},
      {{kLinear, kLinear}, {{{}, {}}, {{}}}, IrregularControlPoints{}},
      {{KnotVec{{0, 1}}, kLinear}, {{{}, {}}, {{}, {}}}, TooShortKnotVector{2, 2}},
      {{kLinear, KnotVec{{0, 1}}}, {{{}, {}}, {{}, {}}}, TooShortKnotVector{2, 2}},
      {{KnotVec{{0, 0, 1e-7, 1e-7}}, kLinear}, {{{}, {}}, {{}, {}}}, ZeroRange{}},
  };
  for (const auto& c : cases) {
    const auto r = bspline_surface_new(c.knots, c.net);
    ASSERT_FALSE(r.has_value()) << to_string(c.error);
    EXPECT_EQ(r.error(), c.error);
  }
  // A broken record is a fault, not a read out of bounds.
  BsplineSurface<Point3> broken{{kLinear, kLinear}, {}};
  EXPECT_THROW((void)bspline_surface_der_mn(broken, 0, 0, 0.5, 0.5), core::KernelFault);
  EXPECT_THROW((void)bspline_surface_parameter_range(broken), core::KernelFault);
  // Each broken record faults with its own text, the record's first problem.
  const Point3 o{0, 0, 0};
  const std::vector<Case> records{
      {{kLinear, kLinear}, {}, EmptyControlPoints{}},
      {{kLinear, kLinear}, {{}, {o, o}}, EmptyControlPoints{}},
      {{KnotVec{{0, 1}}, KnotVec{{0, 1}}}, {{o, o}, {o, o}}, TooShortKnotVector{2, 2}},
      {{kLinear, KnotVec{{0, 1, 2}}}, {{o, o, o}, {o, o, o}}, TooShortKnotVector{3, 3}},
  };
  for (const auto& c : records) {
    SCOPED_TRACE(to_string(c.error));
    const BsplineSurface<Point3> record{c.knots, c.net};
    try {
      (void)bspline_surface_der_mn(record, 0, 0, 0.5, 0.5);
      ADD_FAILURE() << "no fault";
    } catch (const core::KernelFault& f) {
      EXPECT_EQ(std::string(f.what()), to_string(c.error));
    }
  }
}

// A partial summed plainly from the basis values of each direction: row
// parts (v value times u value, times the point) added to the total in row
// order, entries past a short row left out.
Vector4 plus_scaled(const Vector4& a, double f, const Vector4& q) {
  return {a.x + f * q.x, a.y + f * q.y, a.z + f * q.z, a.w + f * q.w};
}
Vector3 plus_scaled(const Vector3& a, double f, const Point3& q) { return {a.x + f * q.x, a.y + f * q.y, a.z + f * q.z}; }
Vector4 plus(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vector3 plus(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

template <ControlPoint P>
VectorOf<P> plain_partial(const BsplineSurface<P>& s, std::size_t m, std::size_t n, double u, double v) {
  const auto [pu, pv] = bspline_surface_degrees(s);
  const auto bu = bspline_basis_functions(s.knot_vecs.first, pu, m, u);
  const auto bv = bspline_basis_functions(s.knot_vecs.second, pv, n, v);
  VectorOf<P> total{};
  if (!bu || !bv) return total;
  for (std::size_t a = 0; a < bu->values.size() && bu->start + a < s.control_points.size(); ++a) {
    const auto& row = s.control_points[bu->start + a];
    VectorOf<P> part{};
    for (std::size_t b = 0; b < bv->values.size() && bv->start + b < row.size(); ++b) {
      part = plus_scaled(part, bv->values[b] * bu->values[a], row[bv->start + b]);
    }
    total = plus(total, part);
  }
  return total;
}

// A rows x cols net of weighted points that wave in every coordinate.
std::vector<std::vector<Vector4>> wavy_points(std::size_t rows, std::size_t cols) {
  std::vector<std::vector<Vector4>> n(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      const double x = static_cast<double>(i), y = static_cast<double>(j);
      n[i].push_back({x - 0.3 * y, std::sin(x + 2 * y), std::cos(0.7 * x * y), 1.0 + 0.2 * std::sin(x - y)});
    }
  }
  return n;
}

// The clamped knots of degree p for `count` control points, evenly spaced
// over [0, 1].
KnotVec clamped_knots(std::size_t p, std::size_t count) {
  std::vector<double> k(p + 1, 0.0);
  for (std::size_t i = 1; i + p < count; ++i) k.push_back(static_cast<double>(i) / static_cast<double>(count - p));
  k.insert(k.end(), p + 1, 1.0);
  return KnotVec{k};
}

// The derivative array, the low partials and the single partials against
// plain sums, bitwise, for nets with weights and the same nets without,
// whose window the fixed-size sums cover (degrees 1 to 3 each way, a full
// cylinder's doubled knots, a repeated interior knot), nets whose window
// is long in u and at most 4 wide in v (the narrow sums, all three in one
// pass: degree 4 and a loft's 14 by 1, 2 and 3, an unclamped start whose
// window is cut short, negative zeros) and nets they leave to the general sums (a window
// 5 wide each way, an unclamped start, a ragged net whose rows end inside
// the window), at parameters inside, on knots and outside the range.
TEST(BsplineSurface, DerivativeArraysEqualSeparateEvaluationsBitwise) {
  struct Case {
    const char* name;
    NurbsSurface s;
  };
  std::vector<Case> cases{
      {"1 x 1", {{clamped_knots(1, 3), clamped_knots(1, 2)}, wavy_points(3, 2)}},
      {"quarter cylinder 2 x 1", {{KnotVec{{0, 0, 0, 1, 1, 1}}, kLinear}, wavy_points(3, 2)}},
      {"1 x 2", {{clamped_knots(1, 2), clamped_knots(2, 5)}, wavy_points(2, 5)}},
      {"2 x 3", {{clamped_knots(2, 4), clamped_knots(3, 6)}, wavy_points(4, 6)}},
      {"3 x 3", {{clamped_knots(3, 5), clamped_knots(3, 4)}, wavy_points(5, 4)}},
      {"4 x 2", {{clamped_knots(4, 6), clamped_knots(2, 3)}, wavy_points(6, 3)}},
      {"unclamped 2 x 2", {{KnotVec{{0, 1, 2, 3, 4, 5}}, clamped_knots(2, 3)}, wavy_points(3, 3)}},
      {"full cylinder 2 x 1",
       {{KnotVec{{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}}, kLinear}, wavy_points(9, 2)}},
      {"repeated knot 3 x 2", {{KnotVec{{0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}}, clamped_knots(2, 4)}, wavy_points(6, 4)}},
      {"2 x 2", {{clamped_knots(2, 5), clamped_knots(2, 4)}, wavy_points(5, 4)}},
      {"3 x 1", {{clamped_knots(3, 6), clamped_knots(1, 4)}, wavy_points(6, 4)}},
      {"long sweep 1 x 3", {{clamped_knots(1, 2), clamped_knots(3, 40)}, wavy_points(2, 40)}},
      {"loft 14 x 1", {{clamped_knots(14, 15), clamped_knots(1, 3)}, wavy_points(15, 3)}},
      {"loft 14 x 2", {{clamped_knots(14, 15), clamped_knots(2, 3)}, wavy_points(15, 3)}},
      {"loft 14 x 3 with spans", {{clamped_knots(14, 17), clamped_knots(3, 6)}, wavy_points(17, 6)}},
      {"unclamped 5 x 2", {{KnotVec{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, clamped_knots(2, 4)}, wavy_points(6, 4)}},
      {"4 x 4", {{clamped_knots(4, 6), clamped_knots(4, 5)}, wavy_points(6, 5)}},
  };
  // Every x a negative zero: each row's part of x sums to a zero whose sign
  // the total, begun at +0, must not keep.
  NurbsSurface signed_zeros{{clamped_knots(2, 4), clamped_knots(3, 4)}, wavy_points(4, 4)};
  for (auto& row : signed_zeros.control_points) {
    for (Vector4& q : row) q.x = -0.0;
  }
  cases.push_back({"negative zeros", signed_zeros});
  NurbsSurface narrow_zeros{{clamped_knots(6, 9), clamped_knots(2, 3)}, wavy_points(9, 3)};
  for (auto& row : narrow_zeros.control_points) {
    for (Vector4& q : row) q.x = -0.0;
  }
  cases.push_back({"negative zeros, narrow window", narrow_zeros});
  NurbsSurface ragged{{clamped_knots(2, 3), clamped_knots(2, 4)}, wavy_points(3, 4)};
  ragged.control_points[2].pop_back();
  cases.push_back({"ragged", ragged});
  NurbsSurface ragged_narrow{{clamped_knots(6, 7), clamped_knots(2, 4)}, wavy_points(7, 4)};
  ragged_narrow.control_points[5].pop_back();
  cases.push_back({"ragged, narrow window", ragged_narrow});
  const auto same = [](const Vector4& a, const Vector4& b) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::bit_cast<std::uint64_t>(a[c]) != std::bit_cast<std::uint64_t>(b[c])) return false;
    }
    return true;
  };
  const auto same3 = [](const Vector3& a, const Vector3& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
  };
  for (const Case& c : cases) {
    // The same net without weights: the sums of three components.
    BsplineSurface<Point3> euclidean{c.s.knot_vecs, {}};
    for (const auto& row : c.s.control_points) {
      auto& to = euclidean.control_points.emplace_back();
      for (const Vector4& q : row) to.push_back(Point3{q.x, q.y, q.z});
    }
    const auto [ur, vr] = bspline_surface_parameter_range(c.s);
    for (const double fu : {-0.25, 0.0, 0.31, 0.5, 1.0, 1.2}) {
      for (const double fv : {0.0, 0.77, 1.0, -0.1}) {
        const double u = ur.first + fu * (ur.second - ur.first);
        const double v = vr.first + fv * (vr.second - vr.first);
        const auto first = bspline_surface_low_partials<1>(c.s, u, v);
        const auto second = bspline_surface_low_partials<2>(c.s, u, v);
        const auto first3 = bspline_surface_low_partials<1>(euclidean, u, v);
        const auto second3 = bspline_surface_low_partials<2>(euclidean, u, v);
        for (std::size_t k = 0; k < kLowPartialSlots.size(); ++k) {
          const auto [i, j] = kLowPartialSlots[k];
          const Vector4 want = plain_partial(c.s, i, j, u, v);
          const Vector3 want3 = plain_partial(euclidean, i, j, u, v);
          if (k == 0) {
            EXPECT_TRUE(same3(bspline_surface_der_mn(euclidean, 0, 0, u, v), want3))
                << c.name << " u " << u << " v " << v << " point without weights";
          }
          if (k < first.size()) {
            EXPECT_TRUE(same(first[k], want)) << c.name << " u " << u << " v " << v << " first partial " << i << "," << j;
            EXPECT_TRUE(same3(first3[k], want3))
                << c.name << " u " << u << " v " << v << " first partial without weights " << i << "," << j;
          }
          EXPECT_TRUE(same(second[k], want)) << c.name << " u " << u << " v " << v << " second partial " << i << "," << j;
          EXPECT_TRUE(same3(second3[k], want3))
              << c.name << " u " << u << " v " << v << " second partial without weights " << i << "," << j;
        }
        for (std::size_t order = 0; order <= 3; ++order) {
          const auto ders = bspline_surface_ders(c.s, order, u, v);
          for (std::size_t i = 0; i <= order; ++i) {
            for (std::size_t j = 0; i + j <= order; ++j) {
              const Vector4 want = plain_partial(c.s, i, j, u, v);
              EXPECT_TRUE(same(ders.at(i, j), want))
                  << c.name << " u " << u << " v " << v << " order " << order << " slot " << i << "," << j;
              if (order == 3) {
                EXPECT_TRUE(same(bspline_surface_der_mn_homogeneous(c.s, i, j, u, v), want))
                    << c.name << " u " << u << " v " << v << " single partial " << i << "," << j;
              }
            }
          }
        }
      }
    }
  }
}

// A net's remembered rows give its points bit for bit, for rows met again
// (a grid's rows and columns, in any order), fresh parameters, knots,
// parameters beyond the range and more of them than the table has slots;
// nets of low degree and with flat directions are evaluated as they are.
// The points by grid line (each line's row formed once, lines asked for in
// any order, the same list read as u and v lines) and the points formed
// once are the same bits.
TEST(BsplineSurface, NetPointsAreTheNetsPointsBitwise) {
  // Clamped degree p with `spans` spans whose inner knots are repeated m times.
  const auto multiple = [](std::size_t p, std::size_t m, std::size_t spans) {
    std::vector<double> k(p + 1, 0.0);
    for (std::size_t i = 1; i < spans; ++i) k.insert(k.end(), m, static_cast<double>(i) / static_cast<double>(spans));
    k.insert(k.end(), p + 1, 1.0);
    return KnotVec{k};
  };
  struct Case {
    const char* name;
    NurbsSurface s;
  };
  const Case cases[] = {
      {"bezier 14 x 2", {{clamped_knots(14, 15), clamped_knots(2, 3)}, wavy_points(15, 3)}},
      {"2 x 9 with spans", {{clamped_knots(2, 5), clamped_knots(9, 13)}, wavy_points(5, 13)}},
      {"5 x 6 with spans", {{clamped_knots(5, 8), clamped_knots(6, 9)}, wavy_points(8, 9)}},
      {"unclamped 4 x 1", {{KnotVec{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, clamped_knots(1, 3)}, wavy_points(5, 3)}},
      {"2 x 3", {{clamped_knots(2, 4), clamped_knots(3, 6)}, wavy_points(4, 6)}},
      // The low degrees sum their lines' rows too (their points do not).
      {"3 x 3 with spans", {{clamped_knots(3, 7), clamped_knots(3, 5)}, wavy_points(7, 5)}},
      {"1 x 1 with spans", {{clamped_knots(1, 4), clamped_knots(1, 3)}, wavy_points(4, 3)}},
      {"unclamped 3 x 2", {{KnotVec{{0, 1, 2, 3, 4, 5, 6, 7, 8}}, clamped_knots(2, 4)}, wavy_points(5, 4)}},
      {"flat u, degree 5 v", {{KnotVec{{1, 1, 1}}, clamped_knots(5, 6)}, wavy_points(2, 6)}},
      // Spans of a high degree met again and again (their reciprocal span
      // lengths kept), with whole levels and, unclamped, with cut ones.
      {"14 x 2, inner knots of multiplicity 12", {{multiple(14, 12, 3), clamped_knots(2, 4)}, wavy_points(39, 4)}},
      {"unclamped 6 x 2", {{KnotVec{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}, clamped_knots(2, 3)},
                           wavy_points(10, 3)}},
  };
  // A grid walked as a division walks it (rows of corners, each cell's
  // middle and a point inside it), then parameters spread over and beyond
  // the range, twice over.
  std::vector<std::pair<double, double>> uvs;
  constexpr int kSide = 12;
  for (int i = 0; i <= kSide; ++i) {
    for (int j = 0; j <= kSide; ++j) uvs.emplace_back(i / double(kSide), j / double(kSide));
    for (int j = 0; i < kSide && j < kSide; ++j) {
      uvs.emplace_back((i + 0.5) / kSide, (j + 0.5) / kSide);
      uvs.emplace_back((i + 0.3 + 0.01 * j) / kSide, (j + 0.7) / kSide);
    }
  }
  for (int k = 0; k < 2 * static_cast<int>(kRememberedNetRows) + 7; ++k) {
    uvs.emplace_back(-0.2 + 1.4 * std::fmod(0.618 * k, 1.0), -0.1 + 1.2 * std::fmod(0.382 * k, 1.0));
  }
  const std::size_t first_pass = uvs.size();
  for (std::size_t k = 0; k < first_pass; ++k) uvs.push_back(uvs[first_pass - 1 - k]);
  const auto bits = [](const Point3& p) {
    return std::array{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                      std::bit_cast<std::uint64_t>(p.z)};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetPoints<Vector4> rational(c.s);
    BsplineSurface<Point3> plain{c.s.knot_vecs, {}};
    for (const auto& row : c.s.control_points) {
      auto& to = plain.control_points.emplace_back();
      for (const Vector4& q : row) to.push_back({q.x, q.y, q.z});
    }
    NetPoints<Point3> polynomial(plain);
    for (const auto& [u, v] : uvs) {
      SCOPED_TRACE(::testing::Message() << "u=" << u << " v=" << v);
      ASSERT_EQ(bits(rational.point(u, v)), bits(nurbs_surface_subs(c.s, u, v)));
      ASSERT_EQ(bits(polynomial.point(u, v)), bits(core::to_point(bspline_surface_der_mn(plain, 0, 0, u, v))));
      ASSERT_EQ(bits(rational.point_once(u, v)), bits(nurbs_surface_subs(c.s, u, v)));
      ASSERT_EQ(bits(polynomial.point_once(u, v)), bits(core::to_point(bspline_surface_der_mn(plain, 0, 0, u, v))));
    }
    // Grid lines over and beyond the range, more of them than the table has
    // slots, walked backwards along u (each line formed at its first use).
    std::vector<double> xs;
    for (std::size_t k = 0; k < kRememberedNetRows + 9; ++k) {
      xs.push_back(-0.1 + 1.2 * static_cast<double>(k) / static_cast<double>(kRememberedNetRows + 8));
    }
    NetLines us;
    NetLines vs;
    rational.start_lines(us, xs);
    rational.start_lines(vs, xs);
    NetLines plain_us;
    NetLines plain_vs;
    polynomial.start_lines(plain_us, xs);
    polynomial.start_lines(plain_vs, xs);
    for (std::size_t i = xs.size(); i-- > 0;) {
      for (std::size_t j = 0; j < xs.size(); j += 7) {
        SCOPED_TRACE(::testing::Message() << "line u=" << xs[i] << " v=" << xs[j]);
        ASSERT_EQ(bits(rational.line_point(us, i, vs, j)), bits(nurbs_surface_subs(c.s, xs[i], xs[j])));
        ASSERT_EQ(bits(polynomial.line_point(plain_us, i, plain_vs, j)),
                  bits(core::to_point(bspline_surface_der_mn(plain, 0, 0, xs[i], xs[j]))));
      }
    }
  }
}

TEST(BsplineSurface, RowAndColumnCurvesAndSwap) {
  std::vector<std::vector<Point3>> net(4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 5; ++j) net[i].push_back({double(i), double(j), double(i * j)});
  }
  const BsplineSurface<Point3> s{{KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, KnotVec{{0, 0, 0, 0.5, 0.7, 1, 1, 1}}}, net};
  const auto row = bspline_surface_row_curve(s, 0);
  EXPECT_EQ(row.knot_vec, s.knot_vecs.second);
  EXPECT_EQ(row.control_points, net[0]);
  const auto col = bspline_surface_column_curve(s, 4);
  EXPECT_EQ(col.knot_vec, s.knot_vecs.first);
  ASSERT_EQ(col.control_points.size(), 4U);
  EXPECT_EQ(col.control_points[3], net[3][4]);
  // The row curve at v is the surface at (u first knot, v).
  EXPECT_TRUE(core::near(bspline_curve_subs(row, 0.6), core::to_point(bspline_surface_der_mn(s, 0, 0, 0, 0.6))));
  EXPECT_THROW((void)bspline_surface_row_curve(s, 4), std::out_of_range);
  EXPECT_THROW((void)bspline_surface_column_curve(s, 5), std::out_of_range);

  auto t = s;
  bspline_surface_swap_axes(t);
  ASSERT_EQ(t.control_points.size(), 5U);
  EXPECT_EQ(t.control_points[4][2], net[2][4]);
  bspline_surface_swap_axes(t);
  EXPECT_EQ(t, s);
  // Rows shorter than the first contribute what they have; longer ones lose the rest.
  BsplineSurface<Point3> ragged{{}, {{{1, 0, 0}, {2, 0, 0}}, {{3, 0, 0}}, {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}}}};
  bspline_surface_swap_axes(ragged);
  EXPECT_EQ(ragged.control_points, (std::vector<std::vector<Point3>>{{{1, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                                                                     {{2, 0, 0}, {5, 0, 0}}}));
  EXPECT_EQ(points_to_homogeneous(std::vector<Point3>{{1, 2, 3}}), (std::vector<Vector4>{{1, 2, 3, 1}}));
}

TEST(NurbsSurface, NormalWithNudgedFallback) {
  const auto flat = flat_patch();
  EXPECT_EQ(nurbs_surface_normal(flat, 0.3, 0.6), (Vector3{0, 0, 1}));

  // Row 0 collapsed to one point: S_v vanishes along u = 0, the nudged
  // normals (two accepted, the -u nudge is clamped away) give the answer.
  NurbsSurface fan{{kLinear, kLinear}, {{{0, 0, 0, 1}, {0, 0, 0, 1}}, {{1, -1, 0.5, 1}, {1, 1, 0.5, 1}}}};
  const Vector3 n = nurbs_surface_normal(fan, 0, 0.5);
  EXPECT_NEAR(core::magnitude(n), 1.0, 1e-15);
  EXPECT_GT(core::dot(n, core::normalize(Vector3{-0.5, 0, 1})), 0.999999);
  EXPECT_NE(n, (Vector3{0, 0, 1}));

  // Every nudge degenerate: the fallback axis.
  NurbsSurface point{{kLinear, kLinear}, {{{1, 1, 1, 1}, {1, 1, 1, 1}}, {{1, 1, 1, 1}, {1, 1, 1, 1}}}};
  EXPECT_EQ(nurbs_surface_normal(point, 0.5, 0.5), (Vector3{0, 0, 1}));
  // Exactly opposite nudged normals cancel: the fallback axis, not NaN.
  NurbsSurface folded{{kLinear, KnotVec{{0, 0, 0, 1, 1, 1}}},
                      {{{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}, {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}}}};
  const Vector3 f = nurbs_surface_normal(folded, 0.0, 0.5);
  EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
}

// A rational quarter cylinder of radius 3 and height 5 scaled by k: its
// normal is the radial direction at every size. A net a ten-thousandth the
// usual size has |Su x Sv| about 1e-7 and below, under the floor 1e-6 of a
// net of size 1, and every normal of it came out (0, 0, 1). A net collapsed
// to a row or a point keeps its nudged and fallback answers when small.
TEST(NurbsSurface, NormalOfASmallNetIsItsOwn) {
  const double c = std::sqrt(0.5);
  const KnotVec quadratic{{0, 0, 0, 1, 1, 1}};
  for (const double k : {1.0, 1e-2, 1e-4, std::ldexp(1.0, -13), 1e-6}) {
    SCOPED_TRACE(k);
    const double r = 3 * k;
    const double h = 5 * k;
    const NurbsSurface quarter{{quadratic, kLinear},
                               {{{r, 0, 0, 1}, {r, 0, h, 1}},
                                {{r * c, r * c, 0, c}, {r * c, r * c, h * c, c}},
                                {{0, r, 0, 1}, {0, r, h, 1}}}};
    for (const double u : {0.0, 0.25, 0.5, 0.9}) {
      for (const double v : {0.0, 0.5, 1.0}) {
        const Vector3 n = nurbs_surface_normal(quarter, u, v);
        // The surface point's own direction from the axis.
        const auto d = bspline_surface_der_mn_homogeneous(quarter, 0, 0, u, v);
        const Vector3 radial = core::normalize(Vector3{d.x / d.w, d.y / d.w, 0});
        EXPECT_NEAR(core::magnitude(n - radial), 0.0, 1e-12) << u << " " << v;
      }
    }
    NurbsSurface fan{{kLinear, kLinear},
                     {{{0, 0, 0, 1}, {0, 0, 0, 1}}, {{1 * k, -1 * k, 0.5 * k, 1}, {1 * k, 1 * k, 0.5 * k, 1}}}};
    EXPECT_GT(core::dot(nurbs_surface_normal(fan, 0, 0.5), core::normalize(Vector3{-0.5, 0, 1})), 0.999999);
    NurbsSurface point{{kLinear, kLinear}, {{{k, k, k, 1}, {k, k, k, 1}}, {{k, k, k, 1}, {k, k, k, 1}}}};
    EXPECT_EQ(nurbs_surface_normal(point, 0.5, 0.5), (Vector3{0, 0, 1}));
  }
}

TEST(NurbsSurface, PresearchPicksTheFirstNearestGridSample) {
  const auto flat = flat_patch();
  const std::pair box{std::pair{0.0, 1.0}, std::pair{0.0, 1.0}};
  // (0.5, 0.5) is a grid sample: exact.
  EXPECT_EQ(nurbs_surface_presearch(flat, {1, 1.5, 0}, box), (std::pair{0.5, 0.5}));
  EXPECT_EQ(nurbs_surface_presearch(flat, {2, 3, 7}, box), (std::pair{1.0, 1.0}));
  // Equidistant from (0.02, 0) and (0.02, 0.02)... the smaller v index wins.
  const auto uv = nurbs_surface_presearch(flat, {0.04, 0.03, 0}, box);
  EXPECT_EQ(uv, (std::pair{0.02, 0.0}));
  // A degenerate direction takes the full evaluation path, same answer.
  NurbsSurface line{{KnotVec{{0, 0}}, kLinear}, {{{0, 0, 0, 1}, {0, 3, 0, 1}}}};
  EXPECT_EQ(nurbs_surface_presearch(line, {0, 1.5, 0}, box), (std::pair{0.0, 0.5}));
  // No finite distance: (0, 0).
  NurbsSurface zero{{kLinear, kLinear}, {{{0, 0, 0, 0}, {0, 0, 0, 0}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}}};
  EXPECT_EQ(nurbs_surface_presearch(zero, {0, 0, 0}, {{0.2, 1}, {0.3, 1}}), (std::pair{0.0, 0.0}));
}

TEST(NurbsSurface, PresearchGridAnswersAsTheDirectSearch) {
  // Surfaces with many equal distances (a flat patch, points on its grid),
  // rational and curved ones, a degenerate direction, and one whose points
  // are all infinite; query points near, far, on samples and not finite.
  const std::pair box{std::pair{0.0, 1.0}, std::pair{0.0, 1.0}};
  NurbsSurface line{{KnotVec{{0, 0}}, kLinear}, {{{0, 0, 0, 1}, {0, 3, 0, 1}}}};
  NurbsSurface zero{{kLinear, kLinear}, {{{0, 0, 0, 0}, {0, 0, 0, 0}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}}};
  const std::vector<std::pair<NurbsSurface, std::pair<std::pair<double, double>, std::pair<double, double>>>> surfaces{
      {flat_patch(), box},
      {test::wavy_nurbs(), bspline_surface_parameter_range(test::wavy_nurbs())},
      {test::wavy_nurbs(), {{0.2, 0.7}, {0.9, 0.1}}},
      {line, box},
      {zero, {{0.2, 1}, {0.3, 1}}},
  };
  std::uint64_t state = 0x9e3779b97f4a7c15ull;  // fixed seed
  const auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    const auto& [surface, range] = surfaces[k];
    const NurbsPresearchGrid grid = nurbs_surface_presearch_grid(surface, range);
    std::vector<Point3> queries{{0.04, 0.03, 0}, {1, 1.5, 0}, {0, 0, 0}, {1e300, -1e300, 0},
                                {std::nan(""), 0, 0}, {INFINITY, 0, 0}};
    for (int i = 0; i < 400; ++i) {
      queries.push_back({6 * next() - 3, 6 * next() - 3, 4 * next() - 2});
      // Points on the samples themselves, where ties are common.
      queries.push_back(grid.points[static_cast<std::size_t>(next() * 2600.0)]);
    }
    for (const Point3& q : queries) {
      SCOPED_TRACE(testing::Message() << "surface " << k << " query " << q.x << ", " << q.y << ", " << q.z);
      const auto direct = nurbs_surface_presearch(surface, q, range);
      const auto cached = nurbs_surface_presearch(grid, q);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.first), std::bit_cast<std::uint64_t>(cached.first));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.second), std::bit_cast<std::uint64_t>(cached.second));
    }
  }
  EXPECT_THROW((void)nurbs_surface_presearch(NurbsPresearchGrid{}, {0, 0, 0}), core::KernelFault);
}

TEST(NurbsSurface, ClosedFormParametersOfFlatSurfaces) {
  const auto flat = flat_patch();
  const SurfacePlaneContext plane{{0, 0, 0}, {0, 3, 0}, {2, 0, 0}, 9, 4, 0, 36, {0, 1}, {0, 1}};
  EXPECT_EQ(nurbs_surface_plane_parameters({1, 1.5, 0}, plane, flat), (std::pair{0.5, 0.5}));
  EXPECT_FALSE(nurbs_surface_plane_parameters({1, 1.5, 0.1}, plane, flat).has_value());
  const BsplineSurface<Point3> b = bilinear({0, 0, 0}, {0, 3, 0}, {2, 0, 0}, {2, 3, 0});
  EXPECT_EQ(bspline_surface_plane_parameters({1, 1.5, 0}, plane, b), (std::pair{0.5, 0.5}));

  // The line u -> (2u, 0, 0) at v = 0.
  SurfaceLineContext line{{0, 0, 0}, {2, 0, 0}, 4, {0, 1}, 0, true, false};
  EXPECT_EQ(nurbs_surface_line_parameters({1.5, 0, 0}, line, flat), (std::pair{0.75, 0.0}));
  EXPECT_FALSE(nurbs_surface_line_parameters({1.5, 0.1, 0}, line, flat).has_value());
  line.along_v = true;
  EXPECT_FALSE(nurbs_surface_line_parameters({1.5, 0, 0}, line, flat).has_value());
  line.along_u = line.along_v = false;
  EXPECT_FALSE(nurbs_surface_line_parameters({1.5, 0, 0}, line, flat).has_value());
  // A zero direction gives non-finite candidates, never a result.
  SurfaceLineContext zero{{0, 0, 0}, {0, 0, 0}, 0, {0, 1}, 0, true, false};
  EXPECT_FALSE(nurbs_surface_line_parameters({0, 0, 0}, zero, flat).has_value());
}

}  // namespace
}  // namespace lv::geometry
