#include "kernel/interface/body_box.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/golden_search.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/core/similarity.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/net_shape.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::interface {
namespace {

using core::kTwoPi;
using core::Point3;

struct Hull {
  api::BoundingBox box = api::BoundingBox::empty();
  bool known = true;
  void add(const Point3& p) {
    if (!core::all_finite(p)) {
      known = false;
      return;
    }
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
  }
  void add_box(const api::BoundingBox& b) {
    add(b.min);
    add(b.max);
  }
};

// The points a curve lies in the convex hull of: a line's ends, a B-spline's
// control points, a NURBS curve's with positive weights; none otherwise.
std::optional<std::vector<Point3>> curve_hull_points(const geometry::Curve& curve) {
  return std::visit(
      geometry::Overloaded{
          [](const geometry::Line& l) -> std::optional<std::vector<Point3>> { return std::vector<Point3>{l.p0, l.p1}; },
          [](const geometry::BsplineCurve<Point3>& b) -> std::optional<std::vector<Point3>> {
            return b.control_points;
          },
          [](const geometry::NurbsCurve& b) -> std::optional<std::vector<Point3>> {
            std::vector<Point3> out;
            for (const core::Vector4& h : b.control_points) {
              if (!(h.w > 0.0)) return std::nullopt;
              out.push_back(core::to_point(h));
            }
            return out;
          },
          [](const auto&) -> std::optional<std::vector<Point3>> { return std::nullopt; },
      },
      static_cast<const geometry::Curve::variant&>(curve));
}

// The box of the 8 corners of b under an affine transform; none for a
// projective one.
std::optional<api::BoundingBox> transformed_box(const api::BoundingBox& b, const core::Matrix4& m) {
  if (m(3, 0) != 0.0 || m(3, 1) != 0.0 || m(3, 2) != 0.0 || m(3, 3) != 1.0) return std::nullopt;
  Hull hull;
  for (int i = 0; i < 8; ++i) {
    const Point3 c{(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
    hull.add(core::transform_point(m, c));
  }
  if (!hull.known) return std::nullopt;
  return hull.box;
}

// A box that contains the whole surface (every parameter of its range), from
// its control net or its closed form; none where neither bounds it (a
// T-spline, negative weights, a revolved parameter or intersection curve, a
// projective placement).
std::optional<api::BoundingBox> surface_hull_box(const geometry::Surface& surface) {
  Hull hull;
  const bool served = std::visit(
      geometry::Overloaded{
          [&](const geometry::Plane&) { return false; },
          [&](const geometry::BsplineSurface<Point3>& s) {
            for (const auto& row : s.control_points) {
              for (const Point3& p : row) hull.add(p);
            }
            return true;
          },
          [&](const geometry::NurbsSurface& s) {
            for (const auto& row : s.control_points) {
              for (const core::Vector4& h : row) {
                if (!(h.w > 0.0)) return false;
                hull.add(core::to_point(h));
              }
            }
            return true;
          },
          [&](const geometry::RevolutionSurface& s) {
            // Each hull point of the profile turns on a circle about the
            // axis; the turned hull lies in the hull of those circles.
            const auto points = curve_hull_points(s.entity.curve);
            if (!points) return false;
            const geometry::Revolution& r = s.entity.revolution;
            const double length = core::magnitude(r.axis);
            if (!(length > 0.0)) return false;
            const core::Vector3 a = r.axis / length;
            Hull entity;
            for (const Point3& p : *points) {
              const Point3 c = r.origin + a * core::dot(p - r.origin, a);
              const double rho = core::distance(p, c);
              const core::Vector3 reach{rho * std::sqrt(std::max(0.0, 1.0 - a.x * a.x)),
                                        rho * std::sqrt(std::max(0.0, 1.0 - a.y * a.y)),
                                        rho * std::sqrt(std::max(0.0, 1.0 - a.z * a.z))};
              entity.add(c - reach);
              entity.add(c + reach);
            }
            if (!entity.known) return false;
            const auto placed = transformed_box(entity.box, s.transform);
            if (!placed) return false;
            hull.add_box(*placed);
            return true;
          },
          [&](const geometry::SphericalSurface& s) {
            const double r = std::fabs(s.entity.radius);
            const core::Vector3 reach{r, r, r};
            const auto placed = transformed_box({s.entity.center - reach, s.entity.center + reach}, s.transform);
            if (!placed) return false;
            hull.add_box(*placed);
            return true;
          },
          [&](const geometry::ToroidalSurface& s) {
            // The entity's axis is z.
            const double ring = std::fabs(s.entity.large_radius) + std::fabs(s.entity.small_radius);
            const double tube = std::fabs(s.entity.small_radius);
            const core::Vector3 reach{ring, ring, tube};
            const auto placed = transformed_box({s.entity.center - reach, s.entity.center + reach}, s.transform);
            if (!placed) return false;
            hull.add_box(*placed);
            return true;
          },
          [&](const auto&) { return false; },
      },
      static_cast<const geometry::Surface::variant&>(surface));
  if (!served || !hull.known || hull.box.is_empty()) return std::nullopt;
  return hull.box;
}

// The part of a B-spline curve over [lo, hi] of its range (ends beyond the
// range are the range's).
template <class P>
geometry::BsplineCurve<P> curve_middle(geometry::BsplineCurve<P> curve, double lo, double hi) {
  const auto [a, b] = geometry::bspline_curve_parameter_range(curve);
  if (hi < b && hi > a) (void)geometry::bspline_curve_split(curve, hi);
  if (lo > a && lo < std::min(hi, b)) curve = geometry::bspline_curve_split(curve, lo);
  return curve;
}

// Control points this close (as a fraction of the net's size) are one.
constexpr double kNetPointSlack = 1e-12;

using geometry::NetShape;

template <class P>
NetShape net_shape(const std::vector<std::vector<P>>& rows) {
  return geometry::net_shape(rows, kNetPointSlack);
}

// The box of the control points of the part of a NURBS net over the face's
// parameter rectangle (with the rectangle's margin), which the face lies in:
// each row cut to the v range, then each column to the u range. None for a
// net with a pole line (where the rectangle may not reach round the pole) or
// a face without a rectangle.
std::optional<api::BoundingBox> face_patch_hull(const topology::Face& face, const geometry::NurbsSurface& net) {
  const auto& rows = net.control_points;
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  const NetShape shape = net_shape(rows);
  if (shape.ragged || shape.has_pole()) return std::nullopt;
  // The rectangle of the boundary's samples as they are: a margin would
  // reach past the faces the surface was trimmed by.
  const auto rect = adapter::face_parameter_box(face, 0.0);
  if (!rect) return std::nullopt;
  std::vector<std::vector<core::Vector4>> cut;
  for (const auto& row : rows) {
    cut.push_back(curve_middle(geometry::NurbsCurve{net.knot_vecs.second, row}, rect->vstart, rect->vend).control_points);
  }
  Hull hull;
  const std::size_t columns = cut.front().size();
  for (std::size_t j = 0; j < columns; ++j) {
    geometry::NurbsCurve column{net.knot_vecs.first, {}};
    for (const auto& row : cut) {
      if (j >= row.size()) return std::nullopt;
      column.control_points.push_back(row[j]);
    }
    for (const core::Vector4& h : curve_middle(std::move(column), rect->ustart, rect->uend).control_points) {
      if (!(h.w > 0.0)) return std::nullopt;
      hull.add(core::to_point(h));
    }
  }
  if (!hull.known || hull.box.is_empty()) return std::nullopt;
  return hull.box;
}

// A face's part of its surface is found from boundary samples located by
// searches that converge to 1e-6 in the parameters: its hull may stand out
// of the edges' box by as much, of the box's size, where the face ends on
// an edge at the box's side.
constexpr double kPatchSlack = 1e-6;
// A surface's hull whose ends are computed from the face's boundary (a
// recognised cone cut to its face) meets the edges' box at the side the
// face ends on, up to the rounding of that computation: this share of the
// box's size.
constexpr double kHullRounding = 1e-12;

api::BoundingBox grown(const api::BoundingBox& b, double fraction) {
  const double g = fraction * (1.0 + core::distance(b.min, b.max));
  const core::Vector3 v{g, g, g};
  return {b.min - v, b.max + v};
}

bool contains(const api::BoundingBox& outer, const api::BoundingBox& inner) {
  return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
         inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

// Samples per edge for the winding of a face's boundary about a point.
constexpr std::size_t kWindingEdgeSegments = 32;
// A boundary sample this close (as a fraction of the radius) to the point
// or its antipode leaves the winding undecided.
constexpr double kWindingPointSlack = 1e-9;

// The centre and radius of a sphere placed by a similarity; none otherwise.
std::optional<std::pair<Point3, double>> placed_sphere(const geometry::SphericalSurface& s) {
  const core::Matrix4& m = s.transform;
  // Its last row exactly (0, 0, 0, 1), its columns' squared lengths and
  // products within 1e-12 of the first's squared length.
  const auto scale =
      core::similarity_scale(m, {.relative = 1e-12, .projective = 0.0, .lengths = core::SimilarityLengths::Squared});
  if (!scale) return std::nullopt;
  const double radius = std::fabs(s.entity.radius) * *scale;
  if (!(radius > 0.0)) return std::nullopt;
  return std::pair{core::transform_point(m, s.entity.center), radius};
}

// Whether a face on the sphere (centre c, radius r) holds the sphere's point
// x, inside or on its boundary: on it when x lies within the boundary
// curve's reach of its sample chords, inside when the boundary, projected
// stereographically from the antipode of x onto the plane across x, winds
// once about x's image the way the face's loops run about its outward
// normal. None when the boundary passes x's antipode, or the face's side
// cannot be told.
std::optional<bool> sphere_face_holds(const topology::Face& face, const geometry::Surface& surface, const Point3& c,
                                      double r, const Point3& x) {
  if (face.boundaries.empty()) return true;
  const core::Vector3 a = (x - c) / r;
  const core::Vector3 e1 = core::normalize(std::fabs(a.x) < 0.9 ? core::cross(core::Vector3::unit_x(), a)
                                                                 : core::cross(core::Vector3::unit_y(), a));
  const core::Vector3 e2 = core::cross(a, e1);
  // The face's normal against the outward one, at the middle of the range.
  const auto [ur, vr] = geometry::surface_range_tuple(surface);
  const double um = 0.5 * (ur.first + ur.second);
  const double vm = 0.5 * (vr.first + vr.second);
  const double side = core::dot(geometry::surface_normal(surface, um, vm), geometry::surface_subs(surface, um, vm) - c);
  if (!(std::fabs(side) > 0.0)) return std::nullopt;
  const double outward = (side > 0.0) == face.orientation ? 1.0 : -1.0;
  double turn = 0.0;
  // The distance from x to the boundary's sample chords, and the reach of
  // the curve between its samples (twice the square of a chord over the
  // radius, more than its sagitta).
  double nearest = std::numeric_limits<double>::infinity();
  double reach = 0.0;
  for (const topology::Wire& wire : face.oriented_boundaries()) {
    std::optional<std::pair<double, double>> previous;
    for (const topology::Edge& edge : wire.edges) {
      const std::vector<Point3> samples = meshing::edge_sample_points(edge, kWindingEdgeSegments);
      for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        nearest = std::min(nearest, core::segment_distance(x, samples[i], samples[i + 1]));
        reach = std::max(reach, 2.0 * core::distance2(samples[i], samples[i + 1]) / r);
      }
      for (const Point3& p : samples) {
        const core::Vector3 q = p - c;
        const double den = r + core::dot(q, a);
        const std::pair<double, double> w{core::dot(q, e1) / den, core::dot(q, e2) / den};
        if (!(den > kWindingPointSlack * r)) return std::nullopt;
        if (!(std::hypot(w.first, w.second) > kWindingPointSlack)) return true;
        if (previous) {
          turn += std::atan2(previous->first * w.second - previous->second * w.first,
                             previous->first * w.first + previous->second * w.second);
        }
        previous = w;
      }
    }
  }
  // A point on the boundary (within the curve's reach of its chords) is
  // held; so is one just outside the face, whose extreme in x's direction
  // then lies short of x by the square of that distance over the radius.
  if (nearest <= reach) return true;
  // Inside, the boundary winds once; outside, not at all.
  return std::round(outward * turn / kTwoPi) == 1.0;
}

// ---- Faces on a surface of revolution ----------------------------------------

// Boundary samples per edge for the parameter span of a face.
constexpr std::size_t kSpanEdgeSegments = 32;
constexpr std::size_t kSpanHintedTrials = 50;
constexpr std::size_t kSpanSearchTrials = 100;
// Points per side of the grid the extremes are first looked for on, the
// golden-section search that polishes them (60 steps, the better probe or
// an end of the last bracket) and the rounds of it.
constexpr std::size_t kExtremeGrid = 33;
constexpr core::GoldenSearchRule kPolish{.max_steps = 60, .ends = core::GoldenEnds::Bracket};
constexpr int kPolishRounds = 4;
// A turn of the boundary this close to the whole (as a fraction of it) is
// taken as the whole.
constexpr double kWholeTurnSlack = 1e-9;
// A boundary angle found this close below a whole turn (the searches
// converge to about 1e-8) is the seam's, at 0.
constexpr double kSeamSnap = 1e-6;

// The angles (in [0, 2 pi)) a face's boundary covers, as [start, start +
// span]: the complement of the widest gap between the boundary samples'
// angles that no boundary chord crosses. None when every gap is crossed
// (the face goes all round).
struct AngleSpan {
  double start = 0.0;
  double span = kTwoPi;
};

double turn_of(double a) {
  const double t = std::fmod(a, kTwoPi);
  return t < 0.0 ? t + kTwoPi : t;
}

// The signed shortest turn from a to b, in (-pi, pi].
double turn_between(double a, double b) {
  double d = std::fmod(b - a, kTwoPi);
  if (d > std::numbers::pi) d -= kTwoPi;
  if (d <= -std::numbers::pi) d += kTwoPi;
  return d;
}

AngleSpan angle_span(std::vector<double> angles, const std::vector<std::pair<double, double>>& chords) {
  for (double& a : angles) {
    a = turn_of(a);
    if (a > kTwoPi - kSeamSnap) a = 0.0;
  }
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
  if (angles.size() < 2) return {};
  // Whether a boundary chord (from a, turning by d) passes the angle x.
  const auto crossed = [&](double x) {
    for (const auto& [a, d] : chords) {
      const double t = turn_of(x - (d >= 0.0 ? a : a + d));
      if (t > 0.0 && t < std::fabs(d)) return true;
    }
    return false;
  };
  double widest = 0.0;
  std::optional<std::size_t> after;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const double lo = angles[i];
    const double hi = i + 1 < angles.size() ? angles[i + 1] : angles.front() + kTwoPi;
    const double gap = hi - lo;
    if (gap <= widest || crossed(turn_of(0.5 * (lo + hi)))) continue;
    widest = gap;
    after = (i + 1) % angles.size();
  }
  if (!after || widest <= kWholeTurnSlack * kTwoPi) return {};
  return {angles[*after], kTwoPi - widest};
}

// The place of the largest value of f over [a, b], by the polishing search
// for the least of its negative (exact, so the same places).
template <class F>
double farthest(const F& f, double a, double b) {
  return core::golden_section_minimum([&](double x) { return -f(x); }, a, b, kPolish).place;
}

// The extreme points, in each direction of each axis, of the surface over
// the rectangle [s0, s1] x [t0, t1] of `at`'s two parameters: the best point
// of a grid, polished by golden-section searches along each parameter in
// turn within the grid cells around it.
template <class At>
std::vector<Point3> rectangle_extremes(const At& at, double s0, double s1, double t0, double t1) {
  const double last = static_cast<double>(kExtremeGrid - 1);
  const double ds = (s1 - s0) / last, dt = (t1 - t0) / last;
  std::vector<Point3> grid;
  grid.reserve(kExtremeGrid * kExtremeGrid);
  for (std::size_t i = 0; i < kExtremeGrid; ++i) {
    for (std::size_t j = 0; j < kExtremeGrid; ++j) {
      grid.push_back(at(s0 + static_cast<double>(i) * ds, t0 + static_cast<double>(j) * dt));
    }
  }
  std::vector<Point3> out;
  for (std::size_t k = 0; k < 3; ++k) {
    for (const double sign : {-1.0, 1.0}) {
      std::size_t best = 0;
      for (std::size_t n = 1; n < grid.size(); ++n) {
        if (sign * grid[n][k] > sign * grid[best][k]) best = n;
      }
      double s = s0 + static_cast<double>(best / kExtremeGrid) * ds;
      double t = t0 + static_cast<double>(best % kExtremeGrid) * dt;
      for (int round = 0; round < kPolishRounds; ++round) {
        s = farthest([&](double x) { return sign * at(x, t)[k]; }, std::max(s0, s - ds), std::min(s1, s + ds));
        t = farthest([&](double x) { return sign * at(s, x)[k]; }, std::max(t0, t - dt), std::min(t1, t + dt));
      }
      const Point3 polished = at(s, t);
      out.push_back(sign * polished[k] >= sign * grid[best][k] ? polished : grid[best]);
    }
  }
  return out;
}

// The extremes of a face on a surface of revolution: those of the surface
// over the span of profile parameters and the turn its boundary covers (the
// whole face when it is such a patch, as a revolve makes it; a face trimmed
// further lies inside). None when a boundary sample is not found on the
// surface.
std::optional<std::vector<Point3>> revolution_face_extremes(const topology::Face& face,
                                                            const geometry::Surface& surface, bool profile_first) {
  double s_lo = std::numeric_limits<double>::infinity();
  double s_hi = -s_lo;
  std::vector<double> angles;
  std::vector<std::pair<double, double>> chords;
  std::optional<geometry::SurfaceParameter> previous;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : wire.edges) {
      cancel::check_cancelled();
      std::optional<double> last_angle;
      for (const Point3& p : meshing::edge_sample_points(edge, kSpanEdgeSegments)) {
        std::optional<geometry::SurfaceParameter> placed;
        if (previous) placed = geometry::surface_search_parameter(surface, p, previous, kSpanHintedTrials);
        if (!placed) placed = geometry::surface_search_parameter(surface, p, std::nullopt, kSpanSearchTrials);
        if (!placed) return std::nullopt;
        previous = placed;
        const double s = profile_first ? placed->first : placed->second;
        const double angle = profile_first ? placed->second : placed->first;
        s_lo = std::min(s_lo, s);
        s_hi = std::max(s_hi, s);
        angles.push_back(angle);
        if (last_angle) chords.emplace_back(*last_angle, turn_between(*last_angle, angle));
        last_angle = angle;
      }
    }
  }
  if (!(s_lo <= s_hi)) return std::nullopt;
  const AngleSpan span = angle_span(std::move(angles), chords);
  const auto at = [&](double s, double angle) {
    const double a = turn_of(angle);
    return profile_first ? geometry::surface_subs(surface, s, a) : geometry::surface_subs(surface, a, s);
  };
  std::vector<Point3> out = rectangle_extremes(at, s_lo, s_hi, span.start, span.start + span.span);
  for (const Point3& p : out) {
    if (!core::all_finite(p)) return std::nullopt;
  }
  return out;
}

