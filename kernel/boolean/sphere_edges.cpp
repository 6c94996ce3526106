#include "kernel/boolean/sphere_edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <unordered_set>

#include "kernel/adapter/face_table.hpp"
#include "kernel/boolean/apart_operands.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

constexpr double kSameSphereFactor = 1e-9;
constexpr double kOnFactor = 1e-7;
constexpr double kPointFactor = 10.0;
constexpr double kPlaneCross = 1e-9;
constexpr double kPlaneCrossClosed = 1e-12;
constexpr double kParallelCosine = 0.999999999;
constexpr double kSpherePoleShare = 0.999999;
constexpr double kFrameFloor = 1e-9;
constexpr double kMaxArcSpan = 2.356194490192345;  // 135 degrees
constexpr double kSpanSlack = 1e-9;
constexpr int kEdgeSpans = 12;
// The arcs from a face's apex leave the ring at least this far (radians)
// from every edge of the other operand leaving the same ring point.
constexpr double kLeastDeparture = 0.08726646259971647;  // 5 degrees
// The apex moves off the ring's pole by at most this much, and by at most
// half the angle from the pole to the ring on either side.
constexpr double kMostTilt = 0.5235987755982988;  // 30 degrees
constexpr double kTiltShares[] = {0.5, 1.0};
constexpr int kApexTiltDirections = 8;
constexpr double kLeastDirection = 1e-12;
// The ring points where two crossing spheres are rebuilt about their
// circle: a quarter turn apart, as the four faces of a made ball span it.
constexpr int kMeetingRingPoints = 4;
using lv::core::kTwoPi;

std::optional<PlacedSphere> sphere_of(const topology::Face& face) { return surface_sphere(face.surface()); }

struct CircleGroup {
  std::vector<Point3> points;
  Vector3 normal;
  double offset = 0.0;
  double length = 0.0;
};

// Where an edge of the other operand on the sphere leaves one of its ends,
// and in which direction.
struct Departure {
  Point3 point;
  Vector3 direction;
};

struct SphereEdges {
  std::vector<CircleGroup> groups;
  std::vector<Departure> departures;
};

double wrap_angle(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  return r;
}

struct CirclePoint {
  double angle;
  Point3 point;
};

void sort_by_angle(std::vector<CirclePoint>& points) {
  std::stable_sort(points.begin(), points.end(),
                   [](const CirclePoint& a, const CirclePoint& b) { return core::total_order_less(a.angle, b.angle); });
}

SphereEdges circle_groups(std::span<const topology::Shell> other, const PlacedSphere& sphere, double on) {
  const double r2 = sphere.radius * sphere.radius;
  SphereEdges found;
  std::vector<CircleGroup>& groups = found.groups;
  std::unordered_set<const void*> seen;  // membership only
  // An edge between two faces on the sphere (one face's seam, used both
  // ways, or the edge between two of its faces) bounds no part of the
  // sphere the other operand covers: a circle through it is no place where
  // the operands' faces part. A piece of a ball kept its faces' meridian,
  // longer than its box's circles, and the ball split there was left
  // across the piece's face. Such edges' ends still leave the ring.
  std::vector<const void*> inner;
  for (const topology::Shell& shell : other) {
    for (const topology::Face& face : shell.faces) {
      const auto s = sphere_of(face);
      if (!s || !(core::distance(s->centre, sphere.centre) <= on) || !(std::abs(s->radius - sphere.radius) <= on)) {
        continue;
      }
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) inner.push_back(edge.identity());
      }
    }
  }
  std::sort(inner.begin(), inner.end(), std::less<>());
  const auto between_sphere_faces = [&](const topology::Edge& edge) {
    const auto [from, to] = std::equal_range(inner.begin(), inner.end(), edge.identity(), std::less<>());
    return to - from > 1;
  };
  for (const topology::Shell& shell : other) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          if (!seen.insert(edge.identity()).second) continue;
          const geometry::Curve curve = edge.curve();
          const auto [t0, t1] = geometry::curve_range_tuple(curve);
          std::array<Point3, kEdgeSpans + 1> p{};
          bool on_sphere = true;
          for (int k = 0; k <= kEdgeSpans && on_sphere; ++k) {
            // Samples in the direction the edge runs.
            const int step = edge.orientation ? k : kEdgeSpans - k;
            p[static_cast<std::size_t>(k)] = geometry::curve_subs(curve, t0 + step * (t1 - t0) / kEdgeSpans);
            on_sphere = std::abs(core::distance(p[static_cast<std::size_t>(k)], sphere.centre) - sphere.radius) <= on;
          }
          if (!on_sphere) continue;
          const Vector3 d0 = geometry::curve_der(curve, t0);
          const Vector3 d1 = geometry::curve_der(curve, t1);
          found.departures.push_back({p[0], edge.orientation ? d0 : -d1});
          found.departures.push_back({p[kEdgeSpans], edge.orientation ? -d1 : d0});
          if (between_sphere_faces(edge)) continue;
          Vector3 m = core::cross(p[6] - p[0], p[12] - p[0]);
          if (!(core::magnitude(m) >= kPlaneCross * r2)) m = core::cross(p[3] - p[0], p[9] - p[0]);
          if (!(core::magnitude(m) >= kPlaneCrossClosed * r2)) continue;
          const Vector3 n = m / core::magnitude(m);
          if (!std::all_of(p.begin(), p.end(), [&](const Point3& q) { return std::abs(core::dot(q - p[0], n)) <= on; })) {
            continue;
          }
          double length = 0.0;
          for (int k = 0; k < kEdgeSpans; ++k) {
            length += core::distance(p[static_cast<std::size_t>(k)], p[static_cast<std::size_t>(k + 1)]);
          }
          const double d = core::dot(p[0] - sphere.centre, n);
          const Point3 front = edge.front().point();
          const Point3 back = edge.back().point();
          auto g = std::find_if(groups.begin(), groups.end(), [&](const CircleGroup& g) {
            const double c = core::dot(g.normal, n);
            return std::abs(c) > kParallelCosine && std::abs(g.offset - c * d) <= on;
          });
          if (g == groups.end()) {
            groups.push_back({{front, back}, n, d, length});
          } else {
            g->points.push_back(front);
            g->points.push_back(back);
            g->length += length;
          }
        }
      }
    }
  }
  return found;
}

