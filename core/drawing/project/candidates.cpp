/*
 * Turns a scene into the curve candidates of one view: point lists with a class, a shape and a
 * mean depth. build_candidates collects the model edges first, then the silhouettes computed from
 * the faces, and with a section offset cuts them all at the plane. Edge candidates leave their
 * probes empty, while silhouettes carry one probe per point, moved sideways by the probe offset.
 * The cut has to keep points and probes in step.
 */
#include "core/drawing/project/candidates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "kernel/core/numeric.hpp"

namespace lv::drawing::project {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

constexpr double kMinLength = 1e-300;
// Largest cosine between the viewing direction and the radius at a line for that line to count as
// outline.
constexpr double kOutlineCosine = 1e-6;
constexpr double kMinGradient = 1e-9;
// A face whose normals all have a smaller component along the viewing direction is seen edge-on
// throughout and gets no contour.
constexpr double kFlatFace = 1e-6;
constexpr double kMinNormalLength = 0.5;
constexpr double kMinAxialSpan = 1e-9;
// Circle fit: at least this many points; a point off the circle by more than
// this fraction of the radius rejects it; a closed wiggle below this fraction
// of the radius is no circle.
constexpr std::size_t kMinCirclePoints = 5;
constexpr double kCircleFitSingular = 1e-12;
// On a radius of 50 a point may lie 0.1 off the circle.
constexpr double kCircleDeviation = 0.002;
constexpr double kTinyCircleFraction = 0.09;


// Divides by the count, so the span must not be empty: no points would give NaN.
double mean_depth(const ViewFrame& f, std::span<const Point3> points) {
  double sum = 0.0;
  for (const Point3& p : points) sum += view_depth(f, p);
  return sum / static_cast<double>(points.size());
}

std::optional<Vector3> unit(Vector3 v) {
  const double length = core::magnitude(v);
  // The negated comparison also rejects a NaN length. Callers supply their own fallback direction.
  if (!(length > kMinLength) || !std::isfinite(length)) return std::nullopt;
  return v / length;
}

double distance_to_chord(Point3 p, Point3 a, Point3 b) {
  const Vector3 ab = b - a;
  const double len2 = core::magnitude2(ab);
  // Clamping measures to the segment, not to its infinite line; when a and b coincide, t is 0 and
  // the result is the distance to a.
  const double t = len2 > 0.0 ? std::clamp(core::dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
  return core::distance(p, a + ab * t);
}

}  // namespace

// Keeps each step-th point, where step is a power of two that divides the segment count, so the
// first and last points stay. With 24 segments the step can reach 8 at most, since 16 does not
// divide 24.
std::vector<Point3> thin_curve_points(std::span<const Point3> points, double chord, double spacing) {
  const std::size_t segments = points.empty() ? 0 : points.size() - 1;
  std::size_t step = 1;
  // Each doubling of the step keeps every other point the last step kept,
  // while every new segment is no longer than the spacing and every point
  // it leaves out lies within the chord tolerance of the segment that skips
  // it (NaN fails both).
  while (segments % (2 * step) == 0 && segments / (2 * step) >= kMinCurveSegments) {
    const std::size_t next = 2 * step;
    bool close = true;
    for (std::size_t i = 0; i + next <= segments && close; i += next) {
      const Point3 a = points[i];
      const Point3 b = points[i + next];
      close = core::distance(a, b) <= spacing;
      // The left-out points are tested against the original polyline at each doubling, so the
      // error does not build up from step to step.
      for (std::size_t j = i + 1; j < i + next && close; ++j) close = distance_to_chord(points[j], a, b) <= chord;
    }
    if (!close) break;
    step = next;
  }
  std::vector<Point3> out;
  out.reserve(segments / step + 1);
  for (std::size_t i = 0; i < points.size(); i += step) out.push_back(points[i]);
  return out;
}

namespace {

void edge_candidates(const ProjectionScene& scene, const ViewFrame& frame, const ProjectionTolerances& tol,
                     std::vector<CurveCandidate>& out) {
  for (const SceneEdge& edge : scene.edges) {
    // The cylinder index is read only when the edge is flagged as a cylinder line; at() throws for
    // one out of range.
    const bool on_outline = edge.on_cylinder_line &&
                            lies_on_revolution_outline(edge.points, scene.cylinders.at(edge.cylinder_index), frame.dir);
    // A seam is kept only where it happens to form the outline in this view.
    if (edge.seam && !on_outline) continue;
    CurveCandidate c;
    c.id = edge.id;
    // A sharp edge stays an Edge even on the outline; only smooth edges are split into Silhouette
    // and Tangent.
    c.cls = !edge.smooth ? CurveClass::Edge : (on_outline ? CurveClass::Silhouette : CurveClass::Tangent);
    if (edge.kind == 0) {
      const Point3 first = edge.points.front();
      const Point3 last = edge.points.back();
      // A length of 10 at a spacing of 3 gives 4 segments before clamping. The saturating cast
      // keeps a huge ratio from overflowing the integer.
      const double raw = std::ceil(core::distance(first, last) / tol.sample_spacing);
      const std::uint64_t n =
          std::clamp(core::saturating_cast<std::uint64_t>(raw), kMinStraightSegments, kMaxStraightSegments);
      c.points.reserve(n + 1);
      for (std::uint64_t i = 0; i < n; ++i) {
        c.points.push_back(first + (last - first) * (static_cast<double>(i) / static_cast<double>(n)));
      }
      c.points.push_back(first + (last - first) * 1.0);
      c.shape = CandidateShape::Straight;
    } else if (edge.kind == 1 && edge.center && edge.radius && edge.normal &&
               std::fabs(core::dot(*edge.normal, frame.dir)) > kEndOnCosine) {
      // The circle's normal runs nearly along the viewing direction, so it projects with its own
      // radius and needs no fit. Tilted circles go to the branch below.
      c.shape = CandidateShape::Circular;
      c.center = view_point(frame, *edge.center);
      c.radius = *edge.radius;
      c.points = edge.view_points.empty() ? edge.points : edge.view_points;
    } else {
      // The fit and the depth read the whole polyline, so that thinning
      // changes neither the shape, its centre and radius, nor the order of
      // the edge's runs among the others.
      std::vector<Point2> flat;
      flat.reserve(edge.points.size());
      for (const Point3& p : edge.points) flat.push_back(view_point(frame, p));
      if (const auto fit = fit_projected_circle(flat)) {
        c.shape = CandidateShape::Circular;
        c.center = fit->center;
        c.radius = fit->radius;
      } else {
        c.shape = CandidateShape::Polyline;
      }
      c.points = edge.view_points.empty() ? edge.points : edge.view_points;
    }
    // The probes are the points (left empty, see probes_of). A curved
    // edge's depth is that of its whole polyline.
    c.depth = mean_depth(frame, edge.kind == 0 ? c.points : edge.points);
    out.push_back(std::move(c));
  }
}

// Chains of the contour where the vertex normals turn from facing the viewer
// to facing away.
std::vector<std::vector<Point3>> contour_chains(const SceneFace& face, std::span<const double> g) {
  // `g` holds one value per vertex, the normal's component along the viewing direction. Each
  // triangle with mixed signs yields a segment between two crossings on its sides, and the
  // segments are then joined into chains.
  std::vector<Point3> crossings;
  std::unordered_map<std::uint64_t, std::size_t> by_pair;
  std::vector<std::array<std::size_t, 2>> segments;
  for (const auto& tri : face.triangles) {
    const std::array<bool, 3> sign{g[tri[0]] > 0.0, g[tri[1]] > 0.0, g[tri[2]] > 0.0};
    if (sign[0] == sign[1] && sign[1] == sign[2]) continue;
    std::array<std::size_t, 2> found{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t l = (k + 1) % 3;
      if (sign[k] == sign[l]) continue;
      const std::uint32_t a = std::min(tri[k], tri[l]);
      const std::uint32_t b = std::max(tri[k], tri[l]);
      // Ordering the pair gives both triangles on a mesh edge the same key: vertices 7 and 3 are
      // stored as 3 and 7 from either side. Sharing the crossing's index is what lets their
      // segments connect.
      const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | b;
      auto it = by_pair.find(key);
      if (it == by_pair.end()) {
        const Point3 pa = face.positions[a];
        const Point3 pb = face.positions[b];
        // Linear interpolation to g = 0: with g[a] = 0.3 and g[b] = -0.1 the crossing lies 0.75 of
        // the way from a to b.
        crossings.push_back(pa + (pb - pa) * (g[a] / (g[a] - g[b])));
        it = by_pair.emplace(key, crossings.size() - 1).first;
      }
      if (n < found.size()) found[n] = it->second;
      ++n;
    }
    // A triangle that repeats a vertex finds the same crossing twice and adds no segment.
    if (n == 2 && found[0] != found[1]) segments.push_back(found);
  }
  std::vector<std::vector<std::size_t>> uses(crossings.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    uses[segments[i][0]].push_back(i);
    uses[segments[i][1]].push_back(i);
  }
  std::vector<std::size_t> starts;
  // Points with a single segment are open ends. Walking from them first keeps an open chain whole;
  // a start in its middle would split it in two.
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    if (uses[i].size() == 1) starts.push_back(i);
  }
  // This second round picks up closed loops, which have no open end and finish on the point they
  // began with. Points whose segments are used up give a one-point chain, dropped below.
  for (std::size_t i = 0; i < crossings.size(); ++i) starts.push_back(i);
  std::vector<bool> visited(segments.size(), false);
  const auto next_segment = [&](std::size_t point) -> std::optional<std::size_t> {
    for (const std::size_t s : uses[point]) {
      if (!visited[s]) return s;
    }
    return std::nullopt;
  };
  std::vector<std::vector<Point3>> chains;
  for (const std::size_t start : starts) {
    std::vector<Point3> chain{crossings[start]};
    std::size_t current = start;
    while (const auto s = next_segment(current)) {
      visited[*s] = true;
      current = segments[*s][0] == current ? segments[*s][1] : segments[*s][0];
      chain.push_back(crossings[current]);
    }
    if (chain.size() >= 2) chains.push_back(std::move(chain));
  }
  return chains;
}

void silhouette_candidates(const ProjectionScene& scene, const ViewFrame& frame, const ProjectionTolerances& tol,
                           std::vector<CurveCandidate>& out) {
  const double probe = tol.probe_offset;
  for (const SceneFace& face : scene.faces) {
    const auto* cylinder = std::get_if<CylinderSurface>(&face.surface);
    const auto* sphere = std::get_if<SphereSurface>(&face.surface);
    // Seen nearly along its axis, a cylinder has no side lines to draw.
    if (cylinder && std::fabs(core::dot(cylinder->axis, frame.dir)) > kSilhouetteEndOnCosine) continue;
    if (face.normals.empty() || face.normals.size() != face.positions.size()) continue;
    std::vector<double> g(face.normals.size());
    double largest = 0.0;
    bool any_normal = false;
    for (std::size_t i = 0; i < g.size(); ++i) {
      g[i] = core::dot(face.normals[i], frame.dir);
      // Near-zero values of either sign become a small positive one, so a vertex lying on the
      // contour belongs to the positive side and g is never 0 in the interpolation.
      if (std::fabs(g[i]) < kMinGradient) g[i] = kMinGradient;
      largest = std::fmax(largest, std::fabs(g[i]));
      any_normal = any_normal || core::magnitude(face.normals[i]) >= kMinNormalLength;
    }
    if (largest < kFlatFace || !any_normal) continue;
    std::size_t k = 0;
    for (auto& chain : contour_chains(face, g)) {
      CurveCandidate c;
      c.cls = CurveClass::Silhouette;
      if (cylinder) {
        // The mesh contour only tells which side of the cylinder and which axial range are meant.
        // The line itself is computed from the axis and radius, so it does not inherit the facets'
        // error.
        const Vector3 side = unit(core::cross(cylinder->axis, frame.dir)).value_or(Vector3{1, 0, 0});
        double sum = 0.0;
        double t_min = std::numeric_limits<double>::infinity();
        double t_max = -std::numeric_limits<double>::infinity();
        for (const Point3& p : chain) {
          sum += core::dot(p - cylinder->origin, side);
          const double t = core::dot(p - cylinder->origin, cylinder->axis);
          t_min = std::fmin(t_min, t);
          t_max = std::fmax(t_max, t);
        }
        // Skips a chain without axial extent, and one whose range is NaN.
        if (!(t_max - t_min > kMinAxialSpan)) continue;
        // The summed offsets along `side` choose the outline: contour points at -4.9 and -5.0 give
        // sigma = -1, and the probes then move further out the same way.
        const double sigma = sum >= 0.0 ? 1.0 : -1.0;
        const Point3 base = cylinder->origin + sigma * cylinder->radius * side;
        for (int i = 0; i <= kSilhouetteSegments; ++i) {
          const Point3 p = base + cylinder->axis * (t_min + i * (t_max - t_min) / kSilhouetteSegments);
          c.points.push_back(p);
          c.probes.push_back(p + side * (sigma * probe));
        }
        c.shape = CandidateShape::Straight;
      } else if (sphere) {
        for (const Point3& p : chain) {
          const Vector3 d = p - sphere->center;
          // Removing the component along the viewing direction and rescaling to the radius puts
          // the point on the sphere's true outline circle. This needs a viewing direction of unit
          // length.
          const Vector3 u = unit(d - core::dot(d, frame.dir) * frame.dir).value_or(Vector3{1, 0, 0});
          const Point3 q = sphere->center + sphere->radius * u;
          c.points.push_back(q);
          c.probes.push_back(q + u * probe);
        }
        c.shape = CandidateShape::Polyline;
      } else {
        const std::size_t n = chain.size();
        for (std::size_t i = 0; i < n; ++i) {
          // The tangent spans both neighbours; the clamped indices make it one-sided at the
          // chain's ends.
          const Point3 next = chain[std::min(i + 1, n - 1)];
          const Point3 prev = chain[i == 0 ? 0 : i - 1];
          const Vector3 tangent = unit(next - prev).value_or(Vector3{1, 0, 0});
          // Without a usable side direction the zero vector leaves the probe on the curve point
          // itself.
          const Vector3 side = unit(core::cross(tangent, frame.dir)).value_or(Vector3{});
          std::size_t nearest = 0;
          double best = std::numeric_limits<double>::infinity();
          // The normal of the mesh vertex nearest to the point decides to which side the probe
          // moves. This scans all vertices for each chain point.
          for (std::size_t v = 0; v < face.positions.size(); ++v) {
            const double d = core::distance(face.positions[v], chain[i]);
            if (d < best) {
              best = d;
              nearest = v;
            }
          }
          const double offset = core::dot(face.normals[nearest], side) >= 0.0 ? probe : -probe;
          c.probes.push_back(chain[i] + side * offset);
        }
        c.points = std::move(chain);
        c.shape = CandidateShape::Polyline;
      }
      // k advances only for candidates that are kept, so the ids of one face run on without gaps.
      c.id = fmt::format("{}.{}", face.id, k++);
      c.depth = mean_depth(frame, c.points);
      out.push_back(std::move(c));
    }
  }
}

// The pieces of the candidates behind the plane. A candidate whose probes
// are its points gives pieces whose probes are theirs.
std::vector<CurveCandidate> cut_at_plane(std::vector<CurveCandidate> candidates, const ViewFrame& frame, double d) {
  std::vector<CurveCandidate> out;
  for (CurveCandidate& c : candidates) {
    const bool own_probes = !c.probes.empty();
    // Pieces inherit shape, circle, id and class, so several pieces of one candidate share its id.
    CurveCandidate piece{.shape = c.shape, .radius = c.radius, .center = c.center, .id = c.id, .cls = c.cls};
    const auto emit = [&] {
      // A lone point is no curve and is dropped. The depth is taken anew because only the
      // remaining points count for it.
      if (piece.points.size() >= 2) {
        piece.depth = mean_depth(frame, piece.points);
        out.push_back(piece);
      }
      piece.points.clear();
      piece.probes.clear();
    };
    double prev = 0.0;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      // s is the depth behind the plane; points with s >= 0 are kept, those on the plane included.
      const double s = view_depth(frame, c.points[i]) - d;
      if (i > 0 && (prev >= 0.0) != (s >= 0.0)) {
        // With prev = 3 and s = -1, t is 0.75. The signs differ here, so the divisor is not 0. The
        // crossing point closes the running piece or opens the next one, depending on the
        // direction of travel.
        const double t = prev / (prev - s);
        piece.points.push_back(c.points[i - 1] + (c.points[i] - c.points[i - 1]) * t);
        if (own_probes) piece.probes.push_back(c.probes[i - 1] + (c.probes[i] - c.probes[i - 1]) * t);
      }
      if (s < 0.0) {
        if (i > 0) emit();
      } else {
        piece.points.push_back(c.points[i]);
        if (own_probes) piece.probes.push_back(c.probes[i]);
      }
      prev = s;
    }
    // Closes the piece that reaches the curve's end.
    emit();
  }
  return out;
}

}  // namespace

