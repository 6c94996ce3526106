#include "kernel/modeling/revolve.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/planar_loops.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/profile_edges.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Face;
using topology::Shell;
using topology::Vertex;
using topology::Wire;

constexpr double kDegree = 0.017453292519943295;
constexpr double kMinAxisLength = 1e-12;
constexpr double kMinAngleDegrees = 1e-6;
constexpr double kStepDegrees = 90.0;
constexpr std::size_t kMaxSteps = 4;
// Samples per profile edge when the profile is measured against the axis.
constexpr std::size_t kEdgeSamples = 9;
// A point p is on the axis when |d x (p - o)| < (|p - o| + L) kOnAxisRatio,
// L the profile's judging length (geometry::loops_judging_length).
constexpr double kOnAxisRatio = 1e-7;
// Signed distances across the axis within this fraction of the profile's
// span are tolerated.
constexpr double kCrossingRatio = 1e-7;
constexpr double kMinSpan = 1e-9;
// A pole: every component of (p - o) x d at most this times the profile's
// judging length.
constexpr double kPoleTolerance = 1e-6;
// The sine between the profile normal and the axis below which the profile
// plane counts as square to the axis.
constexpr double kSquareToAxisSine = 1e-6;

api::KernelError invalid_revolve(std::string message, std::optional<std::string> hint = std::nullopt) {
  return api::KernelError::invalid(std::move(message), std::move(hint));
}

bool on_axis(Point3 p, Point3 o, Vector3 d, double scale) {
  const Vector3 r = p - o;
  return core::magnitude(core::cross(d, r)) < (core::magnitude(r) + scale) * kOnAxisRatio;
}

bool is_pole(Point3 p, Point3 o, Vector3 d, double scale) {
  const Vector3 c = core::cross(p - o, d);
  const double reach = kPoleTolerance * scale;
  return std::fabs(c.x) <= reach && std::fabs(c.y) <= reach && std::fabs(c.z) <= reach;
}

// The edge's curve in the direction the edge is used.
geometry::Curve curve_in_use(const Edge& e) {
  geometry::Curve c = e.curve();
  if (!e.orientation) geometry::curve_invert(c);
  return c;
}

// The 9 samples of an edge at equal steps over its curve's range, in the
// direction the edge is used.
std::vector<Point3> edge_samples(const Edge& e) {
  const geometry::Curve c = curve_in_use(e);
  const auto [t0, t1] = geometry::curve_range_tuple(c);
  std::vector<Point3> out;
  out.reserve(kEdgeSamples);
  for (std::size_t i = 0; i < kEdgeSamples; ++i) {
    out.push_back(geometry::curve_subs(c, t0 + static_cast<double>(i) * (t1 - t0) / 8.0));
  }
  return out;
}

bool edge_on_axis(const Edge& e, Point3 o, Vector3 d, double scale) {
  for (const Point3& p : edge_samples(e)) {
    if (!on_axis(p, o, d, scale)) return false;
  }
  return true;
}

std::vector<Edge> walk_edges(const std::vector<Wire>& wires) {
  std::vector<Edge> out;
  for (const auto& w : wires) out.insert(out.end(), w.edges.begin(), w.edges.end());
  return out;
}

// The edge used so that it runs from `from` (its other end the far vertex).
Edge running_from(const Edge& e, const Vertex& from) { return e.front().same(from) ? e : e.inverse(); }

// One side face with what the pole closing needs to rebuild it.
struct SideRecord {
  Face face;
  Edge edge0;
  Edge arc_front;  // at edge0's first vertex in walk order
  Edge arc_back;   // at its last vertex
};

SideRecord side_record(const Edge& edge0, const Edge& edge1, ArcMap& arcs, Point3 o, Vector3 a, double theta) {
  const auto arc_at = [&](const Vertex& v, const Vertex& turned) {
    auto it = arcs.find(v.identity());
    if (it == arcs.end()) {
      const Point3 p = v.point();
      const Point3 m = o + a * core::dot(p - o, a);
      const Vector3 r = p - m;
      it = arcs.emplace(v.identity(), Edge::make(v, turned, arc_in_frame(theta, r, core::cross(a, r), a, m))).first;
    }
    return it->second;
  };
  const Edge af = arc_at(edge0.front(), edge1.front());
  const Edge ab = arc_at(edge0.back(), edge1.back());
  Wire wire = edge0.orientation ? Wire{{edge0, ab, edge1.inverse(), af.inverse()}}
                                : Wire{{af, edge1, ab.inverse(), edge0.inverse()}};
  const geometry::Surface surface =
      geometry::RevolutionSurface{geometry::RevolvedCurve{edge0.curve(), geometry::Revolution{o, a}}};
  // Four distinct vertices: the wire is closed and simple by construction.
  std::vector<Wire> wires;
  wires.push_back(std::move(wire));
  return {assembled_face(std::move(wires), surface, edge0.orientation), edge0, af, ab};
}

