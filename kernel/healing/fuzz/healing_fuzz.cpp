// Decodes the fuzz input into a small shell in index form (vertices on a
// grid; lines, arcs and closed circles between any vertex indices; planes,
// cylinders, spheres, tori and a B-spline patch; any loops; a scale) and
// runs the healing pipeline on it, or one of its passes (the first byte
// chooses). Under the operation guard every outcome must be a shell or a
// KernelError: never a crash, a hang or memory that keeps growing.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/healing/coincident_faces.hpp"
#include "kernel/healing/pass_through.hpp"
#include "kernel/healing/pinched_loops.hpp"
#include "kernel/healing/shell_uses.hpp"
#include "kernel/healing/split_closed_edges.hpp"
#include "kernel/healing/split_closed_faces.hpp"

namespace {

using lv::core::Point3;
using lv::geometry::fuzz::FuzzBytes;
using lv::topology::CompressedEdge;
using lv::topology::CompressedEdgeIndex;
using lv::topology::CompressedFace;
using lv::topology::CompressedShell;
namespace geometry = lv::geometry;
namespace healing = lv::healing;

constexpr std::size_t kMaxVertices = 12;
constexpr std::size_t kMaxEdges = 16;
constexpr std::size_t kMaxFaces = 8;
constexpr std::size_t kMaxLoops = 3;
constexpr std::size_t kMaxUses = 6;
constexpr double kPi = std::numbers::pi;

// A vertex index: mostly inside the list, sometimes one or two beyond.
std::uint64_t index(FuzzBytes& in, std::size_t count) { return in.byte() % (count + 2); }

Point3 point_of(const CompressedShell& s, std::uint64_t i) { return i < s.vertices.size() ? s.vertices[i] : Point3{}; }

// The arc or circle of radius r about c in the plane z = c.z from angle a0
// to a1.
geometry::Curve arc(Point3 c, double r, double a0, double a1) {
  geometry::NurbsCurve unit = std::abs(a1 - a0) >= 2 * kPi ? geometry::nurbs_unit_circle()
                                                            : geometry::nurbs_circle_arc(a0, a1);
  const lv::core::Matrix4 m = lv::core::Matrix4::from_translation({c.x, c.y, c.z}) *
                              lv::core::Matrix4::from_nonuniform_scale(r, r, 1.0);
  return geometry::curve_transformed(geometry::Curve{unit}, m);
}

geometry::Surface surface(FuzzBytes& in, double unit) {
  const Point3 c{(in.byte() % 4) * unit, (in.byte() % 4) * unit, (in.byte() % 4) * unit};
  const double r = (1 + in.byte() % 4) * unit;
  const bool flag = (in.byte() & 1) != 0;
  switch (in.byte() % 5) {
    case 0: return geometry::Plane{c, {c.x + unit, c.y, c.z}, {c.x, c.y + unit, c.z}};
    case 1:
      return geometry::RevolutionSurface{
          geometry::RevolvedCurve{geometry::Line{{c.x + r, c.y, c.z}, {c.x + r, c.y, c.z + 2 * r}},
                                  geometry::Revolution{c, {0, 0, 1}}},
          lv::core::Matrix4::identity(), flag};
    case 2: return geometry::SphericalSurface{geometry::Sphere{c, r}, lv::core::Matrix4::identity(), flag};
    case 3:
      return geometry::ToroidalSurface{geometry::Torus{c, 2 * r, r}, lv::core::Matrix4::identity(), flag};
    default: {
      const geometry::KnotVec k = geometry::bezier_knot_vector(2);
      std::vector<std::vector<Point3>> net(3, std::vector<Point3>(3));
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) net[i][j] = {c.x + i * r, c.y + j * r, c.z + (in.byte() % 3) * unit};
      }
      return geometry::BsplineSurface<Point3>{{k, k}, net};
    }
  }
}

