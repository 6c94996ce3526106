#include "kernel/fillet/chain_junction.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/chain_ends.hpp"
#include "kernel/fillet/curve_pair.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/interpolation.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;

// Steps of the mitre and end curves' station walks (31 inner stations).
constexpr std::size_t kStationSteps = 32;

NurbsCurve near_row(const NurbsSurface& s) { return geometry::bspline_surface_row_curve(s, 0); }
NurbsCurve far_row(const NurbsSurface& s) { return geometry::bspline_surface_row_curve(s, s.control_points.size() - 1); }

std::pair<double, double> v_range(const NurbsSurface& s) { return geometry::bspline_surface_parameter_range(s).second; }
std::pair<double, double> u_range(const NurbsSurface& s) { return geometry::bspline_surface_parameter_range(s).first; }

// The section's points along the straight line of its parameter plane from
// (first row, near) to (last row, far), each inner station moved along v onto
// the other surface; none when a station cannot be moved.
std::optional<std::vector<Point3>> stations_onto(const NurbsSurface& section, const NurbsSurface& other, double near,
                                                 double far) {
  const auto [u0, u1] = u_range(section);
  ParameterCacheEntry cache;
  std::vector<Point3> out;
  out.reserve(kStationSteps - 1);
  for (std::size_t k = 1; k < kStationSteps; ++k) {
    const double f = static_cast<double>(k) / static_cast<double>(kStationSteps);
    const double u = u0 + f * (u1 - u0);
    const double v = near + f * (far - near);
    const auto moved = iso_curve_surface_crossing_in_fillet(section, other, cache, u, v);
    if (!moved) return std::nullopt;
    out.push_back(geometry::nurbs_surface_subs(section, u, *moved));
  }
  return out;
}

// The curve through the near point, the stations and the far point.
std::optional<NurbsCurve> curve_through(Point3 near, const std::vector<Point3>& stations, Point3 far) {
  std::vector<Point3> points;
  points.reserve(stations.size() + 2);
  points.push_back(near);
  points.insert(points.end(), stations.begin(), stations.end());
  points.push_back(far);
  return geometry::interpolate_points_chord(points);
}

// The stations lie on the conic of a mitre within this share of its chord
// (at least 1): a station is only found to 1e-9 off the other section, and
// near the shared face, where both sections touch that face, that is up to
// some 2e-8 along it.
constexpr double kMitreConicShare = 1e-7;

// The barycentric weights (a, b, c) of x in the triangle p0, p1, p2, of its
// foot in the triangle's plane, and how far x lies off that plane.
struct Barycentric {
  double a, b, c, off;
};
std::optional<Barycentric> barycentric(Point3 x, Point3 p0, Point3 p1, Point3 p2) {
  const Vector3 e0 = p0 - p1;
  const Vector3 e2 = p2 - p1;
  const Vector3 d = x - p1;
  const double g00 = core::dot(e0, e0);
  const double g02 = core::dot(e0, e2);
  const double g22 = core::dot(e2, e2);
  const double det = g00 * g22 - g02 * g02;
  if (!(det > 0.0)) return std::nullopt;
  const double r0 = core::dot(d, e0);
  const double r2 = core::dot(d, e2);
  const double a = (r0 * g22 - r2 * g02) / det;
  const double c = (r2 * g00 - r0 * g02) / det;
  return Barycentric{a, 1.0 - a - c, c, core::distance(p1 + e0 * a + e2 * c, x)};
}