// The face's image under m with the vertex and edge maps started afresh for
// every wire, as the rotational sweeps make their copies.
Face turned_face(const Face& face, const core::Matrix4& m) {
  topology::ElementCopy copy(m);
  Face out = face;
  for (Wire& w : out.boundaries) {
    copy.new_scope();
    w = copy.wire(w);
  }
  out.surface_cell = topology::SharedCell<geometry::Surface>(geometry::surface_transformed(face.surface(), m));
  out.id = 0;
  return out;
}

std::vector<std::vector<SideRecord>> full_revolution_sectors(const Wire& wire, const core::Matrix4& q, Point3 o,
                                                             Vector3 d, double arc_angle) {
  std::vector<std::vector<SideRecord>> sectors;
  sectors.reserve(4);
  const auto sector = [&](const Wire& from, const Wire& to) {
    ArcMap arcs;
    std::vector<SideRecord> out;
    out.reserve(std::min(from.edges.size(), to.edges.size()));
    for (std::size_t i = 0; i < from.edges.size() && i < to.edges.size(); ++i) {
      out.push_back(side_record(from.edges[i], to.edges[i], arcs, o, d, arc_angle));
    }
    sectors.push_back(std::move(out));
  };
  Wire current = wire;
  for (int k = 0; k < 3; ++k) {
    Wire next = rotated_wire_copy(current, q);
    sector(current, next);
    current = std::move(next);
  }
  // The fourth sector ends on the wire's own vertices: no seam of copies.
  sector(current, wire);
  return sectors;
}

std::vector<Face> faces_of(std::vector<std::vector<SideRecord>> sectors) {
  std::vector<Face> out;
  std::size_t count = 0;
  for (const auto& s : sectors) count += s.size();
  out.reserve(count);
  for (auto& s : sectors) {
    for (auto& r : s) out.push_back(std::move(r.face));
  }
  return out;
}

std::vector<Shell> partial_turn_sweep(const Face& f, Point3 o, Vector3 d, double angle) {
  const double a = angle * kDegree;
  const Vector3 t = a < 0.0 ? -d : d;
  const std::size_t steps =
      std::min(kMaxSteps, std::max<std::size_t>(1, core::saturating_cast<std::size_t>(std::ceil(std::fabs(angle) / kStepDegrees))));
  const double theta = std::fabs(a) / static_cast<double>(steps);
  const core::Matrix4 m = rotation_about_axis(o, t, theta);
  std::vector<Face> faces;
  Face start = f;
  start.orientation = !f.orientation;
  faces.push_back(std::move(start));
  Face current = f;
  for (std::size_t k = 0; k < steps; ++k) {
    Face next = turned_face(current, m);
    ArcMap arcs;
    const auto lower = walk_edges(current.oriented_boundaries());
    const auto upper = walk_edges(next.oriented_boundaries());
    for (std::size_t i = 0; i < lower.size() && i < upper.size(); ++i) {
      faces.push_back(rotational_side_face(lower[i], upper[i], arcs, o, t, theta));
    }
    current = std::move(next);
  }
  faces.push_back(std::move(current));
  return {Shell{std::move(faces)}};
}

std::vector<Shell> full_turn(const Face& f, Point3 o, Vector3 d) {
  std::vector<Shell> shells;
  for (const Wire& w : f.oriented_boundaries()) shells.push_back(Shell{quarter_turn_revolution(w, o, d)});
  return shells;
}

