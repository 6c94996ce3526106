/*
 * Reduces each body to a cloud of sampled points with a box, a centroid and a margin, then places
 * the bodies one by one into the first group that has room for them. The probes are built in
 * parallel, but the placing runs afterwards on the calling thread in input order, so the groups
 * depend on the order of the bodies and not on how the jobs were scheduled. A pair is tested from
 * cheap to costly: box gaps first, then projections of all points. Finding no gap counts as
 * touching, which costs an extra group at worst.
 */
#include "kernel/adapter/body_grouping.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

// The unit normal of a plane (the surface copy of a face, reversed for a
// reversed face); none for a plane without a normal.
std::optional<core::Vector3> plane_unit_normal(const geometry::Plane& plane) {
  // With o = (0,0,0), p = (2,0,0) and q = (0,3,0) the cross product is (0,0,6), its length 6 and
  // the result (0,0,1). Three points on one line give length 0 and no normal.
  const core::Vector3 n = core::cross(plane.p - plane.o, plane.q - plane.o);
  const double len = core::magnitude(n);
  // Written so that a NaN length adds nothing.
  if (!(len > 0.0)) return std::nullopt;
  return n / len;
}

// The absolute dot product makes opposite normals one, so the six faces of a box leave three
// entries. Normals past the cap are dropped, which can only miss a separating direction, never
// invent one.
void add_plane_normal(std::vector<core::Vector3>& normals, const core::Vector3& n) {
  if (normals.size() >= kMaxProbeNormals) return;
  for (const core::Vector3& known : normals) {
    if (std::abs(core::dot(known, n)) > kSameNormalDot) return;
  }
  normals.push_back(n);
}

// Starts inverted so that the first point sets both ends. Left empty it would count as apart from
// everything, which is why proximity_probe returns no probe without points.
struct Interval {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
};

// The direction must have unit length, or the interval ends would not be distances comparable with
// the clearance.
Interval projection(const std::vector<core::Point3>& points, const core::Vector3& d) {
  Interval out;
  for (const core::Point3& p : points) {
    const double x = core::dot(core::to_vector(p), d);
    out.lo = std::min(out.lo, x);
    out.hi = std::max(out.hi, x);
  }
  return out;
}

// With c = 0.4, [0, 1] and [1.5, 2] are apart since 1.5 - 1 = 0.5. A NaN end fails both
// comparisons and so counts as not apart.
bool apart(const Interval& a, const Interval& b, double c) { return a.lo - b.hi > c || b.lo - a.hi > c; }

bool apart_along(const ProximityProbe& b, const ProximityProbe& m, const core::Vector3& d, double c) {
  return apart(projection(b.points, d), projection(m.points, d), c);
}

}  // namespace

std::optional<ProximityProbe> proximity_probe(const topology::Solid& solid) {
  const auto box = meshing::solid_bounding_box(solid);
  if (!box) return std::nullopt;
  const double d = std::max(core::distance(box->min, box->max), kMinProbeDiagonal);
  // A diagonal of 10 gives a tolerance of 0.02; one of 0.1 would give 0.0002 and is raised to
  // 0.001.
  const double s = std::max(kProbeToleranceFactor * d, kMinProbeTolerance);
  ProximityProbe probe;
  bool curved = false;
  for (const topology::Shell& shell : solid.boundaries) {
    const meshing::MeshedShell sampled = meshing::sample_faces(shell.faces, s);
    const std::size_t n = std::min(shell.faces.size(), sampled.faces.size());
    for (std::size_t i = 0; i < n; ++i) {
      const topology::Face& face = shell.faces[i];
      geometry::Surface surface = face.surface();
      const bool is_plane = std::holds_alternative<geometry::Plane>(
          static_cast<const geometry::Surface::variant&>(surface));
      if (is_plane) {
        // Inverts the local copy, not the face. The sign of the normal does not affect the
        // grouping, as both its duplicate test and the interval test are symmetric.
        if (!face.orientation) surface = geometry::surface_inverted(surface);
        const auto& plane = std::get<geometry::Plane>(static_cast<const geometry::Surface::variant&>(surface));
        if (const auto normal = plane_unit_normal(plane)) add_plane_normal(probe.plane_normals, *normal);
      }
      const meshing::MeshedFace& meshed = sampled.faces[i];
      if (!meshed.mesh) continue;
      const bool has_mesh = meshed.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
        if (!m) return false;
        probe.points.insert(probe.points.end(), m->positions.begin(), m->positions.end());
        return true;
      });
      if (has_mesh && !is_plane) curved = true;
    }
  }
  if (probe.points.empty()) return std::nullopt;
  api::BoundingBox points_box = api::BoundingBox::empty();
  core::Vector3 sum{0.0, 0.0, 0.0};
  for (const core::Point3& p : probe.points) {
    // Must come before the min and max below: std::min and std::max with the NaN as second
    // argument keep the first, so the box would hide it.
    if (!core::all_finite(p)) return std::nullopt;
    points_box.min = {std::min(points_box.min.x, p.x), std::min(points_box.min.y, p.y), std::min(points_box.min.z, p.z)};
    points_box.max = {std::max(points_box.max.x, p.x), std::max(points_box.max.y, p.y), std::max(points_box.max.z, p.z)};
    sum += core::to_vector(p);
  }
  probe.bbox_min = points_box.min;
  probe.bbox_max = points_box.max;
  // Vertices shared by several faces count once per face mesh, so this leans towards densely
  // meshed parts. That is enough for choosing a direction to try.
  probe.centroid = core::to_point(sum / static_cast<double>(probe.points.size()));
  // Samples only approximate a curved face, so its margin follows the sampling tolerance. For a
  // diagonal of 10 it is 0.04, against 0.00001 with planes alone.
  probe.margin = curved ? 2.0 * s : d * kPlanarMarginFactor;
  return probe;
}