// ---- Whether a face holds a point of its surface's parameters ---------------

// A chord between two boundary samples in a surface's parameters: from
// (u, v) by (du, dv).
struct ParameterChord {
  double u = 0.0, v = 0.0, du = 0.0, dv = 0.0;
};

// The chords of a face's boundary in its surface's parameters, as stored
// (they run counter-clockwise about the surface's normal round the face),
// with the period of each parameter in which the surface is closed (0 where
// it is not): a chord's step is the shorter way round, its start within a
// period of the range's start.
struct BoundaryChords {
  std::vector<ParameterChord> chords;
  double u_period = 0.0, v_period = 0.0;
};

double wrapped(double d, double period) { return period > 0.0 ? d - period * std::round(d / period) : d; }

// The chords between each wire's samples, in order and round to the first.
void add_wire_chords(BoundaryChords& b, const std::vector<std::pair<double, double>>& walk) {
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const auto& p = walk[i];
    const auto& q = walk[(i + 1) % walk.size()];
    const ParameterChord c{p.first, p.second, wrapped(q.first - p.first, b.u_period),
                           wrapped(q.second - p.second, b.v_period)};
    if (c.du != 0.0 || c.dv != 0.0) b.chords.push_back(c);
  }
}

// Twice the signed area of (a, b, c).
double orient(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// How far (as a fraction of the chord) the reference point of the hold test
// stands off the boundary chord it is taken beside, to the face's side.
constexpr double kHoldReferenceStep = 1e-7;

// Whether a face holds the point of parameters (u, v): the path from a
// reference point just beside the face's longest boundary chord, on the
// face's side, to (u, v) (the shorter way in a closed parameter) crosses the
// boundary's chords, in every copy of the parameter rectangle it passes, an
// even number of times. `side(u, v)` is 1 where the face lies to the left of
// its boundary at those parameters, -1 where to the right. A zero
// orientation counts as negative throughout, so that a path through a
// sample is counted once.
template <class Side>
bool face_holds_parameter(const BoundaryChords& b, const Side& side, double u, double v) {
  if (b.chords.empty()) return true;
  const ParameterChord* longest = &b.chords.front();
  for (const ParameterChord& c : b.chords) {
    if (std::hypot(c.du, c.dv) > std::hypot(longest->du, longest->dv)) longest = &c;
  }
  const double mu = longest->u + 0.5 * longest->du;
  const double mv = longest->v + 0.5 * longest->dv;
  const double s = side(mu, mv);
  const double pu = mu - s * kHoldReferenceStep * longest->dv;
  const double pv = mv + s * kHoldReferenceStep * longest->du;
  const double qu = pu + wrapped(u - pu, b.u_period);
  const double qv = pv + wrapped(v - pv, b.v_period);
  const double path_u0 = std::min(pu, qu), path_u1 = std::max(pu, qu);
  const double path_v0 = std::min(pv, qv), path_v1 = std::max(pv, qv);
  const int u_copies = b.u_period > 0.0 ? 1 : 0, v_copies = b.v_period > 0.0 ? 1 : 0;
  std::size_t crossings = 0;
  for (const ParameterChord& c : b.chords) {
    for (int m = -u_copies; m <= u_copies; ++m) {
      const double au = c.u + b.u_period * m, bu = au + c.du;
      if (std::max(au, bu) < path_u0 || std::min(au, bu) > path_u1) continue;
      for (int n = -v_copies; n <= v_copies; ++n) {
        const double av = c.v + b.v_period * n, bv = av + c.dv;
        if (std::max(av, bv) < path_v0 || std::min(av, bv) > path_v1) continue;
        const bool p_left = orient(au, av, bu, bv, pu, pv) > 0.0;
        const bool q_left = orient(au, av, bu, bv, qu, qv) > 0.0;
        if (p_left == q_left) continue;
        const bool a_left = orient(pu, pv, qu, qv, au, av) > 0.0;
        const bool b_left = orient(pu, pv, qu, qv, bu, bv) > 0.0;
        if (a_left != b_left) ++crossings;
      }
    }
  }
  return crossings % 2 == 0;
}

// 1 where the face lies to the left of its stored boundary in the surface's
// parameters (u, v): where they run the way round of its normal.
double surface_side(const geometry::Surface& surface, double u, double v) {
  const double jacobian = core::dot(geometry::surface_normal(surface, u, v),
                                    core::cross(geometry::surface_der_mn(surface, 1, 0, u, v),
                                                geometry::surface_der_mn(surface, 0, 1, u, v)));
  return jacobian >= 0.0 ? 1.0 : -1.0;
}

// A point this far (as a fraction of the range) off a pole line stands for
// the pole in the test whether a face holds it.
constexpr double kPoleStep = 1e-6;

// The chords of a face's boundary in a net's parameters (samples found on
// the surface as for a surface of revolution); none when a sample is not
// found.
std::optional<BoundaryChords> net_boundary_chords(const topology::Face& face, const geometry::Surface& surface,
                                                  double u_period, double v_period) {
  BoundaryChords chords{{}, u_period, v_period};
  std::optional<geometry::SurfaceParameter> previous;
  for (const topology::Wire& wire : face.boundaries) {
    std::vector<std::pair<double, double>> walk;
    for (const topology::Edge& edge : wire.edges) {
      cancel::check_cancelled();
      for (const Point3& p : meshing::edge_sample_points(edge, kSpanEdgeSegments)) {
        std::optional<geometry::SurfaceParameter> placed;
        if (previous) placed = geometry::surface_search_parameter(surface, p, previous, kSpanHintedTrials);
        if (!placed) placed = geometry::surface_search_parameter(surface, p, std::nullopt, kSpanSearchTrials);
        if (!placed || !std::isfinite(placed->first) || !std::isfinite(placed->second)) return std::nullopt;
        previous = placed;
        walk.push_back(*placed);
      }
    }
    add_wire_chords(chords, walk);
  }
  return chords;
}

// The extremes of a face on a spline net: those of the surface over the
// rectangle of parameters its boundary spans (a face trimmed inside it lies
// inside), reaching to each pole line the face holds and then across the
// whole range of the other parameter (round the pole); over the whole net
// for a face without boundary. None for other surfaces and when the
// rectangle is not found.
std::optional<std::vector<Point3>> net_face_extremes(const topology::Face& face, const geometry::Surface& surface) {
  const auto& kind = static_cast<const geometry::Surface::variant&>(surface);
  const std::optional<NetShape> shape = std::visit(
      geometry::Overloaded{
          [](const geometry::BsplineSurface<Point3>& net) -> std::optional<NetShape> {
            return net_shape(net.control_points);
          },
          [](const geometry::NurbsSurface& net) -> std::optional<NetShape> { return net_shape(net.control_points); },
          [](const auto&) -> std::optional<NetShape> { return std::nullopt; },
      },
      kind);
  if (!shape || shape->ragged) return std::nullopt;
  const auto [ur, vr] = geometry::surface_range_tuple(surface);
  adapter::ParameterBox rect{ur.first, ur.second, vr.first, vr.second};
  if (!face.boundaries.empty()) {
    const auto found = adapter::face_parameter_box(face, 0.0);
    if (!found) return std::nullopt;
    rect = *found;
    if (shape->has_pole()) {
      const double u_span = ur.second - ur.first, v_span = vr.second - vr.first;
      const auto chords =
          net_boundary_chords(face, surface, shape->u_closed ? u_span : 0.0, shape->v_closed ? v_span : 0.0);
      if (!chords) return std::nullopt;
      const auto side = [&](double u, double v) { return surface_side(surface, u, v); };
      const double um = 0.5 * (ur.first + ur.second), vm = 0.5 * (vr.first + vr.second);
      const auto holds = [&](double u, double v) { return face_holds_parameter(*chords, side, u, v); };
      bool round_u = false, round_v = false;
      if (shape->u_first_pole && holds(ur.first + kPoleStep * u_span, vm)) {
        rect.ustart = ur.first;
        round_v = true;
      }
      if (shape->u_last_pole && holds(ur.second - kPoleStep * u_span, vm)) {
        rect.uend = ur.second;
        round_v = true;
      }
      if (shape->v_first_pole && holds(um, vr.first + kPoleStep * v_span)) {
        rect.vstart = vr.first;
        round_u = true;
      }
      if (shape->v_last_pole && holds(um, vr.second - kPoleStep * v_span)) {
        rect.vend = vr.second;
        round_u = true;
      }
      if (round_v) rect.vstart = vr.first, rect.vend = vr.second;
      if (round_u) rect.ustart = ur.first, rect.uend = ur.second;
    }
  }
  const auto at = [&](double u, double v) { return geometry::surface_subs(surface, u, v); };
  std::vector<Point3> out = rectangle_extremes(at, rect.ustart, rect.uend, rect.vstart, rect.vend);
  for (const Point3& p : out) {
    if (!core::all_finite(p)) return std::nullopt;
  }
  return out;
}

// ---- Faces on a torus ----------------------------------------------------------

// Boundary samples per edge for the extremes along it and for the boundary's
// chords in the parameters of a torus.
constexpr std::size_t kEdgeExtremeSegments = 32;

// The extreme points, in each direction of each axis, of an edge's curve:
// the best of its samples, polished by a golden-section search over the
// sample spans beside each sample at least as far out as its neighbours.
// The edges' own box takes fewer samples and can fall short of a curved
// edge's extremes between them; a sample that stays inside that box by more
// than twice the chords beside it is not polished (the curve between those
// samples does not reach the box's side).
std::vector<Point3> edge_extremes(const topology::Edge& edge, const api::BoundingBox& edges_box) {
  const geometry::Curve curve = edge.curve();
  const auto range = geometry::curve_parameter_range(curve);
  const double t0 = geometry::bound_value(range.first);
  const double t1 = geometry::bound_value(range.second);
  const double dt = (t1 - t0) / static_cast<double>(kEdgeExtremeSegments);
  std::vector<double> ts;
  for (std::size_t i = 0; i <= kEdgeExtremeSegments; ++i) ts.push_back(t0 + static_cast<double>(i) * dt);
  const std::vector<Point3> samples = geometry::curve_points_along(curve, ts);
  std::vector<Point3> out;
  for (std::size_t k = 0; k < 3; ++k) {
    for (const double sign : {-1.0, 1.0}) {
      std::size_t best = 0;
      for (std::size_t n = 1; n < samples.size(); ++n) {
        if (sign * samples[n][k] > sign * samples[best][k]) best = n;
      }
      out.push_back(samples[best]);
      // Each sample at least as far out as its neighbours, of which there
      // can be two nearly alike (a curve bending twice towards the side).
      const double side = sign > 0.0 ? edges_box.max[k] : edges_box.min[k];
      for (std::size_t n = 0; n < samples.size(); ++n) {
        const double here = sign * samples[n][k];
        const double before = n > 0 ? sign * samples[n - 1][k] : -std::numeric_limits<double>::infinity();
        const double after = n + 1 < samples.size() ? sign * samples[n + 1][k] : -std::numeric_limits<double>::infinity();
        // A run of samples alike (an edge flat in this coordinate) is its
        // own extreme: only the best of it is polished.
        if (before > here || after > here || (n != best && before == here && after == here)) continue;
        const double beside = (n > 0 ? core::distance(samples[n - 1], samples[n]) : 0.0) +
                              (n + 1 < samples.size() ? core::distance(samples[n], samples[n + 1]) : 0.0);
        if (sign * side - here > 2.0 * beside) continue;
        const double lo = n == 0 ? t0 : ts[n - 1];
        const double hi = n + 1 == ts.size() ? t1 : ts[n + 1];
        if (!(hi > lo)) continue;
        const double t = farthest([&](double x) { return sign * geometry::curve_subs(curve, x)[k]; }, lo, hi);
        out.push_back(geometry::curve_subs(curve, t));
      }
    }
  }
  return out;
}

// The chords of a face's boundary in the torus's own parameters (azimuth,
// tube angle; both closed), each sample placed on the torus in its frame
// (`to_frame`) by the closed form; none when a sample's parameters are not
// finite.
std::optional<BoundaryChords> torus_boundary_chords(const topology::Face& face, const geometry::Torus& torus,
                                                    const core::Matrix4& to_frame) {
  BoundaryChords chords{{}, kTwoPi, kTwoPi};
  std::optional<std::pair<double, double>> previous;
  for (const topology::Wire& wire : face.boundaries) {
    std::vector<std::pair<double, double>> walk;
    for (const topology::Edge& edge : wire.edges) {
      cancel::check_cancelled();
      for (const Point3& p : meshing::edge_sample_points(edge, kEdgeExtremeSegments)) {
        const auto [u, v, distance] =
            geometry::torus_search_parameter(torus, core::transform_point(to_frame, p), previous);
        if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
        previous = std::pair{u, v};
        walk.emplace_back(turn_of(u), turn_of(v));
      }
    }
    add_wire_chords(chords, walk);
  }
  return chords;
}

// The extremes of a face on a torus: the points where each coordinate is
// stationary on the surface that the face holds, and the extremes along its
// boundary edges, which together hold the face's extremes. For a coordinate
// whose direction is e in the torus's frame (axis z), the stationary points
// lie on the meridians at the azimuth of e's part across the axis and
// opposite, where the tube's angle points along e's projection onto the
// meridian plane, either way. None for a projective placement, a torus
// whose tube reaches its axis or a boundary not found on the surface.
std::optional<std::vector<Point3>> torus_face_extremes(const topology::Face& face, const geometry::Surface& surface,
                                                       const geometry::ToroidalSurface& torus,
                                                       const api::BoundingBox& edges_box) {
  const core::Matrix4& m = torus.transform;
  if (m(3, 0) != 0.0 || m(3, 1) != 0.0 || m(3, 2) != 0.0 || m(3, 3) != 1.0) return std::nullopt;
  if (!(std::fabs(torus.entity.small_radius) < std::fabs(torus.entity.large_radius))) return std::nullopt;
  const auto to_frame = core::inverse(m);
  if (!to_frame) return std::nullopt;
  const auto chords = torus_boundary_chords(face, torus.entity, *to_frame);
  if (!chords) return std::nullopt;
  // In the torus's own parameters: a placement that exchanges the
  // surface's parameters mirrors the sides of its boundary.
  const auto side = [&](double phi, double psi) {
    return torus.orientation ? surface_side(surface, phi, psi) : -surface_side(surface, psi, phi);
  };
  std::vector<Point3> out;
  for (std::size_t k = 0; k < 3; ++k) {
    const double ex = m(k, 0), ey = m(k, 1), ez = m(k, 2);
    const double across = std::hypot(ex, ey);
    const double azimuth = std::atan2(ey, ex);
    for (const double s : {1.0, -1.0}) {
      const double phi = turn_of(s > 0.0 ? azimuth : azimuth + std::numbers::pi);
      const double tube = std::atan2(ez, s * across);
      for (const double psi : {turn_of(tube), turn_of(tube + std::numbers::pi)}) {
        if (!face_holds_parameter(*chords, side, phi, psi)) continue;
        out.push_back(torus.orientation ? geometry::surface_subs(surface, phi, psi)
                                        : geometry::surface_subs(surface, psi, phi));
      }
    }
  }
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : wire.edges) {
      cancel::check_cancelled();
      const std::vector<Point3> extremes = edge_extremes(edge, edges_box);
      out.insert(out.end(), extremes.begin(), extremes.end());
    }
  }
  for (const Point3& p : out) {
    if (!core::all_finite(p)) return std::nullopt;
  }
  return out;
}