CompressedShell decode(FuzzBytes& in, double& scale) {
  constexpr std::array<double, 8> kScales = {1.0, 0.001, 10.0, 1000.0, 0.0, -1.0,
                                             std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity()};
  const std::uint8_t head = in.byte();
  scale = kScales[head % 8];
  const double unit = (head / 8) % 4 == 3 ? 0.001 : 1.0;
  CompressedShell s;
  const std::size_t nv = 1 + in.byte() % kMaxVertices;
  for (std::size_t i = 0; i < nv; ++i) {
    const std::uint8_t b = in.byte();
    s.vertices.push_back({(b % 4) * unit, ((b / 4) % 4) * unit, ((b / 16) % 4) * unit});
  }
  const std::size_t ne = in.byte() % (kMaxEdges + 1);
  for (std::size_t i = 0; i < ne; ++i) {
    const std::uint8_t kind = in.byte() % 3;
    const std::uint64_t a = index(in, nv);
    std::uint64_t b = index(in, nv);
    const Point3 pa = point_of(s, a);
    const Point3 pb = point_of(s, b);
    geometry::Curve curve = geometry::Line{pa, pb};
    if (kind == 1) {
      // An arc of a circle about the midpoint through the ends' angles.
      const Point3 m = lv::core::midpoint(pa, pb);
      const double r = std::max(lv::core::distance(pa, pb) * 0.5, unit);
      curve = arc(m, r, 0.0, kPi * (1 + in.byte() % 3) / 2.0);
    } else if (kind == 2) {
      b = a;  // a closed circle through its vertex
      curve = arc({pa.x - unit, pa.y, pa.z}, unit, 0.0, 2 * kPi);
    }
    s.edges.push_back(CompressedEdge{{a, b}, std::move(curve)});
  }
  const std::size_t nf = in.byte() % (kMaxFaces + 1);
  for (std::size_t f = 0; f < nf; ++f) {
    CompressedFace face{{}, (in.byte() & 1) != 0, surface(in, unit)};
    const std::size_t nl = in.byte() % (kMaxLoops + 1);
    for (std::size_t l = 0; l < nl; ++l) {
      std::vector<CompressedEdgeIndex> loop;
      const std::size_t nu = in.byte() % (kMaxUses + 1);
      for (std::size_t u = 0; u < nu; ++u) {
        const std::uint8_t b = in.byte();
        loop.push_back({static_cast<std::uint64_t>((b / 2) % (ne + 1)), (b & 1) != 0});
      }
      face.boundaries.push_back(std::move(loop));
    }
    s.faces.push_back(std::move(face));
  }
  if (in.byte() % 2 == 1) {
    s.vertex_stable_ids = std::vector<lv::topology::StableId>(s.vertices.size(), 1);
    s.edge_stable_ids = std::vector<lv::topology::StableId>(s.edges.size(), 2);
    s.face_stable_ids = std::vector<lv::topology::StableId>(s.faces.size(), 3);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  const std::uint8_t mode = in.byte() % 8;
  double scale = 1.0;
  CompressedShell shell = decode(in, scale);
  const double tol = healing::edge_tolerance(scale);
  const auto result = lv::api::run_guarded("healing", [&]() -> std::expected<std::size_t, lv::api::KernelError> {
    if (mode == 0) {
      auto healed = healing::split_pass_through_edges(std::move(shell), scale);
      if (!healed) return std::unexpected(healed.error());
      return healed->faces.size();
    }
    // The passes alone take shells whose indices were checked, as the
    // pipeline hands them on.
    if (!healing::shell_indices_valid(shell)) return std::size_t{0};
    switch (mode) {
      case 1: healing::collapse_coincident_two_edge_faces(shell, healing::coincidence_tolerance(scale)); break;
      case 2: healing::split_closed_edges(shell); break;
      case 3: healing::split_edges_at_pass_through_vertices(shell, tol); break;
      case 4: (void)healing::split_closed_faces(shell, tol); break;
      case 5: healing::repair_pinched_loops(shell, tol); break;
      case 6: healing::separate_touching_loops(shell); break;
      default:
        healing::split_closed_edges(shell);
        (void)healing::split_closed_faces(shell, tol);
        break;
    }
    if (!healing::shell_indices_valid(shell)) __builtin_trap();  // a pass broke the index form
    return shell.faces.size();
  });
  (void)result;
  return 0;
}
