#include "kernel/boolean/cylinder_lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "kernel/boolean/corner_cuts.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::boolean {

namespace {

// Chords of each piece's polyline.
constexpr double kLinePieceChords = 8.0;
// Crossings nearer than this along the line (a share of the larger
// radius) are one: the same crossing found from the two chords that meet
// at a boundary vertex differs by the rounding of its coordinates.
constexpr double kSameLineCrossingShare = 1e-12;

struct LineCrossing {
  double s = 0.0;
  core::Point3 on_boundary;
};

// The foot of p on the side's axis.
core::Point3 axis_foot(const geometry::CylinderSide& side, core::Point3 p) {
  return side.centre + side.axis * core::dot(p - side.centre, side.axis);
}

// Where the chord a b of the face's boundary crosses the half-plane from
// the side's axis through the line (its point `on_line`, its direction d).
void add_crossings(const geometry::CylinderSide& side, core::Point3 on_line, core::Vector3 d, core::Point3 a,
                   core::Point3 b, std::vector<LineCrossing>& out) {
  const core::Point3 foot = axis_foot(side, on_line);
  const core::Vector3 out_dir = on_line - foot;
  const core::Vector3 m = core::cross(d, out_dir);
  const double ha = core::dot(a - foot, m);
  const double hb = core::dot(b - foot, m);
  if (!(ha != hb) || (ha > 0.0 && hb > 0.0) || (ha < 0.0 && hb < 0.0)) return;
  const double t = ha / (ha - hb);
  if (!(t >= 0.0 && t <= 1.0)) return;
  const core::Point3 x = a + (b - a) * t;
  if (!(core::dot(x - foot, out_dir) > 0.0)) return;
  out.push_back({core::dot(x - on_line, d), x});
}

// Whether the line's point lies inside the face, seen from the side's axis.
bool inside_face(const geometry::CylinderSide& side, CircleFace face, core::Point3 p) {
  const core::Point3 foot = axis_foot(side, p);
  return segment_crosses_mesh(face.mesh, foot, foot + (p - foot) * 2.0);
}

// A surface's share of the rounding: its distance from the origin over its
// size (none for a size that is not above zero, or values not finite).
double placement_share(core::Point3 origin, core::Point3 at, double size) {
  const double share = core::distance(at, origin) / size;
  return size > 0.0 && std::isfinite(share) ? share : 0.0;
}

}  // namespace

double parallel_axes_bound(core::Point3 origin, core::Point3 at_a, double size_a, core::Point3 at_b, double size_b) {
  const double shares = placement_share(origin, at_a, size_a) + placement_share(origin, at_b, size_b);
  return std::max(kParallelAxes, kParallelAxesUlps * std::numeric_limits<double>::epsilon() * shares);
}

std::optional<RadicalLine> radical_line(core::Point3 centre_a, double radius_a, core::Point3 centre_b,
                                        double radius_b, core::Vector3 normal) {
  // The offset of the second centre across the normal.
  const core::Vector3 between = centre_b - centre_a;
  const core::Vector3 across = between - normal * core::dot(between, normal);
  const double gap = core::magnitude(across);
  if (!(gap > 0.0) || !std::isfinite(gap)) return std::nullopt;
  const core::Vector3 w = across / gap;
  // The radical line lies x from the first centre along w.
  const double x = (gap * gap + radius_a * radius_a - radius_b * radius_b) / (2.0 * gap);
  return RadicalLine{centre_a + w * x, core::cross(normal, w), radius_a * radius_a - x * x, gap};
}

std::optional<ParallelCrossing> parallel_crossing(const geometry::CircularExtrusion& first,
                                                  const geometry::CircularExtrusion& second, core::Point3 origin) {
  const double bound = parallel_axes_bound(origin, first.centre, first.radius, second.centre, second.radius);
  if (!(core::magnitude(core::cross(first.axis, second.axis)) <= bound)) return std::nullopt;
  const auto line = radical_line(first.centre, first.radius, second.centre, second.radius, first.axis);
  if (!line || !(line->half2 >= 0.0) || !std::isfinite(line->half2)) return std::nullopt;
  const double half = std::sqrt(line->half2);
  return ParallelCrossing{{line->mid + line->along * half, line->mid - line->along * half},
                          half > 0.0 ? 2u : 1u,
                          half * line->gap / (first.radius * second.radius)};
}

std::optional<CylinderLines> parallel_cylinders(const geometry::Surface& a, const geometry::Surface& b,
                                                core::Point3 origin) {
  const auto first = geometry::cylinder_side(a);
  const auto second = first ? geometry::cylinder_side(b) : std::nullopt;
  if (!first || !second) return std::nullopt;
  const auto crossing = parallel_crossing({first->centre, first->axis, first->radius},
                                          {second->centre, second->axis, second->radius}, origin);
  if (!crossing) return std::nullopt;
  return CylinderLines{*first, *second, first->axis, crossing->points, crossing->count, crossing->crossing_sine};
}

