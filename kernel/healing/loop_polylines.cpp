#include "kernel/healing/loop_polylines.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/domain_projection.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::healing {

namespace {

constexpr std::array<double, 5> kImageSteps = {-2.0, -1.0, 0.0, 1.0, 2.0};
// An exact segment whose quarter point lies this fraction of a period or
// less from its front along a periodic direction does not travel along it.
constexpr double kSegmentTravel = 1e-9;

bool bounded(const geometry::ParameterRange& r) {
  return r.first.kind != geometry::ParameterBound::Kind::Unbounded &&
         r.second.kind != geometry::ParameterBound::Kind::Unbounded;
}

// The nearest of x + k period, k = -2 ... 2, to the reference; the first of
// equal distances wins.
double unwrap_near(double x, double reference, double period) {
  double best = x;
  double best_d = 0.0;
  bool any = false;
  for (const double k : kImageSteps) {
    const double c = x + k * period;
    const double d = std::abs(c - reference);
    if (!any || core::total_order_less(d, best_d)) {
      best = c;
      best_d = d;
      any = true;
    }
  }
  return best;
}

// A sampled projection whose sample lands on the surface's seam may give
// that sample at either end of the period (0 or 2 pi): the polyline then
// jumps across the whole domain there. Each point of a sampled polyline (at
// least three points) that lies more than half a period from the point
// before it moves to its periodic image nearest that point. Two-point
// polylines are exact segments (a coaxial arc, a parameter line) whose step
// may be half a turn or more, and are left as they are.
void unwrap_sampled_polyline(UvPolyline& polyline, const SurfacePeriodicity& periodicity) {
  if (polyline.size() < 3) return;
  const auto unwrap = [](double& x, double previous, double period) {
    if (std::abs(x - previous) > 0.5 * period) x = unwrap_near(x, previous, period);
  };
  for (std::size_t i = 1; i < polyline.size(); ++i) {
    if (periodicity.u_periodic) unwrap(polyline[i].x, polyline[i - 1].x, periodicity.u_period);
    if (periodicity.v_periodic) unwrap(polyline[i].y, polyline[i - 1].y, periodicity.v_period);
  }
}

// The surface parameters of a point: the nearest-point search with the
// hint, without it, then the exact parameter search with the hint and
// without it.
std::optional<core::Point2> search_point(const geometry::Surface& surface, core::Point3 p,
                                         const std::optional<core::Point2>& previous) {
  geometry::SurfaceHint hint;
  if (previous) hint = geometry::SurfaceParameter{previous->x, previous->y};
  const auto as_point = [](const geometry::SurfaceParameter& uv) { return core::Point2{uv.first, uv.second}; };
  if (hint) {
    if (auto uv = geometry::surface_search_nearest_parameter(surface, p, hint, kLoopSearchTrials)) return as_point(*uv);
  }
  if (auto uv = geometry::surface_search_nearest_parameter(surface, p, std::nullopt, kLoopSearchTrials)) {
    return as_point(*uv);
  }
  if (hint) {
    if (auto uv = geometry::surface_search_parameter(surface, p, hint, kLoopSearchTrials)) return as_point(*uv);
  }
  if (auto uv = geometry::surface_search_parameter(surface, p, std::nullopt, kLoopSearchTrials)) return as_point(*uv);
  return std::nullopt;
}

// A two-point projection is an exact segment, whose far end may come back
// at either end of a period when it lies on the surface's seam (a half rim
// of a closed net ending on its seam as 0 instead of 1, or a whole rim
// whose two ends coincide). The edge's point a quarter along its range,
// projected and taken at its image next to the front, tells the direction
// the segment leaves the front in (a quarter, so that a whole turn is no
// tie); the far end moves to its image nearest beyond that point in that
// direction.
void settle_segment_end(UvPolyline& segment, const geometry::Curve& curve, const geometry::Surface& surface,
                        const SurfacePeriodicity& periodicity, double tolerance) {
  if (segment.size() != 2 || (!periodicity.u_periodic && !periodicity.v_periodic)) return;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const core::Point3 target = geometry::curve_subs(curve, t0 + 0.25 * (t1 - t0));
  // A search may run off a net's knot range onto its extension: only a
  // parameter whose point is the edge's point counts.
  const auto on_target = [&](std::optional<core::Point2> uv) -> std::optional<core::Point2> {
    if (!uv) return std::nullopt;
    const core::Point2 at = evaluation_parameter(*uv, periodicity);
    if (!(core::distance(geometry::surface_subs(surface, at.x, at.y), target) <= tolerance)) return std::nullopt;
    return at;
  };
  // The search starts at the segment's own quarter: the point's parameters
  // when the far end stands right already, as it mostly does.
  const core::Point2 along_segment = segment[0] + (segment[1] - segment[0]) * 0.25;
  auto quarter = on_target(search_point(surface, target, along_segment));
  if (!quarter) quarter = on_target(search_point(surface, target, std::nullopt));
  if (!quarter) return;
  const auto settle = [](double front, double along, double& back, double period) {
    const double q = unwrap_near(along, front, period);
    const double travel = q - front;
    if (!(std::abs(travel) > kSegmentTravel * period)) return;
    std::optional<double> best;
    for (const double k : kImageSteps) {
      const double candidate = back + k * period;
      if (!((candidate - q) * travel > 0.0)) continue;
      if (!best || core::total_order_less(std::abs(candidate - q), std::abs(*best - q))) best = candidate;
    }
    if (best) back = *best;
  };
  if (periodicity.u_periodic) settle(segment[0].x, quarter->x, segment[1].x, periodicity.u_period);
  if (periodicity.v_periodic) settle(segment[0].y, quarter->y, segment[1].y, periodicity.v_period);
}

// The content key of an edge's projection into a face's domain: the curve,
// the surface's digest and the tolerance.
geometry::WideDigest projection_key(const geometry::Curve& curve, const geometry::WideDigest& surface,
                                    double tolerance) {
  geometry::ContentHasher h(true);
  h.write(surface);
  h.write(&tolerance, sizeof tolerance);
  geometry::hash_curve(h, curve);
  return h.wide_digest();
}

// The projected method: none as soon as one projection fails.
std::optional<LoopPolylines> projected_loops(std::uint64_t face_index, std::span<const Loop> loops,
                                             const CompressedFace& face, const LoopContext& context,
                                             const SurfacePeriodicity& periodicity) {
  LoopPolylines out;
  out.reserve(loops.size());
  std::optional<core::Point2> previous;
  // The surface's digest, taken at the first use not kept yet.
  std::optional<geometry::WideDigest> surface_digest;
  for (const Loop& loop : loops) {
    std::vector<UvPolyline> polylines;
    polylines.reserve(loop.size());
    for (const CompressedEdgeIndex& use : loop) {
      const UvPolylineKey key{face_index, use.index};
      auto it = context.cache.by_use.find(key);
      if (it == context.cache.by_use.end()) {
        const CompressedEdge& edge = edge_at(context.edges, use.index);
        // A polyline running on from front to back as the curve does (an
        // arc about the axis in closed form, a parameter curve of the
        // surface) has its back where the curve ends: only ends found on
        // their own are settled.
        const auto project = [&]() -> std::optional<UvPolyline> {
          auto projected = geometry::curve_domain_polyline(edge.curve, face.surface, context.tolerance);
          if (!projected) return std::nullopt;
          if (!projected->continuous) {
            settle_segment_end(projected->points, edge.curve, face.surface, periodicity, context.tolerance);
          }
          return std::move(projected->points);
        };
        // Only a spline's projection (a division, and a search for every
        // point of it) costs more than the key.
        const geometry::Curve::variant& kind = edge.curve;
        if (std::holds_alternative<geometry::BsplineCurve<core::Point3>>(kind) ||
            std::holds_alternative<geometry::NurbsCurve>(kind)) {
          if (!surface_digest) surface_digest = geometry::surface_wide_digest(face.surface);
          const geometry::WideDigest content = projection_key(edge.curve, *surface_digest, context.tolerance);
          auto known = context.cache.by_content.find(content);
          if (known == context.cache.by_content.end()) known = context.cache.by_content.emplace(content, project()).first;
          it = context.cache.by_use.emplace(key, known->second).first;
        } else {
          it = context.cache.by_use.emplace(key, project()).first;
        }
      }
      if (!it->second) return std::nullopt;
      UvPolyline copy = *it->second;
      unwrap_sampled_polyline(copy, periodicity);
      if (!use.orientation) std::reverse(copy.begin(), copy.end());
      if (previous && !copy.empty()) {
        const core::Vector2 shift = nearest_periodic_offset(copy.front(), *previous, periodicity);
        if (shift.x != 0.0 || shift.y != 0.0) {
          for (core::Point2& p : copy) p += shift;
        }
      }
      if (!copy.empty()) previous = copy.back();
      polylines.push_back(std::move(copy));
    }
    out.push_back(std::move(polylines));
  }
  return out;
}

// The point method for one loop.
std::optional<std::vector<UvPolyline>> point_loop(const Loop& loop, const geometry::Surface& surface,
                                                  const LoopContext& context,
                                                  const SurfacePeriodicity& periodicity) {
  std::vector<std::vector<core::Point3>> chain;
  chain.reserve(loop.size());
  for (const CompressedEdgeIndex& use : loop) {
    if (use.index >= context.edge_polylines.size()) return std::nullopt;
    std::vector<core::Point3> points = edge_polyline(context, use.index);
    // Chaining needs both ends of every polyline; a shorter one fails the
    // loop.
    if (points.size() < 2) return std::nullopt;
    if (!use.orientation) std::reverse(points.begin(), points.end());
    chain.push_back(std::move(points));
  }
  std::vector<core::Point3> sequence;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    sequence.insert(sequence.end(), chain[k].begin() + (k == 0 ? 0 : 1), chain[k].end());
  }
  std::vector<core::Point2> uv;
  uv.reserve(sequence.size());
  std::optional<core::Point2> previous;
  for (const core::Point3& p : sequence) {
    auto found = search_point(surface, p, previous);
    if (!found) return std::nullopt;
    if (previous) {
      if (periodicity.u_periodic) found->x = unwrap_near(found->x, previous->x, periodicity.u_period);
      if (periodicity.v_periodic) found->y = unwrap_near(found->y, previous->y, periodicity.v_period);
    }
    uv.push_back(*found);
    previous = *found;
  }
  if (!uv.empty()) {
    const auto [u_range, v_range] = geometry::surface_parameter_range_in_geometry(surface);
    const auto centre = [&](bool periodic, double period, const geometry::ParameterRange& range,
                            double core::Point2::*coordinate) {
      if (!periodic || !bounded(range)) return;
      double sum = 0.0;
      for (const core::Point2& p : uv) sum += p.*coordinate;
      const double mean = sum / static_cast<double>(uv.size());
      const double m = std::floor((mean - range.first.value) / period) * period;
      for (core::Point2& p : uv) p.*coordinate -= m;
    };
    centre(periodicity.u_periodic, periodicity.u_period, u_range, &core::Point2::x);
    centre(periodicity.v_periodic, periodicity.v_period, v_range, &core::Point2::y);
  }
  std::vector<UvPolyline> out;
  out.reserve(chain.size());
  if (uv.empty()) return out;
  core::Point2 carried = uv.front();
  std::size_t next = 1;
  for (const auto& points : chain) {
    UvPolyline polyline{carried};
    const std::size_t take = std::min(points.size() - 1, uv.size() - next);
    polyline.insert(polyline.end(), uv.begin() + static_cast<std::ptrdiff_t>(next),
                    uv.begin() + static_cast<std::ptrdiff_t>(next + take));
    next += take;
    carried = polyline.back();
    out.push_back(std::move(polyline));
  }
  return out;
}

}  // namespace