// The points a face adds beyond the box of the edges, when they can be told
// without sampling the face: nothing for a plane (it lies in its boundary's
// hull) or a surface whose hull
// (or, for a NURBS surface larger than its face, the hull of the part the
// face uses) lies inside the box, a sphere's extreme points that the face
// holds; none when the face has to be sampled.
std::optional<std::vector<Point3>> face_extremes(const topology::Face& face, const api::BoundingBox& edges_box) {
  const geometry::Surface surface = face.surface();
  const auto& kind = static_cast<const geometry::Surface::variant&>(surface);
  if (std::holds_alternative<geometry::Plane>(kind)) return std::vector<Point3>{};
  const auto hull = surface_hull_box(surface);
  if (hull && contains(grown(edges_box, kHullRounding), *hull)) return std::vector<Point3>{};
  if (const auto* sphere = std::get_if<geometry::SphericalSurface>(&kind)) {
    const auto placed = placed_sphere(*sphere);
    if (!placed) return std::nullopt;
    const auto [c, r] = *placed;
    std::vector<Point3> out;
    for (int k = 0; k < 3; ++k) {
      for (const double sign : {-1.0, 1.0}) {
        core::Vector3 d{};
        d[k] = sign * r;
        const Point3 x = c + d;
        if (x[k] >= edges_box.min[k] && x[k] <= edges_box.max[k]) continue;
        const auto holds = sphere_face_holds(face, surface, c, r, x);
        if (!holds) return std::nullopt;
        if (*holds) out.push_back(x);
      }
    }
    return out;
  }
  if (const auto* revolved = std::get_if<geometry::RevolutionSurface>(&kind)) {
    return revolution_face_extremes(face, surface, revolved->orientation);
  }
  if (const auto* torus = std::get_if<geometry::ToroidalSurface>(&kind)) {
    return torus_face_extremes(face, surface, *torus, edges_box);
  }
  // A surface larger than its face (a blend built past the faces it
  // meets): the hull of the part the face uses.
  const auto* net = std::get_if<geometry::NurbsSurface>(&kind);
  if (net == nullptr) return std::nullopt;
  const auto patch = face_patch_hull(face, *net);
  if (!patch || !contains(grown(edges_box, kPatchSlack), *patch)) return std::nullopt;
  return std::vector<Point3>{};
}