// The mitre of two sections that cross in a plane, as extruded blends of
// one size along straight edges do (two equal cylinders whose axes meet
// cross in ellipses): the conic from the near point to the far point,
// tangent at each to the cut of section `before` by the plane and through
// the middle station, as its exact rational quadratic. A conic with control
// points p0, p1, p2 holds the points of barycentric weights (a, b, c) with
// b^2 = 4 w^2 a c, which gives its middle weight w from one point; a line
// through p1 holds the weights of one ratio c / a = t^2 / (1 - t)^2, which
// gives the parameter t where it meets the conic. None when the stations
// are not on one plane and that conic within `tol`: the interpolated curve
// stands for a crossing of any other shape.
std::optional<NurbsCurve> planar_mitre_conic(Point3 near, const std::vector<Point3>& stations, Point3 far,
                                             Vector3 normal_near, Vector3 normal_far, double tol) {
  if (stations.size() < 3) return std::nullopt;
  const Point3 middle = stations[stations.size() / 2];
  const Vector3 across = core::cross(far - near, middle - near);
  if (!(core::magnitude(across) > 0.0)) return std::nullopt;
  const Vector3 plane = core::normalize(across);
  const auto shoulder =
      segment_closest_points(near, core::cross(plane, normal_near), far, core::cross(plane, normal_far));
  if (!shoulder || !(shoulder->gap <= tol)) return std::nullopt;
  const Point3 p1 = shoulder->midpoint;
  const auto mid = barycentric(middle, near, p1, far);
  if (!mid || !(mid->a > 0.0) || !(mid->b > 0.0) || !(mid->c > 0.0)) return std::nullopt;
  const double w = mid->b / (2.0 * std::sqrt(mid->a * mid->c));
  for (const Point3& x : stations) {
    const auto k = barycentric(x, near, p1, far);
    if (!k || !(k->a > 0.0) || !(k->c > 0.0) || !(k->off <= tol)) return std::nullopt;
    const double t = std::sqrt(k->c) / (std::sqrt(k->a) + std::sqrt(k->c));
    const double b0 = (1.0 - t) * (1.0 - t);
    const double b1 = 2.0 * t * (1.0 - t) * w;
    const double b2 = t * t;
    const Vector3 on = (core::to_vector(near) * b0 + core::to_vector(p1) * b1 + core::to_vector(far) * b2) /
                       (b0 + b1 + b2);
    if (!(core::distance(core::to_point(on), x) <= tol)) return std::nullopt;
  }
  return NurbsCurve{geometry::knot_vector_from_vec({0, 0, 0, 1, 1, 1}),
                    {core::to_homogeneous(near), core::to_homogeneous(p1, w), core::to_homogeneous(far)}};
}

ChainJunction junction(double before_near, double before_far, double after_near, double after_far,
                       const topology::Vertex& near, const topology::Vertex& far, FilletCurve curve) {
  return ChainJunction{before_near, before_far, after_near, after_far, near, far,
                       FilletEdge::make(near, far, std::move(curve))};
}

std::expected<ChainJunction, FilletError> open_end(JunctionContext& c, const ChainEnd& end, bool at_start) {
  const NurbsSurface& s = at_start ? c.sections.front() : c.sections.back();
  const NurbsCurve near_curve = near_row(s);
  const NurbsCurve far_curve = far_row(s);
  if (end.kind == 0) {
    const auto [v0, v1] = v_range(s);
    const double v = at_start ? v0 : v1;
    auto near = cut_seam_at_contact_in_fillet(end.shared_neighbour, end.vertex, row_curve_point(near_curve, v),
                                              c.replacements);
    if (!near) return std::unexpected(near.error());
    auto far = cut_seam_at_contact_in_fillet(end.side_neighbour, end.vertex, row_curve_point(far_curve, v),
                                             c.replacements);
    if (!far) return std::unexpected(far.error());
    const std::size_t column = at_start ? 0 : s.control_points.front().size() - 1;
    return junction(v, v, v, v, *near, *far, geometry::bspline_surface_column_curve(s, column));
  }

  NurbsSurface end_surface = oriented_surface(c.faces[end.end_face]);
  const auto near_cross = curve_pair_intersection_in_fillet(near_curve, end.shared_neighbour.oriented_curve());
  const auto far_cross = curve_pair_intersection_in_fillet(far_curve, end.side_neighbour.oriented_curve());
  if (!near_cross || !far_cross) return geometry_failed(stage::kEndFaceNotReached);
  const double t_near = near_cross->first;
  const double t_far = far_cross->first;
  auto near = cut_seam_at_contact_in_fillet(end.shared_neighbour, end.vertex, row_curve_point(near_curve, t_near),
                                            c.replacements);
  if (!near) return std::unexpected(near.error());
  auto far = cut_seam_at_contact_in_fillet(end.side_neighbour, end.vertex, row_curve_point(far_curve, t_far),
                                           c.replacements);
  if (!far) return std::unexpected(far.error());
  const auto stations = stations_onto(s, end_surface, t_near, t_far);
  if (!stations) return geometry_failed(stage::kEndFaceNotReached);
  auto curve = curve_through(near->point(), *stations, far->point());
  if (!curve) return geometry_failed(stage::kInterpolateEndCurve);
  ChainJunction out = junction(t_near, t_far, t_near, t_far, *near, *far, std::move(*curve));
  c.end_curves.push_back(EndCurve{end.end_face, out.edge});
  return out;
}

