#include "kernel/geometry/geometry_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <xxhash.h>

#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Matrix4;
using core::Point3;

TEST(GeometryHash, StreamingEqualsOneShotAndPlaneUsesDifferences) {
  // A plane's sequence: index 0, o, p - o, q - o.
  const Plane p{{1, 2, 3}, {4, 6, 3}, {1, 2, 9}};
  const double values[] = {1, 2, 3, 3, 4, 0, 0, 0, 6};
  std::vector<unsigned char> bytes{0};
  for (const double v : values) {
    unsigned char b[8];
    std::memcpy(b, &v, 8);
    bytes.insert(bytes.end(), b, b + 8);
  }
  EXPECT_EQ(surface_content_digest(p), XXH3_64bits_withSeed(bytes.data(), bytes.size(), 0));
  ContentHasher h;
  for (const unsigned char b : bytes) h.write(&b, 1);
  EXPECT_EQ(h.digest(), XXH3_64bits_withSeed(bytes.data(), bytes.size(), 0));

  // A long sequence in pieces of every size (empty, small, about and beyond
  // the hasher's buffer), narrow and wide, and asked for its digest midway.
  std::vector<unsigned char> long_bytes(5000);
  for (std::size_t i = 0; i < long_bytes.size(); ++i) long_bytes[i] = static_cast<unsigned char>(i * 131 + i / 7);
  const std::size_t pieces[] = {0, 1, 7, 8, 100, 511, 512, 513, 3, 1000, 2};
  ContentHasher narrow;
  ContentHasher wide(true);
  std::size_t at = 0;
  for (std::size_t k = 0; at < long_bytes.size(); ++k) {
    const std::size_t n = std::min(pieces[k % std::size(pieces)], long_bytes.size() - at);
    narrow.write(long_bytes.data() + at, n);
    wide.write(long_bytes.data() + at, n);
    at += n;
    if (k == 5) { EXPECT_EQ(narrow.digest(), XXH3_64bits_withSeed(long_bytes.data(), at, 0)); }
  }
  EXPECT_EQ(narrow.digest(), XXH3_64bits_withSeed(long_bytes.data(), long_bytes.size(), 0));
  const XXH128_hash_t whole = XXH3_128bits_withSeed(long_bytes.data(), long_bytes.size(), 0);
  EXPECT_EQ(wide.wide_digest(), (WideDigest{whole.low64, whole.high64}));
}

// A value's sequence spelled out number by number.
struct Spelled {
  std::vector<unsigned char> bytes;
  void index(std::uint8_t i) { bytes.push_back(i); }
  void word(std::uint64_t v) {
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<unsigned char>(v >> (8 * k)));
  }
  void number(double d) { word(std::bit_cast<std::uint64_t>(d)); }
  void knots(const KnotVec& k) {
    word(k.size());
    for (const double d : k.knots) number(d);
  }
};

TEST(GeometryHash, SplineSequencesAreTheirNumbersInOrder) {
  // A net: its kind, both knot lists, the row count, then each row's length
  // and its points' coordinates in order (x, y, z and the weight); a curve:
  // its kind, its knots, its point count and points. The sign of a zero
  // is part of the sequence.
  NurbsSurface net = test::wavy_nurbs();
  net.control_points[1][2].y = -0.0;
  Spelled s;
  s.index(static_cast<std::uint8_t>(Surface{net}.index()));
  s.knots(net.knot_vecs.first);
  s.knots(net.knot_vecs.second);
  s.word(net.control_points.size());
  for (const auto& row : net.control_points) {
    s.word(row.size());
    for (const auto& p : row) {
      for (const double d : {p.x, p.y, p.z, p.w}) s.number(d);
    }
  }
  EXPECT_EQ(surface_content_digest(net), XXH3_64bits_withSeed(s.bytes.data(), s.bytes.size(), 0));
  const XXH128_hash_t wide = XXH3_128bits_withSeed(s.bytes.data(), s.bytes.size(), 0);
  EXPECT_EQ(surface_wide_digest(net), (WideDigest{wide.low64, wide.high64}));

  const BsplineCurve<Point3> b{KnotVec{{0, 0, 0.5, 1, 1}}, {{1, 2, 3}, {-0.0, 5, 6}, {7, 8, 9e300}}};
  Spelled c;
  c.index(static_cast<std::uint8_t>(Curve{b}.index()));
  c.knots(b.knot_vec);
  c.word(b.control_points.size());
  for (const auto& p : b.control_points) {
    for (const double d : {p.x, p.y, p.z}) c.number(d);
  }
  EXPECT_EQ(curve_content_digest(b), XXH3_64bits_withSeed(c.bytes.data(), c.bytes.size(), 0));

  // A polyline in a parameter plane: its kind, its point count, its points.
  const Polyline2D poly{{{0.25, -1}, {3, 4}, {-0.0, 1e-300}}};
  Spelled q;
  q.index(static_cast<std::uint8_t>(Curve2D{poly}.index()));
  q.word(poly.points.size());
  for (const auto& p : poly.points) {
    q.number(p.x);
    q.number(p.y);
  }
  EXPECT_EQ(curve2d_content_digest(poly), XXH3_64bits_withSeed(q.bytes.data(), q.bytes.size(), 0));
}