namespace {

// The directions in which a net closes on itself: its boundary curves at
// the two ends of a direction's knot range agree at sample parameters
// across the other.
template <class Net>
void add_closed_net_directions(const geometry::Surface& surface, const Net& net, SurfacePeriodicity& p) {
  if (net.control_points.empty() || net.control_points.front().empty()) return;
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(net);
  const auto point = [&](double u, double v) { return geometry::surface_subs(surface, u, v); };
  core::Point3 lo{};
  core::Point3 hi{};
  bool first = true;
  for (const auto& row : net.control_points) {
    for (const auto& c : row) {
      core::Point3 q;
      if constexpr (std::is_same_v<Net, geometry::NurbsSurface>) {
        if (!(c.w != 0.0)) return;
        q = {c.x / c.w, c.y / c.w, c.z / c.w};
      } else {
        q = c;
      }
      lo = first ? q : core::Point3{std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z)};
      hi = first ? q : core::Point3{std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z)};
      first = false;
    }
  }
  const double tolerance = kClosedNetTolerance * std::max(core::magnitude(hi - lo), 1.0);
  const auto closes = [&](bool along_u) {
    const auto [a0, a1] = along_u ? ur : vr;
    const auto [b0, b1] = along_u ? vr : ur;
    if (!(a1 > a0) || !(b1 >= b0)) return false;
    for (std::size_t k = 0; k < kClosedNetSamples; ++k) {
      const double b = b0 + (b1 - b0) * static_cast<double>(k) / static_cast<double>(kClosedNetSamples - 1);
      const core::Point3 p0 = along_u ? point(a0, b) : point(b, a0);
      const core::Point3 p1 = along_u ? point(a1, b) : point(b, a1);
      if (!(core::distance(p0, p1) <= tolerance)) return false;
    }
    return true;
  };
  if (closes(true)) {
    p.u_periodic = true;
    p.u_period = ur.second - ur.first;
    p.u_start = ur.first;
    p.closed_net = true;
  }
  if (closes(false)) {
    p.v_periodic = true;
    p.v_period = vr.second - vr.first;
    p.v_start = vr.first;
    p.closed_net = true;
  }
}

