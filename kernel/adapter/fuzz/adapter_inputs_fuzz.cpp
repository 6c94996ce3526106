// Arbitrary numbers for the adapter's input-facing helpers: the box sweep
// (NaN and infinite corners), point-in-solid votes over arbitrary triangles
// and ray counts, curve interpolation over arbitrary parameters (unsorted,
// repeated, non-finite), surface interpolation over arbitrary flagged lists
// and grids, and closed-edge splitting of a small index-form shell. Kernel
// faults are allowed outcomes; crashes and undefined behaviour are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/adapter/box_sweep.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/sample_interpolation.hpp"
#include "kernel/healing/split_closed_edges.hpp"

namespace {

using lv::core::Point3;

// The base has to be filled by nested braces where a reader is made, because this type declares no
// constructor.
struct Reader : lv::geometry::fuzz::FuzzBytes {
  double number() {
    const std::uint8_t tag = byte();
    // Tags below 220 give one of 17 quarter steps from -1 to 3, so equal and aligned coordinates
    // turn up often; tag 21 leaves 4 and gives 0. The other 36 tags take a raw double.
    if (tag < 220) return static_cast<double>(tag % 17) * 0.25 - 1.0;
    return raw_double();
  }
  // Braces evaluate left to right, so the bytes are consumed as x, y, z and an input replays
  // identically.
  Point3 point() { return {number(), number(), number()}; }
};

void boxes(Reader& in) {
  std::vector<lv::api::BoundingBox> list(in.byte() % 24);
  // The two corners are drawn independently, so a box may be inverted on any axis.
  for (auto& b : list) b = {in.point(), in.point()};
  const auto pairs = lv::adapter::overlapping_box_pairs(list, in.number());
  for (const auto& [a, b] : pairs) {
    // A pair must name two different boxes, lower index first; with b in range, a is too.
    if (!(a < b && b < list.size())) std::abort();
  }
}

void votes(Reader& in) {
  std::vector<lv::adapter::BoundaryTriangle> triangles(in.byte() % 16);
  for (auto& t : triangles) t = {in.point(), in.point(), in.point()};
  (void)lv::adapter::point_in_solid_votes(triangles, in.point(), in.byte() % 12);
}

void curve(Reader& in) {
  const std::size_t n = in.byte() % 12;
  std::vector<double> params;
  std::vector<Point3> points;
  // Both lists grow together, so their lengths match; zero entries is a possible case.
  for (std::size_t i = 0; i < n; ++i) {
    params.push_back(in.number());
    points.push_back(in.point());
  }
  lv::geometry::fuzz::guarded([&] { (void)lv::geometry::interpolate_curve(params, points); });
}

void surface(Reader& in) {
  std::vector<lv::geometry::FlaggedParameter> us(in.byte() % 10), vs(in.byte() % 10);
  for (auto& u : us) u = {in.number(), (in.byte() & 7) == 0};
  for (auto& v : vs) v = {in.number(), (in.byte() & 7) == 0};
  // Row count and row lengths are drawn apart from the parameter counts, so ragged grids and
  // mismatched sizes reach the interpolation.
  std::vector<std::vector<Point3>> grid(in.byte() % 10);
  for (auto& row : grid) {
    row.resize(in.byte() % 10);
    for (auto& p : row) p = in.point();
  }
  lv::geometry::fuzz::guarded([&] { (void)lv::geometry::interpolate_surface(us, vs, grid); });
}

void healing(Reader& in) {
  lv::topology::CompressedShell shell;
  // At least one vertex, or the remainders that pick edge ends would divide by zero.
  const std::size_t vertices = 1 + in.byte() % 4;
  for (std::size_t i = 0; i < vertices; ++i) shell.vertices.push_back(in.point());
  const std::size_t edges = in.byte() % 5;
  for (std::size_t e = 0; e < edges; ++e) {
    // Both ends may be the same vertex, which makes a closed edge; with a single vertex every edge
    // is closed.
    const std::uint64_t a = in.byte() % vertices, b = in.byte() % vertices;
    shell.edges.push_back({{a, b}, lv::geometry::Line{in.point(), in.point()}});
  }
  lv::topology::CompressedFace face{{}, true, lv::geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  std::vector<lv::topology::CompressedEdgeIndex> loop;
  // Without edges no uses are drawn, since the remainder by the edge count below would divide by
  // zero. The face then still gets one boundary, an empty loop.
  const std::size_t uses = edges == 0 ? 0 : in.byte() % 6;
  for (std::size_t u = 0; u < uses; ++u) loop.push_back({in.byte() % edges, (in.byte() & 1) == 0});
  face.boundaries.push_back(loop);
  shell.faces.push_back(face);
  lv::geometry::fuzz::guarded([&] { lv::healing::split_closed_edges(shell); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  // The first byte picks the target and the bytes after it become that target's arguments.
  switch (in.byte() % 5) {
    case 0: boxes(in); break;
    case 1: votes(in); break;
    case 2: curve(in); break;
    case 3: surface(in); break;
    default: healing(in); break;
  }
  return 0;
}
