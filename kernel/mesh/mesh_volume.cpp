#include "kernel/mesh/mesh_volume.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "kernel/mesh/box_tree.hpp"

namespace lv::mesh {
namespace {

using lv::core::Point3;
using lv::core::Vector3;

// Share of the box's size and coordinates a ray box is grown by.
constexpr double kRayBoxMargin = 1e-9;

}  // namespace

RayBox ray_box(const IndexedMesh& mesh) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  RayBox box{{inf, inf, inf}, {-inf, -inf, -inf}, true};
  for (const Point3& p : mesh.positions) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return {};
    box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z)};
    box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z)};
  }
  const auto named = [&](const auto& faces) {
    for (const auto& f : faces) {
      for (const StandardVertex& v : f) {
        if (v.pos >= mesh.positions.size()) return false;
      }
    }
    return true;
  };
  if (!named(mesh.triangles) || !named(mesh.quads) || !named(mesh.polygons)) return {};
  if (mesh.positions.empty()) return box;
  const double size = std::max({box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z, std::fabs(box.lo.x),
                                std::fabs(box.lo.y), std::fabs(box.lo.z), std::fabs(box.hi.x), std::fabs(box.hi.y),
                                std::fabs(box.hi.z)});
  const double grow = kRayBoxMargin * size + std::numeric_limits<double>::min();
  box.lo = {box.lo.x - grow, box.lo.y - grow, box.lo.z - grow};
  box.hi = {box.hi.x + grow, box.hi.y + grow, box.hi.z + grow};
  return box;
}

bool ray_clear_of(const RayBox& box, const Point3& origin, const Vector3& direction) {
  if (!box.usable) return false;
  if (box.lo.x > box.hi.x) return true;  // no positions
  double t0 = 0.0;
  double t1 = std::numeric_limits<double>::infinity();
  const double o[3] = {origin.x, origin.y, origin.z};
  const double d[3] = {direction.x, direction.y, direction.z};
  const double lo[3] = {box.lo.x, box.lo.y, box.lo.z};
  const double hi[3] = {box.hi.x, box.hi.y, box.hi.z};
  for (int i = 0; i < 3; ++i) {
    // An axis the ray runs across asks only where the origin lies.
    if (d[i] == 0.0) {
      if (o[i] < lo[i] || o[i] > hi[i]) return true;
      continue;
    }
    const double a = (lo[i] - o[i]) / d[i];
    const double b = (hi[i] - o[i]) / d[i];
    t0 = std::max(t0, std::min(a, b));
    t1 = std::min(t1, std::max(a, b));
    if (t1 < t0) return true;
  }
  return false;
}

double mesh_volume(const IndexedMesh& mesh) {
  double sum = 0.0;
  for (const MeshTriangle& t : mesh_triangles(mesh)) {
    const Point3& p0 = corner_position(mesh, t[0]);
    const Point3& p1 = corner_position(mesh, t[1]);
    const Point3& p2 = corner_position(mesh, t[2]);
    const Vector3 n = lv::core::cross(p1 - p0, p2 - p0);
    sum += n.x * (p0.x + p1.x + p2.x);
  }
  return sum / 6.0;
}

MeshMassProperties face_mesh_integrals(const IndexedMesh& mesh, bool orientation) {
  return face_mesh_integrals(mesh, orientation, Point3::origin());
}

MeshMassProperties face_mesh_integrals(const IndexedMesh& mesh, bool orientation, const Point3& origin) {
  MeshMassProperties sums;
  for (const MeshTriangle& t : mesh_triangles(mesh)) {
    const Vector3 a = corner_position(mesh, t[0]) - origin;
    Vector3 b = corner_position(mesh, t[1]) - origin;
    Vector3 c = corner_position(mesh, t[2]) - origin;
    if (!orientation) std::swap(b, c);
    const double volume = lv::core::dot(a, lv::core::cross(b, c)) / 6.0;
    sums.volume += volume;
    sums.area += 0.5 * lv::core::magnitude(lv::core::cross(b - a, c - a));
    sums.moment += (a + b + c) * volume / 4.0;
  }
  return sums;
}