// A net's closed directions take a few dozen of its points; the healing
// and the import ask them of one net again and again (each step of the
// closed-face pass, each piece of a split face, the sampling), so a net
// whose points are dear keeps them by its content. The digest reads every
// control point once, about what sampling a net of degrees up to bicubic
// costs: such nets sample again. Entries are a few dozen bytes.
constexpr std::size_t kPeriodicityMemoBytes = std::size_t{1} << 20;
constexpr std::size_t kMemoNetBasisProduct = 16;

template <class Net>
bool dear_points(const Net& net) {
  const auto [p, q] = geometry::bspline_surface_degrees(net);
  return (p + 1) * (q + 1) > kMemoNetBasisProduct;
}

geometry::DigestMemo<SurfacePeriodicity>& periodicity_memo() {
  static geometry::DigestMemo<SurfacePeriodicity> memo(kPeriodicityMemoBytes);
  return memo;
}

}  // namespace

SurfacePeriodicity surface_periodicity(const geometry::Surface& surface) {
  const geometry::ProjectionDomain domain = geometry::projection_domain(surface);
  SurfacePeriodicity p;
  p.u_periodic = domain.u_period.has_value();
  p.v_periodic = domain.v_period.has_value();
  const auto* b = std::get_if<geometry::BsplineSurface<core::Point3>>(&surface);
  const auto* n = std::get_if<geometry::NurbsSurface>(&surface);
  if (!b && !n) return p;
  if (b ? !dear_points(*b) : !dear_points(*n)) {
    if (b) add_closed_net_directions(surface, *b, p);
    if (n) add_closed_net_directions(surface, *n, p);
    return p;
  }
  const geometry::WideDigest key = geometry::surface_wide_digest(surface);
  if (const std::optional<SurfacePeriodicity> known = periodicity_memo().find(key)) return *known;
  if (b) add_closed_net_directions(surface, *b, p);
  if (n) add_closed_net_directions(surface, *n, p);
  periodicity_memo().store(key, p, sizeof(SurfacePeriodicity) + sizeof(key));
  return p;
}