bool lies_on_revolution_outline(std::span<const Point3> points, const CylinderGroup& axis, Vector3 dir) {
  if (points.empty() || std::fabs(core::dot(axis.axis, dir)) > kEndOnCosine) return false;
  // One point stands for the whole line, which is enough for a line parallel to the axis. Its
  // radius vector r must be perpendicular to the viewing direction for the line to lie on the
  // outline.
  const Point3 m = points[points.size() / 2];
  const Vector3 d = m - axis.origin;
  const Vector3 r = d - core::dot(d, axis.axis) * axis.axis;
  const double t = core::magnitude(r);
  if (!(t > kMinLength) || !std::isfinite(t)) return false;
  return std::fabs(core::dot(dir, r) / t) < kOutlineCosine;
}

// A least-squares fit in coordinates centred on the mean, followed by a check of each point
// against the result. For points spread evenly around a full circle the mean is already the
// centre, uc and vc are 0, and r is the root of the mean squared distance.
std::optional<FittedCircle> fit_projected_circle(std::span<const Point2> points) {
  const std::size_t n = points.size();
  if (n < kMinCirclePoints) return std::nullopt;
  double mx = 0.0;
  double my = 0.0;
  for (const Point2& p : points) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
  for (const Point2& p : points) {
    const double u = p.x - mx;
    const double v = p.y - my;
    suu += u * u;
    svv += v * v;
    suv += u * v;
    suuu += u * u * u;
    svvv += v * v * v;
    suvv += u * v * v;
    svuu += v * u * u;
  }
  const double det = suu * svv - suv * suv;
  // Rejects points that lie nearly on one line. Both sides grow with the fourth power of the size,
  // so the test does not depend on scale, and the floor covers coincident points.
  if (std::fabs(det) <= std::fmax((suu + svv) * (suu + svv), 1e-300) * kCircleFitSingular) return std::nullopt;
  const double a = (suuu + suvv) / 2.0;
  const double b = (svvv + svuu) / 2.0;
  const double uc = (svv * a - suv * b) / det;
  const double vc = (suu * b - suv * a) / det;
  const Point2 centre{mx + uc, my + vc};
  const double r = std::sqrt(uc * uc + vc * vc + (suu + svv) / static_cast<double>(n));
  if (!std::isfinite(r) || r == 0.0) return std::nullopt;
  for (const Point2& p : points) {
    if (std::fabs(core::distance(p, centre) - r) > kCircleDeviation * r) return std::nullopt;
  }
  double length = 0.0;
  for (std::size_t i = 1; i < n; ++i) length += core::distance(points[i - 1], points[i]);
  const double chord = core::distance(points.front(), points.back());
  // Chord and length must both be small: a full circle has a chord of 0 but a length of about 6.28
  // r and passes. At r = 10 the limit is 0.9.
  if (chord < kTinyCircleFraction * r && length < kTinyCircleFraction * r) return std::nullopt;
  return FittedCircle{centre, r};
}

std::vector<CurveCandidate> build_candidates(const ProjectionScene& scene, const ViewFrame& frame,
                                             const ProjectionTolerances& tol, std::optional<double> section_offset) {
  std::vector<CurveCandidate> out;
  out.reserve(scene.edges.size());
  edge_candidates(scene, frame, tol, out);
  silhouette_candidates(scene, frame, tol, out);
  // Cutting comes last, so that circle fits and classes come from whole curves.
  if (section_offset) out = cut_at_plane(std::move(out), frame, *section_offset);
  return out;
}

}  // namespace lv::drawing::project
