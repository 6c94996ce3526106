#include "kernel/boolean/apart_operands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include "kernel/adapter/face_distances.hpp"
#include "kernel/boolean/boundary_runs.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

// Cells of the grid over the region where both operands' boxes meet: about
// this many triangles of the second operand per cell, at most kMaxCells
// along an axis.
constexpr double kTrianglesPerCell = 4.0;
constexpr std::size_t kMaxCells = 64;

// An axis-aligned box of triangle corners.
struct GapBox {
  Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
  Point3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity()};
  void add(const Point3& p) {
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  void add(const GapBox& b) {
    add(b.lo);
    add(b.hi);
  }
  [[nodiscard]] bool empty() const { return !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z); }
  // Whether the boxes come within gap of each other along every axis.
  [[nodiscard]] bool within(const GapBox& other, double gap) const {
    for (std::size_t k = 0; k < 3; ++k) {
      if (lo[k] > other.hi[k] + gap || other.lo[k] > hi[k] + gap) return false;
    }
    return true;
  }
};

GapBox gap_box_of(const Corners& t) {
  GapBox b;
  for (const Point3& p : t) b.add(p);
  return b;
}

bool finite(const Corners& t) {
  return std::all_of(t.begin(), t.end(),
                     [](const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); });
}

// The distance between the segments p0 p1 and q0 q1; a segment without
// length is taken as its first end.
double segment_segment_distance(const Point3& p0, const Point3& p1, const Point3& q0, const Point3& q1) {
  const auto [p, q] = core::closest_points_of_segments(p0, p1, q0, q1);
  return core::distance(p, q);
}

// Whether a side of one triangle passes within gap of the other triangle
// where it crosses that triangle's plane. A side in the plane, or a
// triangle without a normal, is left to the side distances: a side lying
// on the triangle comes within gap of one of its sides or ends within it.
bool sides_cross(const Corners& a, const Corners& b, double gap) {
  const Vector3 n = core::cross(b[1] - b[0], b[2] - b[0]);
  for (std::size_t i = 0; i < 3; ++i) {
    const Point3& p = a[i];
    const Point3& q = a[(i + 1) % 3];
    const double dp = core::dot(p - b[0], n);
    const double dq = core::dot(q - b[0], n);
    if ((dp > 0.0 && dq > 0.0) || (dp < 0.0 && dq < 0.0) || dp == dq) continue;
    const Point3 x = p + (q - p) * (dp / (dp - dq));
    if (!(adapter::point_triangle_distance(x, b) > gap)) return true;
  }
  return false;
}

}  // namespace

bool triangles_farther_than(const Corners& a, const Corners& b, double gap) {
  if (!finite(a) || !finite(b)) return false;
  if (!gap_box_of(a).within(gap_box_of(b), gap)) return true;
  // Triangles that do not cross are nearest at a corner of one against the
  // other or between two sides; a degenerate triangle (which the corner
  // test measures to its first corner only) is covered by its sides.
  if (sides_cross(a, b, gap) || sides_cross(b, a, gap)) return false;
  for (const Point3& p : a) {
    if (!(adapter::point_triangle_distance(p, b) > gap)) return false;
  }
  for (const Point3& p : b) {
    if (!(adapter::point_triangle_distance(p, a) > gap)) return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      if (!(segment_segment_distance(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3]) > gap)) return false;
    }
  }
  return true;
}

namespace {

// Every triangle of the faces' meshes; none where a face has no mesh, a
// mesh has no triangle or a corner is not finite.
std::optional<std::vector<Corners>> operand_triangles(std::span<const MeshedFace> faces) {
  std::vector<Corners> out;
  for (const MeshedFace& f : faces) {
    if (!f.mesh) return std::nullopt;
    const bool ok = f.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
      if (!m || m->has_no_faces()) return false;
      for (const mesh::MeshTriangle& t : mesh::mesh_triangles(*m)) {
        Corners c;
        for (std::size_t k = 0; k < 3; ++k) {
          if (t[k].pos >= m->positions.size()) return false;
          c[k] = m->positions[t[k].pos];
        }
        if (!finite(c)) return false;
        out.push_back(c);
      }
      return true;
    });
    if (!ok) return std::nullopt;
  }
  return out;
}