// What a face adds beyond the box of the edges, by the face's content and
// that box (and the surface search's switch, which its searches read): the
// faces a body cut one tool after another keeps, and the box of a plate cut
// by hole after hole, are the same from one body to the next, and each new
// body's box is asked for. At most this many bytes.
constexpr std::size_t kFaceExtremesMemoBytes = std::size_t{4} << 20;

geometry::DigestMemo<std::optional<std::vector<Point3>>>& face_extremes_memo() {
  static geometry::DigestMemo<std::optional<std::vector<Point3>>> memo(kFaceExtremesMemoBytes);
  return memo;
}

// The face is the solid's n-th, whose digest its body's table keeps where
// there is one; `fast_path` is the surface search's switch, read once for
// the body.
std::optional<std::vector<Point3>> remembered_face_extremes(const topology::Face& face,
                                                            const api::BoundingBox& edges_box, bool fast_path,
                                                            const meshing::FaceDigests* digests, std::size_t n) {
  // A plane face adds nothing (face_extremes' first answer), which is told
  // for less than the face's digest costs: that walks all its edges, the
  // hundreds of hole loops of a plate's top and bottom among them.
  const bool plane = face.surface_cell.with([](const geometry::Surface& s) {
    return std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(s));
  });
  if (plane) return std::vector<Point3>{};
  geometry::ContentHasher h(true);
  const std::uint64_t switch_word = fast_path ? 1u : 0u;
  h.write(&switch_word, sizeof switch_word);
  for (std::size_t k = 0; k < 3; ++k) {
    const double bounds[2] = {edges_box.min[k], edges_box.max[k]};
    h.write(bounds, sizeof bounds);
  }
  h.write(meshing::face_digest(digests, n, face));
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = face_extremes_memo().find(key)) return *known;
  auto extremes = face_extremes(face, edges_box);
  const std::size_t bytes = 64 + sizeof key + sizeof extremes + (extremes ? extremes->size() * sizeof(Point3) : 0);
  face_extremes_memo().store(key, extremes, bytes);
  return extremes;
}