// The smallest angle between an arc from a ring point towards the apex and
// an edge of the other operand leaving the same point (pi where none does).
double least_departure(const Vector3& apex, std::span<const Point3> ring, std::span<const Departure> departures,
                       const Point3& c, double point_tol) {
  double least = std::numbers::pi;
  for (const Point3& p : ring) {
    const Vector3 u = core::normalize(p - c);
    const Vector3 toward = apex - u * core::dot(apex, u);
    if (!(core::magnitude(toward) > kLeastDirection)) continue;
    const Vector3 t = core::normalize(toward);
    for (const Departure& d : departures) {
      if (!(core::distance(d.point, p) <= point_tol)) continue;
      const Vector3 along = d.direction - u * core::dot(d.direction, u);
      if (!(core::magnitude(along) > kLeastDirection)) continue;
      const double cosine = std::clamp(core::dot(core::normalize(along), t), -1.0, 1.0);
      least = std::min(least, std::acos(cosine));
    }
  }
  return least;
}

// The apex of the faces on one side of the ring: the pole `pole` (unit,
// from the centre), or where an edge of the other operand leaves a ring
// point nearly along the arc to the pole, the first of the pole tilted
// towards eight directions by half or all of `tilt` whose arcs leave every
// ring point clear of such edges (else the one whose arcs leave them the
// most clearly). An arc starting along another curve of the other operand
// would run beside it at a tiny angle as far as the pole (two nearly great
// circles leaving the ring square do), and no crossing of the two curves
// would tell them apart.
Vector3 face_apex(const Vector3& pole, const Vector3& e1, const Vector3& e2, double tilt,
                  std::span<const Point3> ring, std::span<const Departure> departures, const Point3& c,
                  double point_tol) {
  Vector3 best = pole;
  double best_angle = least_departure(pole, ring, departures, c, point_tol);
  if (best_angle >= kLeastDeparture) return pole;
  for (const double share : kTiltShares) {
    const double b = share * tilt;
    for (int k = 0; k < kApexTiltDirections; ++k) {
      const double turn = kTwoPi * k / kApexTiltDirections;
      const Vector3 side = e1 * std::cos(turn) + e2 * std::sin(turn);
      const Vector3 apex = core::normalize(pole * std::cos(b) + side * std::sin(b));
      const double angle = least_departure(apex, ring, departures, c, point_tol);
      if (angle >= kLeastDeparture) return apex;
      if (angle > best_angle) {
        best = apex;
        best_angle = angle;
      }
    }
  }
  return best;
}