std::size_t cell_index(double x, double lo, double size, std::size_t n) {
  const double k = std::floor((x - lo) / size);
  if (!(k > 0.0)) return 0;
  return std::min(static_cast<std::size_t>(std::min(k, static_cast<double>(n - 1))), n - 1);
}

}  // namespace

bool meshes_lie_apart(std::span<const MeshedFace> first, std::span<const MeshedFace> second, double gap) {
  if (!(gap >= 0.0) || !std::isfinite(gap)) return false;
  const auto ta = operand_triangles(first);
  if (!ta) return false;
  const auto tb = operand_triangles(second);
  if (!tb) return false;
  std::vector<GapBox> boxes_a;
  std::vector<GapBox> boxes_b;
  GapBox all_a;
  GapBox all_b;
  for (const Corners& t : *ta) all_a.add(boxes_a.emplace_back(gap_box_of(t)));
  for (const Corners& t : *tb) all_b.add(boxes_b.emplace_back(gap_box_of(t)));
  if (all_a.empty() || all_b.empty() || !all_a.within(all_b, gap)) return true;
  // Only triangles within gap of the other operand's box can come within
  // gap of it; the grid covers where those of the second lie.
  std::vector<std::uint32_t> near_a;
  std::vector<std::uint32_t> near_b;
  for (std::size_t i = 0; i < boxes_a.size(); ++i) {
    if (boxes_a[i].within(all_b, gap)) near_a.push_back(static_cast<std::uint32_t>(i));
  }
  GapBox region;
  for (std::size_t j = 0; j < boxes_b.size(); ++j) {
    if (!boxes_b[j].within(all_a, gap)) continue;
    near_b.push_back(static_cast<std::uint32_t>(j));
    region.add(boxes_b[j]);
  }
  if (near_a.empty() || near_b.empty()) return true;
  cancel::check_cancelled();
  const Vector3 extent = region.hi - region.lo;
  const double volume = std::max(extent.x, gap) * std::max(extent.y, gap) * std::max(extent.z, gap);
  const double cell_size = std::max(
      std::cbrt(volume * kTrianglesPerCell / static_cast<double>(near_b.size())),
      std::max({extent.x, extent.y, extent.z}) / static_cast<double>(kMaxCells));
  if (!(cell_size > 0.0) || !std::isfinite(cell_size)) return false;
  std::array<std::size_t, 3> n{};
  for (std::size_t k = 0; k < 3; ++k) {
    n[k] = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(extent[k] / cell_size)), 1, kMaxCells);
  }
  const auto cells_of = [&](const GapBox& b, std::array<std::size_t, 3>& from, std::array<std::size_t, 3>& to) {
    for (std::size_t k = 0; k < 3; ++k) {
      from[k] = cell_index(b.lo[k] - gap, region.lo[k], cell_size, n[k]);
      to[k] = cell_index(b.hi[k] + gap, region.lo[k], cell_size, n[k]);
    }
  };
  // Each second-operand triangle in every cell its box widened by gap
  // meets, as lists in cell order.
  std::vector<std::vector<std::uint32_t>> cells(n[0] * n[1] * n[2]);
  for (const std::uint32_t j : near_b) {
    std::array<std::size_t, 3> from{};
    std::array<std::size_t, 3> to{};
    cells_of(boxes_b[j], from, to);
    for (std::size_t x = from[0]; x <= to[0]; ++x) {
      for (std::size_t y = from[1]; y <= to[1]; ++y) {
        for (std::size_t z = from[2]; z <= to[2]; ++z) cells[(x * n[1] + y) * n[2] + z].push_back(j);
      }
    }
  }
  // A triangle of the second is tried once per first triangle.
  std::vector<std::uint32_t> tried(tb->size(), std::numeric_limits<std::uint32_t>::max());
  for (const std::uint32_t i : near_a) {
    cancel::check_cancelled();
    std::array<std::size_t, 3> from{};
    std::array<std::size_t, 3> to{};
    const GapBox& own = boxes_a[i];
    // The second's triangles were entered in every cell within gap of their
    // boxes: the cells this box itself meets hold every one within gap.
    for (std::size_t k = 0; k < 3; ++k) {
      from[k] = cell_index(own.lo[k], region.lo[k], cell_size, n[k]);
      to[k] = cell_index(own.hi[k], region.lo[k], cell_size, n[k]);
    }
    for (std::size_t x = from[0]; x <= to[0]; ++x) {
      for (std::size_t y = from[1]; y <= to[1]; ++y) {
        for (std::size_t z = from[2]; z <= to[2]; ++z) {
          for (const std::uint32_t j : cells[(x * n[1] + y) * n[2] + z]) {
            if (tried[j] == i) continue;
            tried[j] = i;
            if (!boxes_a[i].within(boxes_b[j], gap)) continue;
            if (!triangles_farther_than((*ta)[i], (*tb)[j], gap)) return false;
          }
        }
      }
    }
  }
  return true;
}