core::Point2 evaluation_parameter(core::Point2 uv, const SurfacePeriodicity& periodicity) {
  if (!periodicity.closed_net) return uv;
  const auto wrap = [](double x, double start, double period) {
    // Points on the range's end stay there: only a whole period outside
    // moves, so the seam keeps the side its polyline gave it.
    const double k = std::floor((x - start) / period);
    const double moved = x - k * period;
    return std::abs(x - (start + period)) <= period * 1e-12 ? x : moved;
  };
  if (periodicity.u_periodic) uv.x = wrap(uv.x, periodicity.u_start, periodicity.u_period);
  if (periodicity.v_periodic) uv.y = wrap(uv.y, periodicity.v_start, periodicity.v_period);
  return uv;
}

PeriodicImages periodic_images(core::Point2 p, const SurfacePeriodicity& periodicity) {
  PeriodicImages images;
  const std::span<const double> du = periodicity.u_periodic ? std::span<const double>(kImageSteps)
                                                             : std::span<const double>(&kImageSteps[2], 1);
  const std::span<const double> dv = periodicity.v_periodic ? std::span<const double>(kImageSteps)
                                                             : std::span<const double>(&kImageSteps[2], 1);
  for (const double a : du) {
    for (const double b : dv) {
      const core::Vector2 offset{a * periodicity.u_period, b * periodicity.v_period};
      images.offsets[images.count] = offset;
      images.points[images.count++] = {p.x + offset.x, p.y + offset.y};
    }
  }
  return images;
}

