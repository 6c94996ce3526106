#include "kernel/fillet/wrap_corner.hpp"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "kernel/fillet/arc_blend_record.hpp"
#include "kernel/fillet/blend_face_orientation.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Vertex;

namespace {

// The odd blend's line of centres stands across the common face when the
// sine of its angle to the face's normal is below this.
constexpr double kAcrossSine = 1e-9;
// The two blends' centres lie apart about the torus axis by more than this
// sine of the turn between them (parallel rims make no corner).
constexpr double kLeastTurnSine = 1e-9;

std::size_t slot_of(const BlendEdgeRecord& r, std::size_t face) { return r.faces[0] == face ? 0 : 1; }

// The section of a blend as an arc edge between its two spring vertices
// (face 0 to face 1).
Edge section_edge(const BlendSection& s, const std::array<Vertex, 2>& springs, double d) {
  return Edge::make(springs[0], springs[1],
                    geometry::Curve{section_arc(s.center, s.start_dir * d, s.sweep_dir * d, s.sweep_angle)});
}

}  // namespace

BlendResult<std::optional<CornerPatch>> wrap_corner(const StraightBlendContext& context,
                                                    std::span<const BlendEdgeRecord> blends,
                                                    std::span<const std::size_t> at_vertex) {
  const std::optional<CornerPatch> none;
  if (context.chamfer || context.curvature_continuous || at_vertex.size() != 3) return none;
  const double tol = context.tolerance();
  const double d = context.size;
  // The odd blend: the one whose sense the other two do not share (the
  // signs are exactly +1 or -1).
  std::optional<std::size_t> odd_slot;
  for (std::size_t k = 0; k < 3; ++k) {
    const double s1 = blends[at_vertex[(k + 1) % 3]].sign;
    const double s2 = blends[at_vertex[(k + 2) % 3]].sign;
    if (s1 == s2 && !(blends[at_vertex[k]].sign == s1)) odd_slot = k;
  }
  if (!odd_slot) return none;
  const std::size_t io = at_vertex[*odd_slot];
  const std::size_t ia = at_vertex[(*odd_slot + 1) % 3];
  const std::size_t ib = at_vertex[(*odd_slot + 2) % 3];
  const BlendEdgeRecord& odd = blends[io];
  const BlendEdgeRecord& a = blends[ia];
  const BlendEdgeRecord& b = blends[ib];
  if (odd.arc) return none;
  std::optional<std::size_t> top;
  for (const std::size_t f : a.faces) {
    if (has_face(b, f)) top = f;
  }
  if (!top || has_face(odd, *top)) return none;
  const std::size_t wa = other_face(a, *top);
  const std::size_t wb = other_face(b, *top);
  if (wa == wb || !has_face(odd, wa) || !has_face(odd, wb)) return none;
  const auto& plane = context.planes.at(*top);
  if (!plane || core::magnitude(core::cross(odd.direction, plane->normal)) > kAcrossSine) return none;

  // The torus's centre on the odd blend's line, level with the two blends'
  // ball centres; their sections through it touch its circle of centres.
  const Vector3 up = odd.direction;
  const Point3 k = odd.center + up * core::dot(a.center - odd.center, up);
  const BlendSection sa = blend_section_through(a, k);
  const BlendSection sb = blend_section_through(b, k);
  const BlendSection so = blend_section_through(odd, k);
  const double big = 2.0 * d;
  for (const BlendSection* s : {&sa, &sb}) {
    if (!(std::fabs(core::dot(s->center - k, up)) <= 10.0 * tol) ||
        !(std::fabs(core::distance(s->center, k) - big) <= 10.0 * tol)) {
      return none;
    }
  }
  // The odd blend's section there meets each wall where the other blend does.
  if (!(core::distance(so.center, k) <= 10.0 * tol) ||
      !(core::distance(so.spring_points[slot_of(odd, wa)], sa.spring_points[slot_of(a, wa)]) <= 100.0 * tol) ||
      !(core::distance(so.spring_points[slot_of(odd, wb)], sb.spring_points[slot_of(b, wb)]) <= 100.0 * tol)) {
    return none;
  }
  // The torus turns from a's section to b's the short way about its axis.
  const Vector3 ua = sa.center - k;
  const Vector3 ub = sb.center - k;
  const Vector3 normal = core::cross(ua, ub);
  const double sine = core::magnitude(normal) / (big * big);
  if (!(sine > kLeastTurnSine)) return none;
  const Vector3 axis = normal / core::magnitude(normal);
  const double turn = std::atan2(core::magnitude(normal), core::dot(ua, ub));

  BlendEdgeRecord torus = a;
  torus.spring_points = sa.spring_points;
  torus.center = sa.center;
  torus.direction = core::normalize(core::cross(axis, ua));
  torus.start_dir = sa.start_dir;
  torus.sweep_dir = sa.sweep_dir;
  torus.sweep_angle = sa.sweep_angle;
  torus.arc = BlendEdgeRecord::Arc{k, axis, turn};
  auto surface = arc_blend_surface(torus, d, false);
  if (!surface) return std::unexpected(std::move(surface.error()));

  const std::array<Vertex, 2> a_springs{Vertex(sa.spring_points[0]), Vertex(sa.spring_points[1])};
  const std::array<Vertex, 2> b_springs{Vertex(sb.spring_points[0]), Vertex(sb.spring_points[1])};
  const Vertex& a_top = a_springs[slot_of(a, *top)];
  const Vertex& a_wall = a_springs[slot_of(a, wa)];
  const Vertex& b_top = b_springs[slot_of(b, *top)];
  const Vertex& b_wall = b_springs[slot_of(b, wb)];
  const auto top_arc = arc_spring_edge(torus, a_top, b_top, 10.0 * tol);
  const auto odd_arc = arc_spring_edge(torus, a_wall, b_wall, 10.0 * tol);
  if (!top_arc || !odd_arc) return std::unexpected(failed_stop("the size is too large for this corner"));
  const Edge a_section = section_edge(sa, a_springs, d);
  const Edge b_section = section_edge(sb, b_springs, d);
  // Each section as the builder ends its blend face: from the spring on the
  // record's face 0 to the one on its face 1.
  const Edge odd_section = odd.faces[0] == wa ? *odd_arc : odd_arc->inverse();

  topology::Wire wire;
  wire.edges = {*top_arc, b.faces[0] == *top ? b_section : b_section.inverse(), odd_arc->inverse(),
                a.faces[0] == wa ? a_section : a_section.inverse()};
  if (!wire.is_closed()) return std::unexpected(failed_stop("internal: corner patch is not closed"));
  auto face = oriented_face_from_wire(std::move(wire), std::move(surface->surface), surface->reference,
                                      surface->normal);
  if (!face) return std::unexpected(failed_stop(face.error()));

  // The ring: the common face, a's wall, b's wall, with a, the odd blend and
  // b between them; a's wall and b's wall keep no corner curve of their own
  // (the odd blend's springs are the other blends').
  CornerPatch patch;
  patch.ring_faces = {*top, wa, wb};
  patch.ring_edges = {a.edge, odd.edge, b.edge};
  patch.ring_blends = {ia, io, ib};
  patch.near_springs = {a_top, a_wall, b_wall};
  patch.far_springs = {a_wall, b_wall, b_top};
  patch.section_edges = {{a_section}, {odd_section}, {b_section}};
  patch.face_corner_edges = {{top_arc->inverse()}, {}, {}};
  patch.patch_faces.push_back(std::move(*face));
  return patch;
}

}  // namespace lv::fillet