namespace {

// A vertex this close to the plane, as a share of its coordinates' size,
// lies on it: the rounding of a point computed on the plane's edge, some
// ten orders of magnitude below any tolerance a run takes.
constexpr double kOnPlaneShare = 1e-9;
// A triangle with corners on the plane crosses it at no less than 30
// degrees: the cosine of the angle between its normal and the plane's at
// most this. Nearer tangency the refinement of a piece there may place its
// points anywhere along the contact, or fail, as the full crossing decides.
constexpr double kLeastCrossingCosine = 0.8660254037844386;
// Samples along a side on the plane tested against both boundaries: its
// ends and its quarters, as the curve split samples a segment.
constexpr int kPlaneSideSamples = 5;

double coordinate_size(const Point3& p) { return std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}); }

}  // namespace

bool meets_plane_along_boundaries(const geometry::Plane& plane, const mesh::IndexedMesh& mesh,
                                  const BoundaryIndex& plane_face, const BoundaryIndex& other_face, double tau) {
  const Vector3 normal = core::cross(plane.p - plane.o, plane.q - plane.o);
  const double length = core::magnitude(normal);
  if (!(length > 0.0) || !std::isfinite(length) || !(tau > 0.0)) return false;
  const Vector3 n = normal / length;
  const double plane_size = coordinate_size(plane.o);
  // A face that crosses the plane (a tool through a plate) mostly shows it
  // at its first, middle and last vertices, before the whole list is read.
  if (!mesh.positions.empty()) {
    double least = 0.0;
    double most = 0.0;
    for (const std::size_t k : {std::size_t{0}, mesh.positions.size() / 2, mesh.positions.size() - 1}) {
      const double d = core::dot(mesh.positions[k] - plane.o, n);
      least = std::min(least, d);
      most = std::max(most, d);
    }
    if (least < -tau && most > tau) return false;
  }
  // 0: on the plane; +1 or -1: beyond tau on that side.
  std::vector<signed char> side(mesh.positions.size(), 0);
  signed char off_side = 0;
  for (std::size_t k = 0; k < mesh.positions.size(); ++k) {
    const Point3& x = mesh.positions[k];
    const double d = core::dot(x - plane.o, n);
    if (!std::isfinite(d)) return false;
    if (std::abs(d) <= kOnPlaneShare * (coordinate_size(x) + plane_size)) continue;
    if (!(std::abs(d) > tau)) return false;
    const signed char s = d > 0.0 ? 1 : -1;
    if (off_side != 0 && s != off_side) return false;
    off_side = s;
    side[k] = s;
  }
  // The vertices and samples are asked along the mesh's rows: each face's
  // test starts where the one before found a boundary segment.
  BoundaryIndex::NearHint plane_hint;
  BoundaryIndex::NearHint other_hint;
  const auto on_both = [&](const Point3& x) {
    return near_face_boundary(plane_face, x, tau, plane_hint) && near_face_boundary(other_face, x, tau, other_hint);
  };
  // Each vertex on the plane is asked once (it is the corner of several
  // triangles): 0 not yet asked, 1 on both boundaries, 2 not.
  std::vector<signed char> vertex_on_both(mesh.positions.size(), 0);
  const auto vertex_near = [&](std::uint32_t k) {
    if (vertex_on_both[k] == 0) vertex_on_both[k] = on_both(mesh.positions[k]) ? 1 : 2;
    return vertex_on_both[k] == 1;
  };
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(mesh)) {
    std::array<std::uint32_t, 3> on{};
    std::size_t count = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      if (t[c].pos >= side.size()) return false;
      if (side[t[c].pos] == 0) on[count++] = t[c].pos;
    }
    if (count == 0) continue;
    if (count == 3) return false;
    const Point3& a = mesh::corner_position(mesh, t[0]);
    const Vector3 tn = core::cross(mesh::corner_position(mesh, t[1]) - a, mesh::corner_position(mesh, t[2]) - a);
    const double tl = core::magnitude(tn);
    if (!(tl > 0.0) || !(std::abs(core::dot(tn, n)) <= kLeastCrossingCosine * tl)) return false;
    if (!vertex_near(on[0]) || (count == 2 && !vertex_near(on[1]))) return false;
    if (count == 1) continue;
    // The side between two corners on the plane, at its inner samples.
    const Point3& p = mesh.positions[on[0]];
    const Point3& q = mesh.positions[on[1]];
    for (int k = 1; k + 1 < kPlaneSideSamples; ++k) {
      if (!on_both(p + (q - p) * (static_cast<double>(k) / (kPlaneSideSamples - 1)))) return false;
    }
  }
  return true;
}

