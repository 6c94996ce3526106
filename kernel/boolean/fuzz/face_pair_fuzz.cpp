// The face-pair stages on arbitrary input: two meshes (degenerate
// triangles, repeated and far positions, NaN and infinite coordinates,
// corner indices past the positions, quads and polygons) crossed by the
// sweep and by the line of two planes, and arbitrary segment lists
// (repeated, reversed, degenerate, NaN, huge) chained into polylines and
// despiked. Kernel faults (a corner past the positions, a coordinate without
// a weld cell) are allowed outcomes; crashes, undefined behaviour, hangs and
// runaway growth are not.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/boolean/plane_pieces.hpp"
#include "kernel/boolean/polyline_construction.hpp"
#include "kernel/boolean/refine_polylines.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"

namespace {

using namespace lv;
using namespace lv::boolean;
using core::Point3;
using geometry::fuzz::guarded;

constexpr std::size_t kMaxPositions = 24;
constexpr std::size_t kMaxFaces = 24;
constexpr std::size_t kMaxSegments = 64;

struct Reader : geometry::fuzz::FuzzBytes {
  // Mostly a few values on a coarse grid (so that points repeat, triangles
  // degenerate and segments chain), sometimes any double.
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 240) return static_cast<double>(tag % 9) * 0.5 - 2.0;
    return raw_double();
  }
  Point3 point() {
    const double x = number();
    const double y = number();
    const double z = number();
    return {x, y, z};
  }
  mesh::StandardVertex corner(std::size_t positions) {
    const std::uint8_t b = byte();
    // Now and then past the positions.
    const std::size_t bound = positions + (b >= 250 ? 3 : 0);
    return {static_cast<std::uint32_t>(bound == 0 ? b : b % bound), {}, {}};
  }
  mesh::IndexedMesh mesh() {
    mesh::IndexedMesh m;
    const std::size_t n = byte() % (kMaxPositions + 1);
    for (std::size_t i = 0; i < n; ++i) m.positions.push_back(point());
    const std::size_t faces = byte() % (kMaxFaces + 1);
    for (std::size_t f = 0; f < faces; ++f) {
      const std::uint8_t kind = byte() % 8;
      if (kind < 6) {
        m.triangles.push_back({corner(n), corner(n), corner(n)});
      } else if (kind == 6) {
        m.quads.push_back({corner(n), corner(n), corner(n), corner(n)});
      } else {
        mesh::MeshPolygon p;
        const std::size_t k = 3 + byte() % 4;
        for (std::size_t i = 0; i < k; ++i) p.push_back(corner(n));
        m.polygons.push_back(std::move(p));
      }
    }
    return m;
  }
  geometry::Plane plane() {
    const Point3 o = point();
    return {o, point(), point()};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  switch (in.byte() % 3) {
    case 0: {
      const mesh::IndexedMesh a = in.mesh();
      const mesh::IndexedMesh b = in.mesh();
      guarded([&] {
        const auto segments = interference_segments(a, b);
        // Every pair of triangles gives at most one segment.
        if (segments.size() > kMaxFaces * 4 * kMaxFaces * 4) __builtin_trap();
        (void)construct_polylines(segments);
      });
      break;
    }
    case 1: {
      const mesh::IndexedMesh a = in.mesh();
      const mesh::IndexedMesh b = in.mesh();
      const geometry::Plane pa = in.plane();
      const geometry::Plane pb = in.plane();
      guarded([&] { (void)plane_plane_pieces(pa, pa, a, pb, pb, b); });
      break;
    }
    default: {
      std::vector<Segment> segments;
      const std::size_t n = in.byte() % (kMaxSegments + 1);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t how = in.byte();
        // Repeat or reverse an earlier segment now and then.
        if (!segments.empty() && how >= 224) {
          const Segment s = segments[in.byte() % segments.size()];
          segments.push_back(how & 1 ? s : Segment{s.second, s.first});
          continue;
        }
        const Point3 p = in.point();
        segments.emplace_back(p, in.point());
      }
      guarded([&] {
        auto polylines = construct_polylines(segments);
        std::size_t points = 0;
        for (auto& p : polylines) {
          points += p.size();
          despike(p);
        }
        // Each segment adds at most one point to one polyline and each
        // polyline starts with one more.
        if (points > 2 * segments.size()) __builtin_trap();
      });
      break;
    }
  }
  return 0;
}