std::expected<std::vector<Shell>, api::KernelError> axis_touching_turn(const Face& f, Point3 o, Vector3 d,
                                                                       double scale) {
  if (f.boundaries.size() > 1) return std::unexpected(invalid_revolve("a profile touching the axis cannot have holes"));
  const Wire wire = f.oriented_boundaries().at(0);
  std::optional<std::size_t> on_axis_edge;
  for (std::size_t i = 0; i < wire.edges.size() && !on_axis_edge; ++i) {
    const Edge& e = wire.edges[i];
    if (on_axis(e.front().point(), o, d, scale) && on_axis(e.back().point(), o, d, scale) &&
        edge_on_axis(e, o, d, scale)) {
      on_axis_edge = i;
    }
  }
  if (!on_axis_edge) return std::unexpected(invalid_revolve("on-axis edge not found"));
  Wire open = wire_after_edge(wire, *on_axis_edge);
  if (open.edges.empty()) return std::unexpected(invalid_revolve("on-axis edge not found"));
  const bool start_pole = is_pole(open.edges.front().front().point(), o, d, scale);
  const bool end_pole = is_pole(open.edges.back().back().point(), o, d, scale);

  if (open.edges.size() == 1 && end_pole) {
    // One edge from pole to pole (a semicircle on its diameter): halved, so
    // that each half has one pole.
    const Edge e = open.edges.front();
    geometry::Curve first = curve_in_use(e);
    const auto [t0, t1] = geometry::curve_range_tuple(first);
    const double t = (t0 + t1) * 0.5;
    const Vertex middle(geometry::curve_subs(first, t));
    geometry::Curve second = geometry::curve_cut(first, t);
    open.edges = {Edge::make(e.front(), middle, std::move(first)), Edge::make(middle, e.back(), std::move(second))};
  }

  auto sectors = full_revolution_sectors(open, rotation_about_axis(o, d, kQuarterTurn), o, d, kQuarterTurn);
  const std::size_t m = open.edges.size();
  // The rebuilt pole face, taken in its own direction.
  const auto rebuilt = [](const Face& old, Wire wire3) {
    geometry::Surface surface = old.surface();
    if (!old.orientation) surface = geometry::surface_inverted(surface);
    auto face = Face::try_new({std::move(wire3)}, std::move(surface), true);
    if (!face) throw core::KernelFault(std::string(topology::to_string(face.error())));
    return std::move(*face);
  };
  if (start_pole) {
    // P_j from the pole to outer_j: the open wire's first edge, then new
    // edges along the turned copies' first edges.
    const Vertex pole = open.edges.front().front();
    std::vector<Edge> p{open.edges.front()};
    std::vector<Vertex> outer;
    for (std::size_t j = 0; j < 4; ++j) outer.push_back(sectors[j][0].edge0.back());
    for (std::size_t j = 1; j < 4; ++j) {
      geometry::Curve c = curve_in_use(sectors[j][0].edge0);
      geometry::curve_invert(c);
      p.push_back(Edge::make(outer[j], pole, std::move(c)));
    }
    p.push_back(p.front());
    outer.push_back(outer.front());
    for (std::size_t j = 0; j < 4; ++j) {
      SideRecord& r = sectors[j][0];
      r.face = rebuilt(r.face, Wire{{running_from(p[j], pole), r.arc_back, running_from(p[j + 1], outer[j + 1])}});
    }
  }
  if (end_pole) {
    // Q_j from outer_j to the pole: the open wire's last edge, then new edges
    // along the turned copies' last edges.
    const Vertex pole = open.edges.back().back();
    std::vector<Edge> q{open.edges.back()};
    std::vector<Vertex> outer;
    for (std::size_t j = 0; j < 4; ++j) outer.push_back(sectors[j][m - 1].edge0.front());
    for (std::size_t j = 1; j < 4; ++j) {
      geometry::Curve c = curve_in_use(sectors[j][m - 1].edge0);
      geometry::curve_invert(c);
      q.push_back(Edge::make(pole, outer[j], std::move(c)));
    }
    q.push_back(q.front());
    outer.push_back(outer.front());
    for (std::size_t j = 0; j < 4; ++j) {
      SideRecord& r = sectors[j][m - 1];
      r.face = rebuilt(r.face, Wire{{running_from(q[j], outer[j]), running_from(q[j + 1], pole), r.arc_front.inverse()}});
    }
  }
  return std::vector<Shell>{Shell{faces_of(std::move(sectors))}};
}

// The finishing steps every revolved solid passes through: assembly, flat
// faces made planar, assembly again, faces turned outward. The first
// assembly's checks are not run: making faces planar changes no edge use
// (a face with a clear flag gets its wires inverted and its flag set, which
// keeps every edge's direction), so the second assembly refuses exactly what
// the first would have, with the same message.
std::expected<topology::Solid, api::KernelError> finish(std::vector<Shell> shells, Vector3 d) {
  topology::Solid solid;
  solid.boundaries = std::move(shells);
  topology::Solid planar = planarize_revolution_faces(std::move(solid), d);
  auto checked = adapter::solid_from_shells(std::move(planar.boundaries), kRevolveLabel);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return adapter::orient_outward(std::move(*checked));
}

}  // namespace

core::Matrix4 rotation_about_axis(Point3 o, Vector3 a, double angle) {
  const core::Matrix4 r = core::Matrix4::from_matrix3(core::rotation(a, angle));
  return core::Matrix4::from_translation(core::to_vector(o)) * r * core::Matrix4::from_translation(-core::to_vector(o));
}