// A sphere seen from a circle on it: centre, radius, the circle's unit
// normal n and the unit e1, e2 across it.
struct SphereFrame {
  Point3 c;
  double r = 0.0;
  Vector3 e1;
  Vector3 e2;
  Vector3 n;
  // The point at longitude theta (from e1 towards e2) and angle phi from n.
  [[nodiscard]] Point3 at(double theta, double phi) const {
    return c + r * ((e1 * std::cos(theta) + e2 * std::sin(theta)) * std::sin(phi) + n * std::cos(phi));
  }
};

// A ring of points on the circle, by increasing angle (three at least, no
// two neighbours more than 135 degrees apart), and the middle of each arc
// from a point to the next.
struct SphereRing {
  std::vector<double> angles;
  std::vector<Point3> points;
  std::vector<Point3> middles;
};

// The sphere as a new checked solid, turned outward, of faces from the
// apex `up` (unit, from the centre, on the side n points to) to each arc of
// the ring at the angle alpha from n, and from `down` on the other side;
// every face has the id given. An apex at its pole keeps the meridians'
// points as the frame gives them.
std::optional<topology::Solid> split_solid(const SphereFrame& f, double alpha, const SphereRing& ring, const Vector3& up,
                                           const Vector3& down, topology::StableId id) {
  const std::size_t count = ring.points.size();
  if (count < 3 || ring.angles.size() != count || ring.middles.size() != count) return std::nullopt;
  const geometry::Surface surface = geometry::SphericalSurface{
      geometry::Sphere{Point3{0, 0, 0}, f.r},
      core::Matrix4{core::extend(f.e1, 0.0), core::extend(f.e2, 0.0), core::extend(f.n, 0.0),
                    core::Vector4{f.c.x, f.c.y, f.c.z, 1.0}},
      true};
  const bool up_at_pole = up == f.n;
  const bool down_at_pole = down == -f.n;
  const topology::Vertex north(up_at_pole ? f.at(0.0, 0.0) : f.c + f.r * up);
  const topology::Vertex south(down_at_pole ? f.at(0.0, std::numbers::pi) : f.c + f.r * down);
  // The middle of the great-circle arc from an apex to a ring point.
  const auto halfway = [&](const Vector3& apex, const Point3& p) {
    return f.c + f.r * core::normalize(apex + core::normalize(p - f.c));
  };
  std::vector<topology::Vertex> vertices;
  for (const Point3& p : ring.points) vertices.emplace_back(p);
  std::vector<topology::Edge> meridians_n;
  std::vector<topology::Edge> meridians_s;
  std::vector<topology::Edge> arcs;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t j = (i + 1) % count;
    const double ti = ring.angles[i];
    auto mn = modeling::new_arc_edge(north, vertices[i],
                                     up_at_pole ? f.at(ti, alpha / 2.0) : halfway(up, ring.points[i]));
    auto ms = modeling::new_arc_edge(vertices[i], south,
                                     down_at_pole ? f.at(ti, (alpha + std::numbers::pi) / 2.0)
                                                  : halfway(down, ring.points[i]));
    auto arc = modeling::new_arc_edge(vertices[i], vertices[j], ring.middles[i]);
    if (!mn || !ms || !arc) return std::nullopt;
    meridians_n.push_back(std::move(*mn));
    meridians_s.push_back(std::move(*ms));
    arcs.push_back(std::move(*arc));
  }
  topology::Shell shell;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t j = (i + 1) % count;
    topology::Wire top;
    top.edges = {meridians_n[i], arcs[i], meridians_n[j].inverse()};
    topology::Wire bottom;
    bottom.edges = {meridians_s[i], meridians_s[j].inverse(), arcs[i].inverse()};
    auto f_top = topology::Face::try_new({std::move(top)}, surface, true);
    auto f_bottom = topology::Face::try_new({std::move(bottom)}, surface, true);
    if (!f_top || !f_bottom) return std::nullopt;
    f_top->id = id;
    f_bottom->id = id;
    shell.faces.push_back(std::move(*f_top));
    shell.faces.push_back(std::move(*f_bottom));
  }
  std::vector<topology::Shell> shells;
  shells.push_back(std::move(shell));
  auto solid = adapter::solid_from_shells(std::move(shells), "sphere");
  if (!solid) return std::nullopt;
  return adapter::orient_outward(std::move(*solid));
}

}  // namespace