std::optional<SphereSheet> faces_sphere(std::span<const topology::Face> faces, double scale, double tol) {
  std::optional<SphereSheet> out;
  for (const topology::Face& face : faces) {
    const std::optional<FaceSheet> sheet = face_sheet(face, scale);
    const SphereSheet* sphere = sheet ? std::get_if<SphereSheet>(&*sheet) : nullptr;
    if (!sphere || !std::isfinite(sphere->radius) || !core::all_finite(sphere->centre)) return std::nullopt;
    if (!out) {
      out = *sphere;
      continue;
    }
    if (sphere->outward != out->outward || !same_sheet(FaceSheet{*out}, *sheet, tol)) return std::nullopt;
  }
  return out;
}

std::optional<SphereOperandSides> sphere_operand_sides(std::span<const topology::Face> first,
                                                       std::span<const topology::Face> second, double scale,
                                                       double gap) {
  if (first.empty() || second.empty() || !(gap >= 0.0)) return std::nullopt;
  const std::optional<SphereSheet> a = faces_sphere(first, scale, gap);
  if (!a) return std::nullopt;
  const std::optional<SphereSheet> b = faces_sphere(second, scale, gap);
  if (!b) return std::nullopt;
  const double d = core::distance(a->centre, b->centre);
  // Each sphere inside the other's ball: a ball and the space outside the
  // other ball; one inside the other; or apart.
  bool a_in_b = false;
  bool b_in_a = false;
  if (d - a->radius - b->radius > gap) {
    // Apart: each sphere outside the other's ball.
  } else if (b->radius - a->radius - d > gap) {
    a_in_b = true;
  } else if (a->radius - b->radius - d > gap) {
    b_in_a = true;
  } else {
    return std::nullopt;
  }
  // Inside an operand whose faces face inwards is outside its ball.
  return SphereOperandSides{a_in_b == b->outward, b_in_a == a->outward};
}