Face rotational_side_face(const Edge& edge0, const Edge& edge1, ArcMap& arcs, Point3 o, Vector3 a, double theta) {
  return side_record(edge0, edge1, arcs, o, a, theta).face;
}

Wire rotated_wire_copy(const Wire& wire, const core::Matrix4& m) {
  topology::ElementCopy copy(m);
  return copy.wire(wire);
}

Wire wire_after_edge(const Wire& wire, std::size_t i) {
  const std::size_t k = wire.edges.size();
  Wire out;
  for (std::size_t j = 1; j < k; ++j) out.edges.push_back(wire.edges[(i + j) % k]);
  return out;
}

std::vector<Face> full_revolution(const Wire& wire, const core::Matrix4& q, Point3 o, Vector3 d, double arc_angle) {
  return faces_of(full_revolution_sectors(wire, q, o, d, arc_angle));
}

std::vector<Face> quarter_turn_revolution(const Wire& wire, Point3 o, Vector3 d) {
  return full_revolution(wire, rotation_about_axis(o, d, kQuarterTurn), o, d, kQuarterTurn);
}

std::expected<api::BodyHandle, api::KernelError> revolve(const api::BodyHandle& profile, Point3 axis_point,
                                                         Vector3 axis_direction, double angle_degrees) {
  auto face = topology::face_of(profile);
  if (!face) return std::unexpected(std::move(face.error()));
  if (!core::all_finite(axis_direction) || !(core::magnitude(axis_direction) >= kMinAxisLength)) {
    return std::unexpected(invalid_revolve("revolve axis direction must be non-zero"));
  }
  if (!std::isfinite(angle_degrees) || std::fabs(angle_degrees) < kMinAngleDegrees) {
    return std::unexpected(invalid_revolve("revolve angle must be non-zero"));
  }
  const Vector3 d = core::normalize(axis_direction);
  const Point3 o = axis_point;
  const Face* source = *face;
  return api::run_guarded(kRevolveLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    const Face copy = topology::copy_face(*source);
    const auto n = face_plane_normal(copy);
    if (!n) return std::unexpected(invalid_revolve("profile is not planar"));
    // A profile in a plane square to the axis would sweep no volume.
    if (!(core::magnitude(core::cross(*n, d)) >= kSquareToAxisSine)) {
      return std::unexpected(invalid_revolve("revolve axis is perpendicular to the profile plane"));
    }
    const Vector3 w = core::cross(*n, d);
    const std::vector<Edge> edges = walk_edges(copy.oriented_boundaries());
    std::vector<std::vector<Point3>> samples;
    samples.reserve(edges.size());
    for (const Edge& e : edges) samples.push_back(edge_samples(e));
    // The on-axis and pole tests are measured at the profile's judging
    // length, so that a small profile's bore is told from the axis as a
    // large one's is.
    const double scale = geometry::loops_judging_length(geometry::loops_extent(samples));
    bool touching = false;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const auto& edge_points : samples) {
      bool all_on_axis = true;
      for (const Point3& p : edge_points) {
        all_on_axis = all_on_axis && on_axis(p, o, d, scale);
        const double s = core::dot(p - o, w);
        if (!std::isnan(s)) {
          lo = std::min(lo, s);
          hi = std::max(hi, s);
        }
      }
      touching = touching || all_on_axis;
    }
    const double span = std::max(std::fabs(hi - lo), kMinSpan);
    if (lo < -kCrossingRatio * span && hi > kCrossingRatio * span) {
      return std::unexpected(invalid_revolve("revolve profile crosses the axis", "keep the whole profile on one side of the axis"));
    }
    const bool full = std::fabs(angle_degrees) >= kFullTurnDegrees;
    if (touching && !full) return std::unexpected(invalid_revolve("a profile touching the axis can only be revolved 360°"));
    std::vector<Shell> shells;
    if (touching) {
      auto touched = axis_touching_turn(copy, o, d, scale);
      if (!touched) return std::unexpected(std::move(touched.error()));
      shells = std::move(*touched);
    } else if (full) {
      shells = full_turn(copy, o, d);
    } else {
      shells = partial_turn_sweep(copy, o, d, angle_degrees);
    }
    auto solid = finish(std::move(shells), d);
    if (!solid) return std::unexpected(std::move(solid.error()));
    if (auto ok = check_finite_solid(kRevolveLabel, *solid); !ok) return std::unexpected(std::move(ok.error()));
    return solid_handle(std::move(*solid));
  });
}

}  // namespace lv::modeling