namespace {

// A ray seen along itself: the axis it runs most along last (kz), the other
// two so that the frame keeps its handedness for a ray running backwards
// along kz, and the shear that takes the ray onto that axis. Every position
// is carried into this frame the same way in every triangle it belongs to.
struct RayFrame {
  lv::core::Point3 origin;
  int kx = 0;
  int ky = 1;
  int kz = 2;
  double sx = 0.0;
  double sy = 0.0;
  double sz = 1.0;
};

double component(const Vector3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

RayFrame ray_frame(const Point3& origin, const Vector3& d) {
  RayFrame f;
  f.origin = origin;
  const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  f.kz = ax > ay ? (ax > az ? 0 : 2) : (ay > az ? 1 : 2);
  f.kx = (f.kz + 1) % 3;
  f.ky = (f.kx + 1) % 3;
  if (component(d, f.kz) < 0.0) std::swap(f.kx, f.ky);
  const double dz = component(d, f.kz);
  f.sx = component(d, f.kx) / dz;
  f.sy = component(d, f.ky) / dz;
  f.sz = 1.0 / dz;
  return f;
}

struct Sheared {
  double x, y, z;
};

Sheared shear(const RayFrame& f, const Point3& p) {
  const Vector3 r = p - f.origin;
  const double z = component(r, f.kz);
  return {component(r, f.kx) - f.sx * z, component(r, f.ky) - f.sy * z, f.sz * z};
}

// Twice the signed area of (ray, p, q) seen along the ray: the edge
// function of the edge p -> q. The same edge walked the other way gives
// exactly its negation (the same products, subtracted the other way).
double edge_function(const Sheared& p, const Sheared& q) { return p.x * q.y - p.y * q.x; }

// Whether a ray through the edge p -> q of a triangle wound counter-clockwise
// (as seen along the ray) counts for that triangle: as if the ray were
// moved by (e, e^2) for a vanishing e, so that a ray through an edge shared
// by two triangles counts for exactly one of them, and one through a
// shared corner for exactly one of the triangles around it.
bool owns_edge(const Sheared& p, const Sheared& q) {
  const double vx = q.x - p.x;
  const double vy = q.y - p.y;
  return vy < 0.0 || (vy == 0.0 && vx > 0.0);
}

// The signed crossing of the ray with the triangle (a, b, c): +1 through a
// triangle whose normal (b - a) x (c - a) points along the ray, -1 against
// it, 0 for a miss, a hit at or behind the origin, or a triangle seen edge
// on. Watertight: the edge functions decide, and a ray through an edge or
// corner is given to one triangle by owns_edge.
int triangle_crossing(const RayFrame& f, const Point3& pa, const Point3& pb, const Point3& pc) {
  const Sheared a = shear(f, pa), b = shear(f, pb), c = shear(f, pc);
  const double u = edge_function(b, c);
  const double v = edge_function(c, a);
  const double w = edge_function(a, b);
  if ((u < 0.0 || v < 0.0 || w < 0.0) && (u > 0.0 || v > 0.0 || w > 0.0)) return 0;
  const double det = u + v + w;
  if (det == 0.0 || !std::isfinite(det)) return 0;
  const bool ccw = det > 0.0;
  // An edge function of zero: the edge, walked counter-clockwise, must be
  // one the triangle owns.
  const auto owned = [&](double e, const Sheared& p, const Sheared& q) {
    return e != 0.0 || (ccw ? owns_edge(p, q) : owns_edge(q, p));
  };
  if (!owned(u, b, c) || !owned(v, c, a) || !owned(w, a, b)) return 0;
  const double t = u * a.z + v * b.z + w * c.z;
  if (!(ccw ? t > 0.0 : t < 0.0)) return 0;
  return ccw ? 1 : -1;
}

std::int64_t face_crossings(const std::vector<Point3>& positions, const RayFrame& frame, std::int64_t count,
                            std::span<const StandardVertex> corners) {
  if (corners.size() < 3) return count;
  const Point3& p0 = corner_position(positions, corners[0]);
  for (std::size_t k = 0; k + 2 < corners.size(); ++k) {
    count += triangle_crossing(frame, p0, corner_position(positions, corners[k + 1]),
                               corner_position(positions, corners[k + 2]));
  }
  return count;
}

}  // namespace

std::int64_t face_ray_crossings(const std::vector<Point3>& positions, const Point3& origin,
                                const Vector3& direction, std::int64_t count,
                                std::span<const StandardVertex> corners) {
  return face_crossings(positions, ray_frame(origin, direction), count, corners);
}

std::int64_t ray_crossing_count(const IndexedMesh& mesh, const Point3& origin,
                                const Vector3& direction) {
  const RayFrame frame = ray_frame(origin, direction);
  std::int64_t count = 0;
  for (const auto& f : mesh.triangles) count = face_crossings(mesh.positions, frame, count, f);
  for (const auto& f : mesh.quads) count = face_crossings(mesh.positions, frame, count, f);
  for (const auto& f : mesh.polygons) count = face_crossings(mesh.positions, frame, count, f);
  return count;
}

namespace {

// Faces under one leaf of a ray crossing tree, and the tree's greatest depth
// (counts are halved, so a tree over fewer than 2^32 faces stays within it).
constexpr std::uint32_t kRayLeafFaces = 8;
constexpr std::size_t kRayTreeDepth = 34;

template <class Face>
RayBox corners_box(const std::vector<Point3>& positions, const Face& face, double grow) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  RayBox box{{inf, inf, inf}, {-inf, -inf, -inf}, true};
  for (const StandardVertex& v : face) {
    const Point3& p = positions[v.pos];
    box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z)};
    box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z)};
  }
  box.lo = {box.lo.x - grow, box.lo.y - grow, box.lo.z - grow};
  box.hi = {box.hi.x + grow, box.hi.y + grow, box.hi.z + grow};
  return box;
}

}  // namespace