namespace {

std::size_t nearest_image_index(const PeriodicImages& images, core::Point2 reference) {
  std::size_t best = 0;
  double best_d = core::distance2(images.points[0], reference);
  for (std::size_t i = 1; i < images.count; ++i) {
    const double d = core::distance2(images.points[i], reference);
    if (core::total_order_less(d, best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

}  // namespace

core::Vector2 nearest_periodic_offset(core::Point2 p, core::Point2 reference, const SurfacePeriodicity& periodicity) {
  const PeriodicImages images = periodic_images(p, periodicity);
  return images.offsets[nearest_image_index(images, reference)];
}

core::Point2 nearest_periodic_image(core::Point2 p, core::Point2 reference, const SurfacePeriodicity& periodicity) {
  const PeriodicImages images = periodic_images(p, periodicity);
  return images.points[nearest_image_index(images, reference)];
}

std::size_t UvPolylineKeyHash::operator()(const UvPolylineKey& key) const noexcept {
  std::uint64_t h = key.face * 0x9E3779B97F4A7C15ULL;
  h ^= key.edge + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
  return static_cast<std::size_t>(h);
}

const std::vector<core::Point3>& edge_polyline(const LoopContext& context, std::uint64_t e) {
  std::vector<core::Point3>& kept = context.edge_polylines.at(e);
  if (kept.empty()) {
    const geometry::Curve& curve = edge_at(context.edges, e).curve;
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    kept = geometry::curve_division(curve, t0, t1, context.tolerance).points;
  }
  return kept;
}

std::optional<LoopPolylines> face_loop_polylines(std::uint64_t face_index, std::span<const Loop> loops,
                                                 const CompressedFace& face, const LoopContext& context) {
  const SurfacePeriodicity periodicity = surface_periodicity(face.surface);
  if (auto projected = projected_loops(face_index, loops, face, context, periodicity)) return projected;
  LoopPolylines out;
  out.reserve(loops.size());
  for (const Loop& loop : loops) {
    auto polylines = point_loop(loop, face.surface, context, periodicity);
    if (!polylines) return std::nullopt;
    out.push_back(std::move(*polylines));
  }
  return out;
}

std::vector<std::pair<std::uint64_t, double>> loop_start_coordinates(std::span<const CompressedEdgeIndex> loop,
                                                                     std::span<const UvPolyline> polylines,
                                                                     std::span<const CompressedEdge> edges,
                                                                     int coordinate, double period, double value) {
  std::vector<std::pair<std::uint64_t, double>> out;
  const std::size_t n = std::min(loop.size(), polylines.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    double distance = std::numeric_limits<double>::quiet_NaN();
    if (!polylines[i].empty()) {
      const core::Point2 first = polylines[i].front();
      const double x = coordinate == 0 ? first.x : first.y;
      for (std::size_t k = 0; k < kImageSteps.size(); ++k) {
        const double d = std::abs(x + kImageSteps[k] * period - value);
        if (k == 0 || core::total_order_less(d, distance)) distance = d;
      }
    }
    out.emplace_back(start_vertex(edges, loop[i]), distance);
  }
  return out;
}

UvPolyline joined_polyline(std::span<const UvPolyline> polylines) {
  UvPolyline out;
  std::size_t total = 0;
  for (const auto& p : polylines) total += p.size();
  out.reserve(total);
  for (const auto& p : polylines) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace lv::healing