std::optional<topology::Solid> split_sphere_along_circle(std::span<const topology::Shell> operand,
                                                         std::span<const topology::Shell> other) {
  // 1. One shell of faces on one sphere.
  if (operand.size() != 1 || operand[0].faces.empty()) return std::nullopt;
  std::optional<PlacedSphere> sphere;
  double same = 0.0;
  double on = 0.0;
  for (const topology::Face& face : operand[0].faces) {
    const auto s = sphere_of(face);
    if (!s) return std::nullopt;
    if (!sphere) {
      sphere = s;
      same = std::max(s->radius, 1.0) * kSameSphereFactor;
      on = std::max(s->radius, 1.0) * kOnFactor;
    } else if (!(core::distance(s->centre, sphere->centre) <= same) || !(std::abs(s->radius - sphere->radius) <= same)) {
      return std::nullopt;
    }
  }
  const Point3 c = sphere->centre;
  const double r = sphere->radius;

  // 2-3. The longest circle (the later one of equal lengths).
  const SphereEdges edges = circle_groups(other, *sphere, on);
  const std::vector<CircleGroup>& groups = edges.groups;
  if (groups.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < groups.size(); ++i) {
    if (groups[i].length >= groups[best].length) best = i;
  }
  const CircleGroup& group = groups[best];
  const Vector3 n = group.normal / core::magnitude(group.normal);
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return std::nullopt;
  const double d = group.offset;
  if (!(std::abs(d) < kSpherePoleShare * r)) return std::nullopt;
  const Vector3 v = group.points.front() - (c + d * n);
  const Vector3 w = v - n * core::dot(v, n);
  if (!(core::magnitude(w) > kFrameFloor)) return std::nullopt;
  const Vector3 e1 = w / core::magnitude(w);
  const Vector3 e2 = core::cross(n, e1);
  const double alpha = std::acos(std::clamp(d / r, -1.0, 1.0));
  const auto at = [&](double theta, double phi) {
    return c + r * ((e1 * std::cos(theta) + e2 * std::sin(theta)) * std::sin(phi) + n * std::cos(phi));
  };

  // 4. Circle points, merged within the point tolerance.
  const double point_tol = kPointFactor * on;
  std::vector<CirclePoint> points;
  for (const Point3& p : group.points) {
    const bool near = std::any_of(points.begin(), points.end(),
                                  [&](const CirclePoint& q) { return core::distance(q.point, p) <= point_tol; });
    if (near) continue;
    points.push_back({wrap_angle(std::atan2(core::dot(p - c, e2), core::dot(p - c, e1))), p});
  }
  if (points.empty()) return std::nullopt;
  sort_by_angle(points);

  // 5. No two neighbours more than 135 degrees apart.
  std::vector<CirclePoint> dense;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const CirclePoint& a = points[i];
    const CirclePoint& b = points[(i + 1) % points.size()];
    const double from = a.angle;
    const double to = a.angle < b.angle ? b.angle : b.angle + kTwoPi;
    const double span = to - from;
    const double pieces = std::max(std::ceil(span / kMaxArcSpan - kSpanSlack), 1.0);
    const int k = static_cast<int>(std::min(pieces, 16.0));  // span <= 2 pi: at most 3 pieces
    dense.push_back(a);
    for (int m = 1; m < k; ++m) {
      const double angle = wrap_angle(from + m * span / k);
      dense.push_back({angle, at(angle, alpha)});
    }
  }
  sort_by_angle(dense);
  const std::size_t count = dense.size();
  if (count < 3) return std::nullopt;

  // 6-7. New topology around the circle.
  std::vector<Point3> ring_points;
  std::vector<double> angles;
  std::vector<Point3> middles;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t j = (i + 1) % count;
    const double ti = dense[i].angle;
    const double tj = ti < dense[j].angle ? dense[j].angle : dense[j].angle + kTwoPi;
    ring_points.push_back(dense[i].point);
    angles.push_back(ti);
    middles.push_back(at((ti + tj) / 2.0, alpha));
  }
  const SphereFrame frame{c, r, e1, e2, n};
  const Vector3 up = face_apex(n, e1, e2, std::min({kMostTilt, alpha / 2.0, (std::numbers::pi - alpha) / 2.0}),
                               ring_points, edges.departures, c, point_tol);
  const Vector3 down = face_apex(-n, e1, e2, std::min({kMostTilt, alpha / 2.0, (std::numbers::pi - alpha) / 2.0}),
                                 ring_points, edges.departures, c, point_tol);
  return split_solid(frame, alpha, SphereRing{angles, ring_points, middles}, up, down, operand[0].faces.front().id);
}