RayCrossingTree::RayCrossingTree(const IndexedMesh& mesh) {
  const RayBox whole = ray_box(mesh);
  const std::size_t faces = mesh.triangles.size() + mesh.quads.size() + mesh.polygons.size();
  // ray_box checked every position is finite and every corner names one.
  if (!whole.usable || mesh.positions.empty() || faces == 0 ||
      faces >= std::numeric_limits<std::uint32_t>::max() / 2) {
    return;
  }
  // The mesh's box is grown by kRayBoxMargin of its size (and of its
  // coordinates) beyond the positions; each face's box by as much.
  const double grow = kRayBoxMargin * std::max({whole.hi.x - whole.lo.x, whole.hi.y - whole.lo.y,
                                                whole.hi.z - whole.lo.z, std::fabs(whole.lo.x), std::fabs(whole.lo.y),
                                                std::fabs(whole.lo.z), std::fabs(whole.hi.x), std::fabs(whole.hi.y),
                                                std::fabs(whole.hi.z)}) +
                      std::numeric_limits<double>::min();
  std::vector<RayBox> boxes;
  boxes.reserve(faces);
  items_.reserve(faces);
  for (std::uint32_t k = 0; k < mesh.triangles.size(); ++k) {
    boxes.push_back(corners_box(mesh.positions, mesh.triangles[k], grow));
    items_.push_back({0, k});
  }
  for (std::uint32_t k = 0; k < mesh.quads.size(); ++k) {
    boxes.push_back(corners_box(mesh.positions, mesh.quads[k], grow));
    items_.push_back({1, k});
  }
  for (std::uint32_t k = 0; k < mesh.polygons.size(); ++k) {
    boxes.push_back(corners_box(mesh.positions, mesh.polygons[k], grow));
    items_.push_back({2, k});
  }
  // The items are ordered along with their boxes: a leaf's faces are
  // items_[first, first + count) once they are put in the tree's order.
  std::vector<std::uint32_t> order(faces);
  for (std::uint32_t k = 0; k < faces; ++k) order[k] = k;
  build_median_box_tree(
      nodes_, order, kRayLeafFaces, kRayTreeDepth, BoxSplit::LongestSide,
      [&](Node& node, std::span<const std::uint32_t> items) {
        RayBox box = boxes[items.front()];
        for (const std::uint32_t k : items.subspan(1)) {
          const RayBox& b = boxes[k];
          box.lo = {std::min(box.lo.x, b.lo.x), std::min(box.lo.y, b.lo.y), std::min(box.lo.z, b.lo.z)};
          box.hi = {std::max(box.hi.x, b.hi.x), std::max(box.hi.y, b.hi.y), std::max(box.hi.z, b.hi.z)};
        }
        node.box = box;
        return box.hi - box.lo;
      },
      [&](std::uint32_t k, std::size_t axis) { return along(boxes[k].lo, axis) + along(boxes[k].hi, axis); });
  std::vector<Item> ordered;
  ordered.reserve(faces);
  for (const std::uint32_t k : order) ordered.push_back(items_[k]);
  items_ = std::move(ordered);
  usable_ = true;
}

std::int64_t RayCrossingTree::count(const IndexedMesh& mesh, const Point3& origin, const Vector3& direction) const {
  if (!usable_) return ray_crossing_count(mesh, origin, direction);
  const RayFrame frame = ray_frame(origin, direction);
  std::int64_t count = 0;
  std::array<std::uint32_t, 2 * kRayTreeDepth + 4> stack{};
  std::size_t top = 0;
  stack[top++] = 0;
  while (top != 0) {
    const Node& n = nodes_[stack[--top]];
    if (ray_clear_of(n.box, origin, direction)) continue;
    if (n.count == 0) {
      stack[top++] = n.first;
      stack[top++] = n.first + 1;
      continue;
    }
    for (std::uint32_t k = n.first; k < n.first + n.count; ++k) {
      const Item& item = items_[k];
      switch (item.kind) {
        case 0: count = face_crossings(mesh.positions, frame, count, mesh.triangles.at(item.index)); break;
        case 1: count = face_crossings(mesh.positions, frame, count, mesh.quads.at(item.index)); break;
        default: count = face_crossings(mesh.positions, frame, count, mesh.polygons.at(item.index)); break;
      }
    }
  }
  return count;
}

}  // namespace lv::mesh