// The points every face adds beyond the box of the edges, when no face has
// to be sampled.
std::optional<std::vector<Point3>> faces_extremes(const topology::Solid& solid, const api::BoundingBox& edges_box,
                                                  bool fast_path, const meshing::FaceDigests* digests) {
  if (edges_box.is_empty()) return std::nullopt;
  std::vector<Point3> out;
  std::size_t n = 0;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      cancel::check_cancelled();
      const auto extra = remembered_face_extremes(face, edges_box, fast_path, digests, n++);
      if (!extra) return std::nullopt;
      out.insert(out.end(), extra->begin(), extra->end());
    }
  }
  return out;
}

}  // namespace

std::optional<api::BoundingBox> solid_containing_box(const topology::Solid& solid, const topology::SolidMemo* memo) {
  api::BoundingBox box = meshing::solid_bounding_box(solid, memo).value_or(api::BoundingBox::empty());
  const auto extend = [&box](const core::Point3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
  };
  const bool fast_path = geometry::revolution_fast_path_switch_set();
  const auto digests = meshing::solid_face_digests(solid, memo);
  // Faces whose reach past the edges is known without sampling them (none,
  // or a sphere's extremes they hold): the box of the edges with those.
  if (const auto extremes = faces_extremes(solid, box, fast_path, digests.get())) {
    for (const Point3& p : *extremes) extend(p);
    return box;
  }
  // Otherwise each face on its own: the extremes found on its surface
  // where they can be, else the surface over its parameter rectangle and
  // the face's boundary samples (those off the face left out) for what the
  // rectangle misses (a face reaching around a pole of its surface).
  const api::BoundingBox edges_box = box;
  topology::Shell sampled;
  std::size_t n = 0;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      cancel::check_cancelled();
      auto extremes = remembered_face_extremes(face, edges_box, fast_path, digests.get(), n++);
      if (!extremes) extremes = net_face_extremes(face, face.surface());
      if (extremes) {
        for (const Point3& p : *extremes) extend(p);
        continue;
      }
      const auto surface_box = adapter::face_surface_box(face);
      if (surface_box && !surface_box->is_empty()) {
        extend(surface_box->min);
        extend(surface_box->max);
      }
      sampled.faces.push_back(face);
    }
  }
  if (!sampled.faces.empty()) {
    for (const adapter::BoundaryTriangle& triangle : adapter::shells_boundary_triangles(std::span(&sampled, 1))) {
      for (const core::Point3& p : triangle) extend(p);
    }
  }
  if (box.is_empty()) return std::nullopt;
  return box;
}

}  // namespace lv::interface