TEST(GeometryHash, WholeSequenceDigestIsTheWideHashersDigest) {
  std::vector<unsigned char> bytes(1500);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + i / 5);
  // Empty, short keys, the one-shot hash's size classes and beyond the
  // hasher's buffer.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{32}, std::size_t{128},
                              std::size_t{129}, std::size_t{240}, std::size_t{241}, std::size_t{512},
                              std::size_t{513}, std::size_t{1500}}) {
    SCOPED_TRACE(n);
    ContentHasher h(true);
    h.write(bytes.data(), n);
    EXPECT_EQ(wide_digest_of(bytes.data(), n), h.wide_digest());
    // Asked midway, the hasher goes on with the sequence (past its buffer
    // from any of these sizes), narrow as well.
    ContentHasher narrow;
    narrow.write(bytes.data(), n);
    EXPECT_EQ(narrow.digest(), XXH3_64bits_withSeed(bytes.data(), n, 0));
    for (std::size_t at = n; at < bytes.size(); at += 100) {
      const std::size_t piece = std::min<std::size_t>(100, bytes.size() - at);
      h.write(bytes.data() + at, piece);
      narrow.write(bytes.data() + at, piece);
    }
    EXPECT_EQ(h.wide_digest(), wide_digest_of(bytes.data(), bytes.size()));
    EXPECT_EQ(narrow.digest(), XXH3_64bits_withSeed(bytes.data(), bytes.size(), 0));
  }
}