std::optional<CylinderLines> plane_along_cylinder(const geometry::Plane& plane, const geometry::Surface& side,
                                                  core::Point3 origin) {
  const auto cylinder = geometry::cylinder_side(side);
  if (!cylinder) return std::nullopt;
  const core::Vector3 across = core::cross(plane.p - plane.o, plane.q - plane.o);
  const double size = core::magnitude(across);
  if (!(size > 0.0) || !std::isfinite(size)) return std::nullopt;
  const core::Vector3 normal = across / size;
  const double span = std::min(core::magnitude(plane.p - plane.o), core::magnitude(plane.q - plane.o));
  const double bound = parallel_axes_bound(origin, cylinder->centre, cylinder->radius, plane.o, span);
  if (!(std::abs(core::dot(normal, cylinder->axis)) <= bound)) return std::nullopt;
  // The plane's point nearest the axis, square to it through the centre,
  // and the half chord from it to either line.
  const double offset = core::dot(plane.o - cylinder->centre, normal);
  const double half2 = cylinder->radius * cylinder->radius - offset * offset;
  if (!(half2 >= 0.0) || !std::isfinite(half2)) return std::nullopt;
  const core::Point3 mid = cylinder->centre + normal * offset;
  const core::Vector3 along = core::normalize(core::cross(normal, cylinder->axis));
  const double half = std::sqrt(half2);
  return CylinderLines{*cylinder, *cylinder, cylinder->axis, {mid + along * half, mid - along * half},
                       half > 0.0 ? 2u : 1u, half / cylinder->radius};
}

std::vector<std::vector<core::Point3>> cylinder_line_pieces(const CylinderLines& lines, CircleFace face_a,
                                                            CircleFace face_b, double along_a, double along_b) {
  std::vector<std::vector<core::Point3>> out;
  const double same = kSameLineCrossingShare * std::max(lines.first.radius, lines.second.radius);
  const core::Vector3 d = lines.direction;
  for (std::size_t k = 0; k < lines.count; ++k) {
    const core::Point3 o = lines.points[k];
    std::vector<LineCrossing> found;
    for (const auto& [side, face] : {std::pair{&lines.first, face_a}, std::pair{&lines.second, face_b}}) {
      for (const std::vector<core::Point3>& edge : face.boundary.edges()) {
        for (std::size_t i = 0; i + 1 < edge.size(); ++i) add_crossings(*side, o, d, edge[i], edge[i + 1], found);
      }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const LineCrossing& x, const LineCrossing& y) { return core::total_order_less(x.s, y.s); });
    std::vector<LineCrossing> crossings;
    for (const LineCrossing& c : found) {
      if (!crossings.empty() && c.s - crossings.back().s <= same) continue;
      crossings.push_back(c);
    }
    // Neighbouring stretches both inside are one piece (the crossing
    // between them only touched a boundary).
    std::optional<std::size_t> open;
    const auto close = [&](std::size_t last) {
      const LineCrossing& from = crossings[*open];
      const LineCrossing& to = crossings[last];
      std::vector<core::Point3> piece{from.on_boundary};
      for (double c = 1.0; c < kLinePieceChords; c += 1.0) {
        piece.push_back(o + d * (from.s + (to.s - from.s) * c / kLinePieceChords));
      }
      piece.push_back(to.on_boundary);
      out.push_back(std::move(piece));
      open.reset();
    };
    // Whether the stretch between crossings i and i + 1 runs along the
    // face's boundary within the reach at each of its chords' points.
    const auto runs_along = [&](const BoundaryIndex& boundary, double reach, std::size_t i) {
      if (!(reach > 0.0)) return false;
      for (double c = 0.0; c <= kLinePieceChords; c += 1.0) {
        const core::Point3 x = o + d * (crossings[i].s + (crossings[i + 1].s - crossings[i].s) * c / kLinePieceChords);
        if (!boundary_foot(boundary, x, reach)) return false;
      }
      return true;
    };
    for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
      const core::Point3 middle = o + d * ((crossings[i].s + crossings[i + 1].s) / 2.0);
      const bool inside = (inside_face(lines.first, face_a, middle) || runs_along(face_a.boundary, along_a, i)) &&
                          (inside_face(lines.second, face_b, middle) || runs_along(face_b.boundary, along_b, i));
      if (inside && !open) open = i;
      if (!inside && open) close(i);
    }
    if (open) close(crossings.size() - 1);
  }
  return out;
}

}  // namespace lv::boolean