bool keeps_clear(const ProximityProbe& b, const ProximityProbe& m) {
  // Two curved bodies with margins of 0.04 each need a gap of more than 0.16.
  const double c = 2.0 * (b.margin + m.margin);
  const auto gap = [&](double b_min, double b_max, double m_min, double m_max) {
    return b_min - m_max > c || m_min - b_max > c;
  };
  if (gap(b.bbox_min.x, b.bbox_max.x, m.bbox_min.x, m.bbox_max.x) ||
      gap(b.bbox_min.y, b.bbox_max.y, m.bbox_min.y, m.bbox_max.y) ||
      gap(b.bbox_min.z, b.bbox_max.z, m.bbox_min.z, m.bbox_max.z)) {
    return true;
  }
  for (const core::Vector3& n : b.plane_normals) {
    if (apart_along(b, m, n, c)) return true;
  }
  for (const core::Vector3& n : m.plane_normals) {
    if (apart_along(b, m, n, c)) return true;
  }
  const core::Vector3 between = m.centroid - b.centroid;
  const double len = core::magnitude(between);
  // Exact comparison: only identical centroids give no direction.
  if (len > 0.0 && std::isfinite(len)) return apart_along(b, m, between / len, c);
  return false;
}

std::vector<std::vector<std::size_t>> batch(std::span<const api::BodyHandle> bodies) {
  std::vector<const topology::Solid*> solids;
  solids.reserve(bodies.size());
  for (const api::BodyHandle& body : bodies) {
    const auto solid = topology::solid_of(body);
    // A null keeps the place of a body that is no solid, so that position i here, in the probes
    // and in the returned groups means the same body.
    solids.push_back(solid ? *solid : nullptr);
  }
  const std::optional<cancel::CancelToken> token = cancel::current_cancel_token();
  const std::vector<std::optional<ProximityProbe>> probes =
      pool::parallel_map_index(solids.size(), [&](std::size_t i) -> std::optional<ProximityProbe> {
        if (token && token->is_cancelled()) throw core::Cancelled{};
        if (solids[i] == nullptr) return std::nullopt;
        return proximity_probe(*solids[i]);
      });

  std::vector<std::vector<std::size_t>> groups;
  // Whether a group holds a body without a probe and so takes no other.
  std::vector<bool> closed;
  for (std::size_t b = 0; b < probes.size(); ++b) {
    if (!probes[b]) {
      groups.push_back({b});
      closed.push_back(true);
      continue;
    }
    bool placed = false;
    for (std::size_t g = 0; g < groups.size() && !placed; ++g) {
      // The comparisons grow with the square of the bodies.
      cancel::check_cancelled();
      if (closed[g]) continue;
      // Being clear is not transitive, so every member is tested. If only bodies 0 and 1 touch, 1
      // opens a second group and 2 joins the first: {0, 2}, {1}.
      const bool clear = std::all_of(groups[g].begin(), groups[g].end(),
                                     [&](std::size_t m) { return keeps_clear(*probes[b], *probes[m]); });
      if (clear) {
        groups[g].push_back(b);
        placed = true;
      }
    }
    if (!placed) {
      groups.push_back({b});
      closed.push_back(false);
    }
  }
  return groups;
}

}  // namespace lv::adapter