TEST(GeometryHash, DigestWritesItsLowThenHighWord) {
  // Memo keys hash digests this way: a change of order or width would give
  // every key new bits.
  const WideDigest d{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  unsigned char bytes[17] = {7};
  std::memcpy(bytes + 1, &d.low, 8);
  std::memcpy(bytes + 9, &d.high, 8);
  ContentHasher h(true);
  h.write(bytes, 1);
  h.write(d);
  const XXH128_hash_t whole = XXH3_128bits_withSeed(bytes, sizeof bytes, 0);
  EXPECT_EQ(h.wide_digest(), (WideDigest{whole.low64, whole.high64}));
}

TEST(GeometryHash, EqualGeometryEqualDigestsAndEveryChangeShows) {
  using Edit = std::function<void(Surface&)>;
  const auto nurbs = [](const Edit& e) {
    Surface s = test::wavy_nurbs();
    e(s);
    return surface_content_digest(s);
  };
  const auto base = nurbs([](Surface&) {});
  EXPECT_EQ(base, surface_content_digest(Surface{test::wavy_nurbs()}));
  const std::vector<Edit> edits{
      [](Surface& s) { std::get<NurbsSurface>(s).control_points[2][3].x += 1e-12; },
      [](Surface& s) { std::get<NurbsSurface>(s).control_points[0][0].w = 1.5; },
      [](Surface& s) { std::get<NurbsSurface>(s).knot_vecs.second.knots[4] = 0.41; },
      [](Surface& s) { std::swap(std::get<NurbsSurface>(s).knot_vecs.first, std::get<NurbsSurface>(s).knot_vecs.second); },
      [](Surface& s) { std::get<NurbsSurface>(s).control_points[0][0].z = -std::get<NurbsSurface>(s).control_points[0][0].z; },
  };
  for (std::size_t k = 0; k < edits.size(); ++k) EXPECT_NE(nurbs(edits[k]), base) << k;

  // Processors: flag, matrix, entity; the sign of zero counts.
  const Surface sphere = SphericalSurface{Sphere{{0, 0, 0}, 2}};
  EXPECT_NE(surface_content_digest(sphere), surface_content_digest(surface_inverted(sphere)));
  EXPECT_NE(surface_content_digest(sphere), surface_content_digest(surface_transformed(sphere, Matrix4::from_scale(2))));
  EXPECT_NE(surface_content_digest(sphere), surface_content_digest(SphericalSurface{Sphere{{0, 0, -0.0}, 2}}));
  EXPECT_NE(surface_content_digest(sphere), surface_content_digest(SphericalSurface{Sphere{{0, 0, 0}, 2.0000001}}));

  // T-splines: a copy has the digest of its source, a moved point changes it.
  const Surface t = test::tspline_grid(4, 0.25);
  const Surface t_copy = t;
  EXPECT_EQ(surface_content_digest(t_copy), surface_content_digest(t));
  EXPECT_NE(surface_content_digest(surface_transformed(t, Matrix4::from_translation({0, 0, 1e-9}))),
            surface_content_digest(t));

  // Curves: B-spline and NURBS with the same numbers differ; nested values count.
  const Curve b = BsplineCurve<Point3>{KnotVec{{0, 0, 1, 1}}, {{0, 0, 0}, {1, 0, 0}}};
  const Curve n = NurbsCurve{KnotVec{{0, 0, 1, 1}}, {{0, 0, 0, 1}, {1, 0, 0, 1}}};
  EXPECT_NE(curve_content_digest(b), curve_content_digest(n));
  EXPECT_EQ(curve_content_digest(b), curve_content_digest(Curve{b}));
  const Curve rev = ParameterCurve{Line2D{{0, 0}, {1, 1}}, Box<Surface>(test::revolution_of(b))};
  const Curve rev2 = ParameterCurve{Line2D{{0, 0}, {1, 1}}, Box<Surface>(test::revolution_of(n))};
  EXPECT_NE(curve_content_digest(rev), curve_content_digest(rev2));
  IntersectionCurve ic{Box<Surface>(sphere), Box<Surface>(test::plane_surface()), b, std::nullopt, std::nullopt};
  const auto without = curve_content_digest(ic);
  ic.boundary0 = ParameterCurve{Line2D{{0, 0}, {1, 1}}, Box<Surface>(sphere)};
  EXPECT_NE(curve_content_digest(ic), without);
}

TEST(GeometryHash, LengthItemsSeparateLists) {
  // [0, 1] then [2] against [0] then [1, 2]: same doubles, different lengths.
  const Surface a = BsplineSurface<Point3>{{KnotVec{{0, 1}}, KnotVec{{2}}}, {}};
  const Surface b = BsplineSurface<Point3>{{KnotVec{{0}}, KnotVec{{1, 2}}}, {}};
  EXPECT_NE(surface_content_digest(a), surface_content_digest(b));
  const Curve2D p = Polyline2D{{{0, 0}, {1, 1}}};
  const Curve2D bs = BsplineCurve<core::Point2>{KnotVec{}, {{0, 0}, {1, 1}}};
  EXPECT_NE(curve2d_content_digest(p), curve2d_content_digest(bs));
  const Curve2D e = Conic2D{{UnitConic::Ellipse, {0, 1}}, core::Matrix3::identity(), true};
  const Curve2D hy = Conic2D{{UnitConic::Hyperbola, {0, 1}}, core::Matrix3::identity(), true};
  EXPECT_NE(curve2d_content_digest(e), curve2d_content_digest(hy));
}

}  // namespace
}  // namespace lv::geometry