namespace {

// Axes closer to parallel than this name one axis for the apart test.
constexpr double kApartParallelAxes = 1e-6;
// A triangle's reach: it lies within the farthest corner (a ball or round
// bar about the reference is convex); about an axis no nearer than
// sqrt(r^2 - c^2 / 4) for its nearest corner at r and its longest side c as
// seen along it (a side of c^2 below 3 r^2 keeps the axis out of the
// triangle so seen), about a centre no nearer than its nearest point.
// Widens `out` by a triangle's reach; false where a value is not a number.
bool add_triangle_reach(const std::array<core::Point3, 3>& corners, core::Point3 origin,
                        const std::optional<core::Vector3>& axis, RadialReach& out) {
  const auto radial = [&](const core::Point3& p) {
    const core::Vector3 d = p - origin;
    return axis ? d - *axis * core::dot(d, *axis) : d;
  };
  const std::array<core::Vector3, 3> r{radial(corners[0]), radial(corners[1]), radial(corners[2])};
  double least = std::numeric_limits<double>::infinity();
  double side = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double r2 = core::magnitude2(r[k]);
    least = std::min(least, r2);
    out.farthest = std::max(out.farthest, std::sqrt(r2));
    side = std::max(side, core::magnitude2(r[k] - r[k == 2 ? 0 : k + 1]));
  }
  double nearest = side < 3.0 * least ? std::sqrt(std::max(0.0, least - side / 4.0)) : 0.0;
  if (!axis) {
    // About a centre: the triangle's own nearest point, held between its
    // plane's distance and its nearest corner's (whatever rounding does to
    // the search on a sliver). The plane alone lies far nearer than an
    // obtuse triangle: a sphere's mesh at 1e-4 came 1.4e-2 inside it so,
    // and nested spheres 4e-4 apart were traced for nothing. A triangle of
    // no area lies on its longest side, which the bound from the corners
    // holds for (sphere meshes close their poles with such).
    const core::Vector3 n = core::cross(r[1] - r[0], r[2] - r[0]);
    const double length = core::magnitude(n);
    if (length > 0.0) {
      const double own =
          core::distance(adapter::closest_point_on_triangle(origin, corners[0], corners[1], corners[2]), origin);
      nearest = std::max(std::abs(core::dot(r[0], n)) / length, std::min(own, std::sqrt(least)));
    }
  }
  if (!std::isfinite(nearest) || !std::isfinite(out.farthest)) return false;
  out.nearest = std::min(out.nearest, nearest);
  return true;
}

// The reach of a mesh's triangles, bounded from its corners (see
// add_triangle_reach), widening `out`. The walk stops early, with the reach
// so far, once `stop` holds for it.
template <class Stop>
std::optional<RadialReach> radial_reach(const mesh::IndexedMesh& m, core::Point3 origin,
                                        const std::optional<core::Vector3>& axis, const Stop& stop,
                                        RadialReach out = {}) {
  if (stop(out)) return out;
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) {
    const std::array<core::Point3, 3> corners{mesh::corner_position(m, t[0]), mesh::corner_position(m, t[1]),
                                              mesh::corner_position(m, t[2])};
    if (!add_triangle_reach(corners, origin, axis, out)) return std::nullopt;
    if (stop(out)) return out;
  }
  return out;
}

std::optional<RadialReach> radial_reach(const mesh::IndexedMesh& m, core::Point3 origin,
                                        const std::optional<core::Vector3>& axis) {
  return radial_reach(m, origin, axis, [](const RadialReach&) { return false; });
}