std::expected<ChainJunction, FilletError> smooth_junction(JunctionContext& c, std::size_t p, std::size_t i) {
  const NurbsSurface& before = c.sections[p];
  const NurbsSurface& after = c.sections[i];
  const double end_p = v_range(before).second;
  const double start_i = v_range(after).first;
  const FilletEdge& edge = c.chain.wire.edges[i];
  // The junction's vertex on one side: the contact point itself where the
  // side's face runs on, else the cut of the seam between the side's faces.
  const auto side_vertex = [&](std::size_t face_before, std::size_t face_after,
                               Point3 point) -> std::expected<topology::Vertex, FilletError> {
    if (face_before == face_after) return topology::Vertex(point);
    const auto seam = seam_edge_at_junction(c.faces[face_after], edge);
    if (!seam) return std::unexpected(seam.error());
    return cut_seam_at_contact_in_fillet(*seam, edge.front(), point, c.replacements);
  };
  auto near = side_vertex(c.chain.shared_faces[p], c.chain.shared_faces[i], row_curve_point(near_row(after), start_i));
  if (!near) return std::unexpected(near.error());
  auto far = side_vertex(c.chain.adjacent_faces[p], c.chain.adjacent_faces[i], row_curve_point(far_row(after), start_i));
  if (!far) return std::unexpected(far.error());
  return junction(end_p, end_p, start_i, start_i, *near, *far, geometry::bspline_surface_column_curve(after, 0));
}

std::expected<ChainJunction, FilletError> corner(JunctionContext& c, std::size_t p, std::size_t i) {
  // A mitre meets on one shared face; where the near side changes faces at
  // an angle, three faces meet the junction and no mitre is made here.
  if (c.chain.shared_faces[p] != c.chain.shared_faces[i]) return geometry_failed(stage::kCornerNotMet);
  const FilletEdge& edge = c.chain.wire.edges[i];
  const auto seam = seam_edge_at_junction(c.faces[c.chain.adjacent_faces[i]], edge);
  if (!seam) return std::unexpected(seam.error());
  const NurbsSurface& before = c.sections[p];
  const NurbsSurface& after = c.sections[i];

  // Near corner: where the two near contact curves meet.
  const NurbsCurve near_p = near_row(before);
  const NurbsCurve near_i = near_row(after);
  const auto near_cross = curve_pair_intersection_in_fillet(near_p, FilletCurve{near_i});
  if (!near_cross) return geometry_failed(stage::kCornerNotMet);
  const auto [u, v] = *near_cross;

  // Far corner: where the far contact curves cross the seam.
  const FilletCurve z = seam->oriented_curve();
  const auto far_p = curve_pair_intersection_in_fillet(far_row(before), z);
  const auto far_i = curve_pair_intersection_in_fillet(far_row(after), z);
  if (!far_p || !far_i) return geometry_failed(stage::kCornerNotMet);

  const topology::Vertex near(core::midpoint(row_curve_point(near_p, u), row_curve_point(near_i, v)));
  const Point3 far_point = core::midpoint(fillet_curve_subs(z, far_p->second), fillet_curve_subs(z, far_i->second));
  auto far = cut_seam_at_contact_in_fillet(*seam, edge.front(), far_point, c.replacements);
  if (!far) return std::unexpected(far.error());

  const auto stations = stations_onto(before, after, u, far_p->first);
  if (!stations) return geometry_failed(stage::kCornerNotMet);
  // The section's near row at the start of its u range, its far row at the
  // end.
  const auto [row0, row1] = u_range(before);
  const double tol = kMitreConicShare * std::max(1.0, core::distance(near.point(), far->point()));
  const Vector3 normal_near = geometry::nurbs_surface_normal(before, row0, u);
  const Vector3 normal_far = geometry::nurbs_surface_normal(before, row1, far_p->first);
  auto curve = planar_mitre_conic(near.point(), *stations, far->point(), normal_near, normal_far, tol);
  if (!curve) curve = curve_through(near.point(), *stations, far->point());
  if (!curve) return geometry_failed(stage::kInterpolateMiterCurve);
  return junction(u, far_p->first, v, far_i->first, near, *far, std::move(*curve));
}

}  // namespace

std::expected<ChainJunction, FilletError> chain_junction(JunctionContext& context, std::size_t j) {
  const std::size_t n = context.chain.wire.edges.size();
  if (!context.closed && j == 0) return open_end(context, *context.start, true);
  if (!context.closed && j == n) return open_end(context, *context.end, false);
  const std::size_t i = j % n;
  const std::size_t p = (i + n - 1) % n;
  if (context.smooth[i]) return smooth_junction(context, p, i);
  return corner(context, p, i);
}

}  // namespace lv::fillet