std::optional<MeetingSphereFaces> split_meeting_spheres(std::span<const topology::Face> first,
                                                        std::span<const topology::Face> second, double scale,
                                                        double gap) {
  if (first.empty() || second.empty() || !(gap >= 0.0)) return std::nullopt;
  const std::optional<SphereSheet> a = faces_sphere(first, scale, gap);
  if (!a) return std::nullopt;
  const std::optional<SphereSheet> b = faces_sphere(second, scale, gap);
  if (!b) return std::nullopt;
  const Vector3 between = b->centre - a->centre;
  const double d = core::magnitude(between);
  // Crossing: neither apart nor one inside the other, by more than gap.
  if (!(d - std::abs(a->radius - b->radius) > gap) || !(a->radius + b->radius - d > gap)) return std::nullopt;
  const Vector3 n = between / d;
  // The circle's plane, from the first centre along n, and its radius.
  const double offset = (d * d + a->radius * a->radius - b->radius * b->radius) / (2.0 * d);
  const double rho2 = a->radius * a->radius - offset * offset;
  if (!(rho2 > gap * gap) || !std::isfinite(rho2)) return std::nullopt;
  const double rho = std::sqrt(rho2);
  const double offset_b = offset - d;
  if (!(std::abs(offset) < kSpherePoleShare * a->radius) || !(std::abs(offset_b) < kSpherePoleShare * b->radius)) {
    return std::nullopt;
  }
  // e1 square to n, from the axis n leans on least.
  const Vector3 axis = std::abs(n.x) <= std::abs(n.y) && std::abs(n.x) <= std::abs(n.z) ? Vector3{1, 0, 0}
                       : std::abs(n.y) <= std::abs(n.z)                                 ? Vector3{0, 1, 0}
                                                                                        : Vector3{0, 0, 1};
  const Vector3 e1 = core::normalize(core::cross(n, axis));
  const Vector3 e2 = core::cross(n, e1);
  const Point3 middle = a->centre + n * offset;
  const auto on_circle = [&](double t) { return middle + rho * (e1 * std::cos(t) + e2 * std::sin(t)); };
  // One ring for both spheres, so that their arcs meet point for point.
  SphereRing ring;
  for (int k = 0; k < kMeetingRingPoints; ++k) {
    const double t = kTwoPi * k / kMeetingRingPoints;
    ring.angles.push_back(t);
    ring.points.push_back(on_circle(t));
    ring.middles.push_back(on_circle(t + kTwoPi / (2 * kMeetingRingPoints)));
  }
  const SphereFrame frame_a{a->centre, a->radius, e1, e2, n};
  const SphereFrame frame_b{b->centre, b->radius, e1, e2, n};
  const double alpha_a = std::acos(std::clamp(offset / a->radius, -1.0, 1.0));
  const double alpha_b = std::acos(std::clamp(offset_b / b->radius, -1.0, 1.0));
  std::optional<topology::Solid> split_a = split_solid(frame_a, alpha_a, ring, n, -n, first.front().id);
  if (!split_a) return std::nullopt;
  std::optional<topology::Solid> split_b = split_solid(frame_b, alpha_b, ring, n, -n, second.front().id);
  if (!split_b) return std::nullopt;
  // The first sphere's faces on n's side of the circle lie inside the second
  // ball, the second's on the other side inside the first; inside an
  // operand whose faces face inwards is outside its ball.
  MeetingSphereFaces out;
  const auto sort = [&](topology::Solid& solid, bool outward, bool toward_inside, bool other_outward,
                        std::vector<topology::Face>& inside, std::vector<topology::Face>& outside) {
    for (topology::Shell& shell : solid.boundaries) {
      for (topology::Face& face : shell.faces) {
        // The face's corners: its apex off the plane, two ring points on it.
        core::Vector3 sum{0, 0, 0};
        std::size_t corners = 0;
        for (const topology::Wire& wire : face.boundaries) {
          for (const topology::Edge& edge : wire.edges) {
            sum = sum + (edge.front().point() - middle);
            ++corners;
          }
        }
        const bool toward = corners > 0 && core::dot(sum, n) > 0.0;
        if (!outward) face.orientation = !face.orientation;
        ((toward == toward_inside) == other_outward ? inside : outside).push_back(std::move(face));
      }
    }
  };
  sort(*split_a, a->outward, true, b->outward, out.first_inside, out.first_outside);
  sort(*split_b, b->outward, false, a->outward, out.second_inside, out.second_outside);
  return out;
}

}  // namespace lv::boolean