// The reference the reach of a curved sheet's face is measured from: a
// cylinder's axis or a sphere's centre; none for other sheets.
struct Reference {
  core::Point3 origin;
  std::optional<core::Vector3> axis;
};
std::optional<Reference> reference_of(const FaceSheet& sheet) {
  if (const auto* r = std::get_if<RevolutionSheet>(&sheet)) {
    if (r->signature.kind != SignatureKind::Cylinder) return std::nullopt;
    return Reference{r->origin, r->axis};
  }
  if (const auto* c = std::get_if<SphereSheet>(&sheet)) return Reference{c->centre, std::nullopt};
  return std::nullopt;
}

// With the reach of a face's mesh, whether that of another lies apart from
// it by more than gap: wholly nearer to the reference or wholly farther.
bool reaches_apart(const RadialReach& x, const RadialReach& y, double gap) {
  return x.farthest + gap < y.nearest || y.farthest + gap < x.nearest;
}

// Where two sheets are nested more than `gap` apart (sheets_nested): the
// first's reference, and for spheres how far the second's centre lies from
// it.
struct NestedReference {
  core::Point3 origin;
  std::optional<core::Vector3> axis;
  std::optional<double> centres;
};

std::optional<NestedReference> nested_reference(const FaceSheet& sa, const FaceSheet& sb, double gap) {
  if (const auto* ra = std::get_if<RevolutionSheet>(&sa)) {
    const auto* rb = std::get_if<RevolutionSheet>(&sb);
    if (!rb || ra->signature.kind != SignatureKind::Cylinder || rb->signature.kind != SignatureKind::Cylinder ||
        !(core::magnitude(core::cross(ra->axis, rb->axis)) < kApartParallelAxes)) {
      return std::nullopt;
    }
    const core::Vector3 d = rb->origin - ra->origin;
    const double offset = core::magnitude(d - ra->axis * core::dot(d, ra->axis));
    if (!(std::abs(ra->radius - rb->radius) - offset > gap)) return std::nullopt;
    return NestedReference{ra->origin, ra->axis, std::nullopt};
  }
  if (const auto* ca = std::get_if<SphereSheet>(&sa)) {
    const auto* cb = std::get_if<SphereSheet>(&sb);
    const double centres = cb ? core::distance(ca->centre, cb->centre) : 0.0;
    if (!cb || !(std::abs(ca->radius - cb->radius) - centres > gap)) return std::nullopt;
    return NestedReference{ca->centre, std::nullopt, centres};
  }
  return std::nullopt;
}

}  // namespace

bool sheets_nested(const FaceSheet& sa, const FaceSheet& sb, double gap) {
  return nested_reference(sa, sb, gap).has_value();
}

bool meshes_apart(const MeshedFace& a, const FaceSheet& sa, const MeshedFace& b, const FaceSheet& sb, double gap,
                  const RadialReach* own_a, const RadialReach* own_b) {
  const std::optional<NestedReference> ref = nested_reference(sa, sb, gap);
  if (!ref || !a.mesh || !b.mesh) return false;
  const auto reach = [&](const MeshedFace& f) {
    return f.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) -> std::optional<RadialReach> {
      if (!m) return std::nullopt;
      return radial_reach(*m, ref->origin, ref->axis);
    });
  };
  const std::optional<RadialReach> x = own_a ? std::optional<RadialReach>(*own_a) : reach(a);
  if (!x) return false;
  // The second's own reach, widened by the offset of the centres, bounds
  // its reach about the first's centre; about one centre it is that reach.
  if (own_b && ref->centres) {
    const RadialReach widened{own_b->nearest - *ref->centres, own_b->farthest + *ref->centres};
    if (reaches_apart(*x, widened, gap)) return true;
    if (*ref->centres == 0.0) return false;
  }
  const std::optional<RadialReach> y = reach(b);
  if (!y) return false;
  return reaches_apart(*x, *y, gap);
}

std::optional<RadialReach> own_radial_reach(const MeshedFace& curved, const FaceSheet& sheet) {
  const std::optional<Reference> ref = reference_of(sheet);
  if (!ref || !curved.mesh) return std::nullopt;
  return curved.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) -> std::optional<RadialReach> {
    if (!m) return std::nullopt;
    return radial_reach(*m, ref->origin, ref->axis);
  });
}

