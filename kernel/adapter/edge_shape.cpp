#include "kernel/adapter/edge_shape.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kernel/core/quadrature.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"

namespace lv::adapter {
namespace {

double polyline_length(const std::vector<core::Point3>& points) {
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) length += core::distance(points[i - 1], points[i]);
  return length;
}

// The length of the edge's curve: its speed integrated by a Gauss-Legendre
// rule of kLengthGaussPoints on each of n equal parameter steps: a
// free-form edge's length to rounding, or to about 1e-9 of it where a step
// holds a knot of a spline (the sample polyline falls short by about
// (L κ / n)² / 24: 1.6e-6 of a quarter ellipse at 256 steps). None when a
// speed is not a number.
std::optional<double> curve_length(const topology::Edge& edge, std::size_t n) {
  const geometry::Curve curve = edge.curve();
  const auto [ta, tb] = geometry::curve_range_tuple(curve);
  const core::QuadratureRule rule = core::gauss_legendre_rule(kLengthGaussPoints);
  const double step = (tb - ta) / static_cast<double>(n);
  double length = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double from = ta + static_cast<double>(i) * step;
    for (std::size_t k = 0; k < rule.nodes.size(); ++k) {
      length += rule.weights[k] * core::magnitude(geometry::curve_der(curve, from + rule.nodes[k] * step));
    }
  }
  length *= std::abs(step);
  if (!std::isfinite(length)) return std::nullopt;
  return length;
}

// The angle between a and b, stable for small and obtuse angles alike.
double angle_between(const core::Vector3& a, const core::Vector3& b) {
  return std::atan2(core::magnitude(core::cross(a, b)), core::dot(a, b));
}

bool is_line(EdgeDescription& d, double tol) {
  const core::Vector3 chord = d.end - d.start;
  const double h = core::magnitude(chord);
  // Written so that a NaN chord makes no line.
  if (!(h > tol)) return false;
  const core::Vector3 u = chord / h;
  const double allowed = std::max(tol, kMinLineDeviation);
  for (const core::Point3& p : d.points) {
    const core::Vector3 w = p - d.start;
    // A deviation that is not a number is ignored; the first one beyond the
    // allowance decides (an arc's, near its start).
    if (core::magnitude(w - u * core::dot(w, u)) > allowed) return false;
  }
  d.direction = u;
  d.length = h;
  d.shape = EdgeShape::Line;
  return true;
}

bool is_circle(EdgeDescription& d, std::size_t n) {
  const std::vector<core::Point3>& s = d.points;
  const core::Vector3 a = s[n / 3] - s[0];
  const core::Vector3 b = s[2 * n / 3] - s[0];
  const core::Vector3 nn = core::cross(a, b);
  const double nn2 = core::magnitude2(nn);
  if (!(nn2 > kCollinearCross2)) return false;
  const core::Point3 centre =
      s[0] + (core::cross(b, nn) * core::magnitude2(a) + core::cross(nn, a) * core::magnitude2(b)) / (2.0 * nn2);
  const double r = core::distance(s[0], centre);
  if (!std::isfinite(r)) return false;
  const core::Vector3 normal = nn / std::sqrt(nn2);
  const double w = std::max(r, 1.0) * kCircleTolerance;
  for (const core::Point3& p : s) {
    // Written so that NaN fails.
    if (!(std::abs(core::distance(p, centre) - r) <= w)) return false;
    if (!(std::abs(core::dot(normal, p - centre)) <= w)) return false;
  }
  double swept = 0.0;
  for (std::size_t i = 1; i < s.size(); ++i) swept += angle_between(s[i - 1] - centre, s[i] - centre);
  d.centre = centre;
  d.radius = r;
  d.circle_normal = normal;
  d.length = r * swept;
  d.shape = EdgeShape::Circle;
  return true;
}

}  // namespace

std::vector<core::Point3> edge_shape_samples(const topology::Edge& edge, std::size_t segments) {
  const std::size_t n = std::max<std::size_t>(segments, 1);
  geometry::Curve curve = edge.curve();
  if (!edge.orientation) geometry::curve_invert(curve);
  const auto [ta, tb] = geometry::curve_range_tuple(curve);
  std::vector<core::Point3> points;
  points.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    points.push_back(geometry::curve_subs(curve, ta + static_cast<double>(i) * (tb - ta) / static_cast<double>(n)));
  }
  // The last sample is taken at the range's end exactly.
  points.push_back(geometry::curve_subs(curve, tb));
  return points;
}

namespace {

EdgeDescription classify_anew(const topology::Edge& edge, std::size_t segments) {
  const std::size_t n = std::max<std::size_t>(segments, 1);
  EdgeDescription d;
  d.points = edge_shape_samples(edge, n);
  d.start = edge.front().point();
  d.end = edge.back().point();
  const double polyline = polyline_length(d.points);
  const double tol = std::max(polyline, kMinJudgedLength) * kRelativeEdgeTolerance;
  if (is_line(d, tol) || is_circle(d, n)) return d;
  d.length = curve_length(edge, n).value_or(polyline);
  d.shape = EdgeShape::Other;
  return d;
}

// Descriptions by the edge's content: its curve's content digest, its
// orientation, its end points and the sample count, which are all the
// classification reads. A body blended or cut again keeps most of its edges
// as they were (the edges of a wide top face listed by every blend after an
// edit to a side wall), and each is classified once. At most this many bytes.
constexpr std::size_t kEdgeShapeMemoBytes = std::size_t{16} << 20;
// Raised whenever what the key covers, or the classification, changes.
constexpr std::uint64_t kEdgeShapeMemoVersion = 1;

geometry::DigestMemo<EdgeDescription>& edge_shape_memo() {
  static geometry::DigestMemo<EdgeDescription> memo(kEdgeShapeMemoBytes);
  return memo;
}

geometry::WideDigest edge_shape_key(const topology::Edge& edge, std::size_t segments) {
  geometry::ContentHasher h(true);
  const std::uint64_t head[] = {kEdgeShapeMemoVersion, segments, edge.orientation ? 1u : 0u};
  h.write(head, sizeof head);
  const core::Point3 ends[] = {edge.front().point(), edge.back().point()};
  h.write(ends, sizeof ends);
  h.write(edge.curve_cell.digest());
  return h.wide_digest();
}

}  // namespace

EdgeDescription classify_edge_shape(std::uint32_t edge_id, const topology::Edge& edge, std::size_t segments) {
  const geometry::WideDigest key = edge_shape_key(edge, segments);
  std::optional<EdgeDescription> d = edge_shape_memo().find(key);
  if (!d) {
    d = classify_anew(edge, segments);
    edge_shape_memo().store(key, *d, sizeof(EdgeDescription) + d->points.size() * sizeof(core::Point3));
  }
  d->edge_id = edge_id;
  return std::move(*d);
}

}  // namespace lv::adapter