bool plane_mesh_apart(const MeshedFace& plane_face, const FaceSheet& sheet, const RadialReach& curved_reach,
                      double gap, const PlanarMeshIndex* index) {
  const std::optional<Reference> ref = reference_of(sheet);
  if (!ref || !plane_face.mesh) return false;
  // Once the planar mesh has come both nearer and farther than the curved
  // one allows, no later triangle makes it apart.
  const auto neither = [&](const RadialReach& so_far) {
    return !(so_far.farthest + gap < curved_reach.nearest) && !(curved_reach.farthest + gap < so_far.nearest);
  };
  // The triangles about the point of the plane nearest the reference
  // (where the axis pierces it, or the foot of the centre) first: those
  // within the curved mesh's farthest reach of it, and no more cells than a
  // walk of the whole mesh would be worth.
  RadialReach start;
  if (index) {
    const FacePlane& plane = index->plane();
    const double height = core::dot(ref->origin - plane.origin, plane.normal);
    const double reach = curved_reach.farthest + gap;
    std::optional<core::Point3> foot;
    double half = 0.0;
    if (!ref->axis) {
      foot = ref->origin - plane.normal * height;
      half = std::sqrt(std::max(0.0, reach * reach - height * height));
    } else if (const double across = core::dot(*ref->axis, plane.normal); std::abs(across) > kApartParallelAxes) {
      foot = ref->origin - *ref->axis * (height / across);
      half = reach / std::abs(across);
    }
    constexpr std::size_t kMostCellsAbout = 64;
    bool numbers = true;
    if (foot && std::isfinite(half)) {
      index->visit_about(*foot, half, kMostCellsAbout, [&](const std::array<core::Point3, 3>& corners) {
        numbers = numbers && add_triangle_reach(corners, ref->origin, ref->axis, start);
      });
    }
    if (!numbers) return false;
  }
  const std::optional<RadialReach> x =
      plane_face.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) -> std::optional<RadialReach> {
        if (!m) return std::nullopt;
        return radial_reach(*m, ref->origin, ref->axis, neither, start);
      });
  return x && reaches_apart(*x, curved_reach, gap);
}

std::optional<PlanarMeshIndex> PlanarMeshIndex::of(const MeshedFace& face, const FacePlane& plane) {
  if (!face.mesh) return std::nullopt;
  PlanarMeshIndex out;
  out.plane_ = plane;
  out.frame_ = PlaneFrame::of(plane.origin, plane.normal);
  const bool read = face.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
    if (!m) return false;
    const mesh::MeshTriangles triangles = mesh::mesh_triangles(*m);
    out.triangles_.reserve(triangles.size());
    for (const mesh::MeshTriangle& t : triangles) {
      out.triangles_.push_back(
          {mesh::corner_position(*m, t[0]), mesh::corner_position(*m, t[1]), mesh::corner_position(*m, t[2])});
    }
    return true;
  });
  if (!read || out.triangles_.empty() || out.triangles_.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  std::vector<std::array<core::Point2, 3>> flat;
  flat.reserve(out.triangles_.size());
  for (const auto& t : out.triangles_) {
    flat.push_back({out.frame_.project(t[0]), out.frame_.project(t[1]), out.frame_.project(t[2])});
  }
  core::Point2 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  core::Point2 high{-low.x, -low.y};
  for (const auto& t : flat) {
    for (const core::Point2& p : t) {
      low = {std::min(low.x, p.x), std::min(low.y, p.y)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
  }
  if (!std::isfinite(low.x) || !std::isfinite(low.y) || !std::isfinite(high.x) || !std::isfinite(high.y)) {
    return std::nullopt;
  }
  // Square cells, about two triangles to a cell, at most 1024 a side.
  constexpr std::size_t kMostCellsASide = 1024;
  const double width = std::max(high.x - low.x, 0.0);
  const double height = std::max(high.y - low.y, 0.0);
  const double area = std::max(width * height, 0.0);
  const double cells = std::max(1.0, static_cast<double>(out.triangles_.size()) / 2.0);
  double cell = area > 0.0 ? std::sqrt(area / cells) : std::max(width, height);
  cell = std::max({cell, width / kMostCellsASide, height / kMostCellsASide});
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  out.low_ = low;
  out.cell_ = cell;
  out.columns_ = std::min(kMostCellsASide, static_cast<std::size_t>(width / cell) + 1);
  out.rows_ = std::min(kMostCellsASide, static_cast<std::size_t>(height / cell) + 1);
  const auto column = [&](double x) {
    return std::min(out.columns_ - 1, static_cast<std::size_t>(std::max(0.0, (x - out.low_.x) / out.cell_)));
  };
  const auto row = [&](double y) {
    return std::min(out.rows_ - 1, static_cast<std::size_t>(std::max(0.0, (y - out.low_.y) / out.cell_)));
  };
  // Two passes over the triangles: the counts, then the lists. In each row
  // of cells its box meets, a triangle is listed in the cells of its own
  // span across that row (the corners in the row and its sides' crossings
  // of the row's bounds), the row taken a share of a cell wider each way
  // against the rounding of the cells' bounds. The box alone listed a long
  // sliver across a cap's mesh, corner to rim, in every cell of a square as
  // wide as the cap, and the lists of a cylinder's end ran to hundreds of
  // cells a triangle.
  constexpr double kRowSlack = 1e-3;
  const double slack = kRowSlack * out.cell_;
  out.starts_.assign(out.columns_ * out.rows_ + 1, 0);
  const auto each_cell = [&](const std::array<core::Point2, 3>& t, const auto& visit) {
    const double x0 = std::min({t[0].x, t[1].x, t[2].x});
    const double x1 = std::max({t[0].x, t[1].x, t[2].x});
    const double y0 = std::min({t[0].y, t[1].y, t[2].y});
    const double y1 = std::max({t[0].y, t[1].y, t[2].y});
    for (std::size_t j = row(y0); j <= row(y1); ++j) {
      const double below = out.low_.y + static_cast<double>(j) * out.cell_ - slack;
      const double above = out.low_.y + static_cast<double>(j + 1) * out.cell_ + slack;
      double from = std::numeric_limits<double>::infinity();
      double to = -from;
      const auto take = [&](double x) {
        from = std::min(from, x);
        to = std::max(to, x);
      };
      for (int k = 0; k < 3; ++k) {
        const core::Point2& a = t[k];
        const core::Point2& b = t[k == 2 ? 0 : k + 1];
        if (a.y >= below && a.y <= above) take(a.x);
        for (const double bound : {below, above}) {
          if ((a.y < bound) != (b.y < bound)) take(a.x + (b.x - a.x) * ((bound - a.y) / (b.y - a.y)));
        }
      }
      // Where rounding leaves no span (or not a number), the box's.
      if (!(from <= to)) {
        from = x0;
        to = x1;
      }
      from = std::max(from - slack, x0);
      to = std::min(to + slack, x1);
      for (std::size_t i = column(from); i <= column(to); ++i) visit(j * out.columns_ + i);
    }
  };
  for (const auto& t : flat) each_cell(t, [&](std::size_t k) { ++out.starts_[k + 1]; });
  for (std::size_t k = 1; k < out.starts_.size(); ++k) out.starts_[k] += out.starts_[k - 1];
  out.items_.resize(out.starts_.back());
  std::vector<std::uint32_t> filled(out.starts_.begin(), out.starts_.end() - 1);
  for (std::size_t n = 0; n < flat.size(); ++n) {
    each_cell(flat[n], [&](std::size_t k) { out.items_[filled[k]++] = static_cast<std::uint32_t>(n); });
  }
  return out;
}


}  // namespace lv::boolean
