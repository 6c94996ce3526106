#include "kernel/adapter/step_seams.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/sphere_lattice.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/io/step_writer_data.hpp"
#include "kernel/io/step_writer_geometry.hpp"

namespace lv::adapter {

namespace {

using lv::core::kPi;
using lv::core::kTwoPi;
// Points this close to the axis (relative to their distance from the
// axis point, plus one) have no angle: poles and apexes.
constexpr double kOnAxis = 1e-9;
// A seam at least this fraction of the widest gap inside it stays.
constexpr double kSeamMargin = 0.25;

// The axis point, the unit axis and the unit reference direction (angle 0)
// about which the writer lays out the surface's angle; none for kinds
// without an angle, or placements the writer does not write as they are.
struct AngleFrame {
  core::Point3 origin;
  core::Vector3 axis;
  core::Vector3 reference;
};

std::optional<core::Vector3> unit(core::Vector3 v) {
  const double n = core::magnitude(v);
  if (!(n > 0.0) || !std::isfinite(n)) return std::nullopt;
  return v / n;
}

template <class Entity>
std::optional<AngleFrame> quadric_frame(const geometry::Processor<Entity>& p) {
  const core::Matrix4& m = p.transform;
  if (!io::transform_is_similarity(m).holds) return std::nullopt;
  const auto axis = unit(m.z.truncate());
  const auto reference = unit(m.x.truncate());
  if (!axis || !reference) return std::nullopt;
  return AngleFrame{core::transform_point(m, p.entity.center), *axis, *reference};
}

std::optional<AngleFrame> revolution_frame(const geometry::RevolutionSurface& s) {
  const core::Matrix4& m = s.transform;
  if (!io::transform_is_similarity(m).holds) return std::nullopt;
  const auto axis = unit(core::transform_vector(m, s.entity.revolution.axis));
  if (!axis) return std::nullopt;
  const core::Point3 origin = core::transform_point(m, s.entity.revolution.origin);
  // The generating curve lies in the half-plane at angle 0.
  const auto [t0, t1] = geometry::curve_range_tuple(s.entity.curve);
  const core::Vector3 d = core::transform_point(m, geometry::curve_subs(s.entity.curve, 0.5 * (t0 + t1))) - origin;
  const auto reference = unit(d - *axis * core::dot(d, *axis));
  if (!reference) return std::nullopt;
  return AngleFrame{origin, *axis, *reference};
}

std::optional<AngleFrame> angle_frame(const geometry::Surface& surface) {
  return std::visit(geometry::Overloaded{
                        [](const geometry::SphericalSurface& s) { return quadric_frame(s); },
                        [](const geometry::ToroidalSurface& s) { return quadric_frame(s); },
                        [](const geometry::RevolutionSurface& s) { return revolution_frame(s); },
                        [](const auto&) -> std::optional<AngleFrame> { return std::nullopt; },
                    },
                    static_cast<const geometry::Surface::variant&>(surface));
}

// The boundary samples of a shell's edges for the seam angles, each edge's
// sampled once: an edge bounds two faces (or one face twice, along its
// seam). An intersection is sampled on its leader, which lies within the
// Boolean's tolerance of it: the seam goes to the middle of a gap, at least
// kSeamMargin of the gap's width from its ends, a margin no tolerance comes
// near, and a walk between samples a quarter of the edge apart costs some
// 7 K instructions a point (about thirty of the leader's).
class SeamSamples {
 public:
  explicit SeamSamples(const topology::CompressedShell& shell) : shell_(shell) {}

  // kSeamSamplesPerEdge points along the edge, its ends included, in its
  // stored direction.
  const std::vector<core::Point3>& of(std::uint64_t index) {
    if (index >= points_.size()) points_.resize(shell_.edges.size());
    std::optional<std::vector<core::Point3>>& slot = points_.at(index);
    if (!slot) {
      const geometry::Curve& curve = shell_.edges.at(index).curve;
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      std::array<double, kSeamSamplesPerEdge> ts;
      for (std::size_t k = 0; k < kSeamSamplesPerEdge; ++k) {
        ts[k] = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(kSeamSamplesPerEdge - 1);
      }
      const auto* meeting =
          std::get_if<geometry::IntersectionCurve>(&static_cast<const geometry::Curve::variant&>(curve));
      slot = geometry::curve_points_along(meeting ? *meeting->leader : curve, ts);
    }
    return *slot;
  }

 private:
  const topology::CompressedShell& shell_;
  std::vector<std::optional<std::vector<core::Point3>>> points_;
};

// The angles in [0, 2 pi) of the face's boundary samples about the frame,
// ascending.
std::vector<double> boundary_angles(const topology::CompressedFace& face, const AngleFrame& frame,
                                    SeamSamples& samples) {
  const core::Vector3 across = core::cross(frame.axis, frame.reference);
  std::vector<double> angles;
  for (const auto& loop : face.boundaries) {
    for (const auto& use : loop) {
      for (const core::Point3& p : samples.of(use.index)) {
        const core::Vector3 d = p - frame.origin;
        const core::Vector3 r = d - frame.axis * core::dot(d, frame.axis);
        if (!(core::magnitude(r) > kOnAxis * (core::magnitude(d) + 1.0))) continue;
        double a = std::atan2(core::dot(r, across), core::dot(r, frame.reference));
        if (a < 0.0) a += kTwoPi;
        if (!(a < kTwoPi)) a = 0.0;
        angles.push_back(a);
      }
    }
  }
  std::sort(angles.begin(), angles.end(), [](double l, double r) { return core::total_order_less(l, r); });
  return angles;
}

// The angle to turn the surface by: the middle of the widest gap between
// the angles (the first of equal gaps), none when angle 0 already lies well
// inside it.
std::optional<double> seam_turn(const std::vector<double>& angles) {
  if (angles.empty()) return std::nullopt;
  double start = angles.back();
  double width = angles.front() + kTwoPi - angles.back();
  for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
    const double gap = angles[i + 1] - angles[i];
    if (gap > width) {
      width = gap;
      start = angles[i];
    }
  }
  if (!(width > 0.0)) return std::nullopt;
  // Where angle 0 lies past the gap's start, measured round the gap.
  const double zero = std::fmod(kTwoPi - start, kTwoPi);
  if (zero >= kSeamMargin * width && zero <= (1.0 - kSeamMargin) * width) return std::nullopt;
  return start + 0.5 * width;
}

// The face's boundary in order, `per_edge` points along every edge as the
// loop runs along it (its far end left to the next edge).
std::vector<std::vector<core::Point3>> loop_points(const topology::CompressedShell& shell,
                                                   const topology::CompressedFace& face, std::size_t per_edge) {
  std::vector<std::vector<core::Point3>> loops;
  for (const auto& loop : face.boundaries) {
    std::vector<core::Point3>& points = loops.emplace_back();
    for (const auto& use : loop) {
      const geometry::Curve& curve = shell.edges.at(use.index).curve;
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      if (!std::isfinite(t0) || !std::isfinite(t1)) return {};
      std::vector<double> ts(per_edge);
      for (std::size_t k = 0; k < per_edge; ++k) {
        const double x = static_cast<double>(use.orientation ? k : per_edge - k) / static_cast<double>(per_edge);
        ts[k] = t0 + (t1 - t0) * x;
      }
      // In order along the loop: an intersection's points by one walk.
      const std::vector<core::Point3> along = geometry::curve_points_along(curve, ts);
      points.insert(points.end(), along.begin(), along.end());
    }
  }
  return loops;
}

// Directions spread evenly over the sphere (a Fibonacci lattice), the
// candidates for a sphere face's written axis after its own.
constexpr std::size_t kAxisCandidates = 128;
// Boundary points sampled per edge when an axis is chosen.
constexpr std::size_t kAxisSamplesPerEdge = 32;
// The least angle between a face's boundary and the poles of its written
// axis: closer, a parameter-space curve turns too fast about the pole.
constexpr double kPoleMargin = 0.05;

// The lattice, worked out once, by coordinate: the clearances of all its
// directions are measured together.
struct Lattice {
  std::array<core::Vector3, kAxisCandidates> directions;
  std::array<double, kAxisCandidates> x, y, z;
};

const Lattice& lattice() {
  static const Lattice table = [] {
    Lattice out;
    for (std::size_t k = 0; k < kAxisCandidates; ++k) {
      const core::Vector3 d = core::fibonacci_direction(k, kAxisCandidates);
      out.directions[k] = d;
      out.x[k] = d.x;
      out.y[k] = d.y;
      out.z[k] = d.z;
    }
    return out;
  }();
  return table;
}

core::Vector3 lattice_direction(std::size_t k) { return lattice().directions.at(k); }

// The unit directions from the centre to the loops' points; none where a
// point stands at the centre.
std::optional<std::vector<core::Vector3>> point_directions(const std::vector<std::vector<core::Point3>>& loops,
                                                           core::Point3 centre) {
  std::vector<core::Vector3> out;
  for (const auto& loop : loops) {
    for (const core::Point3& p : loop) {
      const auto d = unit(p - centre);
      if (!d) return std::nullopt;
      out.push_back(*d);
    }
  }
  return out;
}

// How far (in angle) the points of the unit `directions` keep from both
// poles of each of N unit axes given by coordinate: the angle of the one
// nearest a pole (the arc cosine falls as its argument rises, so the least
// angle is that of the greatest cosine). The directions are taken in the
// outer loop, so that the inner one runs over the axes' coordinates.
template <std::size_t N>
std::array<double, N> pole_distances(std::span<const core::Vector3> directions, const std::array<double, N>& x,
                                     const std::array<double, N>& y, const std::array<double, N>& z) {
  std::array<double, N> out;
  if (directions.empty()) {
    out.fill(kPi);
    return out;
  }
  // The unit directions give finite cosines: clamped once at the end, the
  // greatest is the greatest of the clamped.
  std::array<double, N> nearest{};
  for (const core::Vector3& d : directions) {
    for (std::size_t k = 0; k < N; ++k) {
      // core::dot(d, axis), term by term in its order.
      const double c = std::fabs(d.x * x[k] + d.y * y[k] + d.z * z[k]);
      nearest[k] = nearest[k] < c ? c : nearest[k];
    }
  }
  for (std::size_t k = 0; k < N; ++k) out[k] = std::min(kPi, std::acos(std::min(1.0, nearest[k])));
  return out;
}

double pole_distance(std::span<const core::Vector3> directions, core::Vector3 axis) {
  return pole_distances<1>(directions, {axis.x}, {axis.y}, {axis.z})[0];
}

// A lattice direction whose poles the boundary keeps at least kPoleMargin
// from: its clearance and its index.
using AxisCandidate = std::pair<double, std::size_t>;

// The lattice directions the boundary's unit `directions` keep clear of,
// from the farthest from the poles (the first of equals first).
std::vector<AxisCandidate> axis_candidates(std::span<const core::Vector3> directions) {
  const Lattice& axes = lattice();
  const std::array<double, kAxisCandidates> clearances = pole_distances(directions, axes.x, axes.y, axes.z);
  std::vector<AxisCandidate> candidates;
  candidates.reserve(kAxisCandidates);
  for (std::size_t k = 0; k < kAxisCandidates; ++k) {
    if (clearances[k] >= kPoleMargin) candidates.emplace_back(clearances[k], k);
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  return candidates;
}

// The sphere's chart about `axis` (its reference direction any across it).
io::StepChart sphere_chart(core::Point3 centre, double radius, core::Vector3 axis) {
  io::StepChart chart;
  chart.kind = io::StepChart::Kind::Sphere;
  chart.location = centre;
  chart.axis = axis;
  const core::Vector3 side = std::fabs(axis.x) < 0.9 ? core::Vector3{1, 0, 0} : core::Vector3{0, 1, 0};
  chart.ref = core::normalize(side - axis * core::dot(side, axis));
  chart.radius = radius;
  return chart;
}

// Whether, written about `axis`, the face's loops read as closed loops in
// the parameters (none turns round the axis) that bound the face itself
// rather than the rest of the sphere. `outward` says whether the loops run
// counter-clockwise seen from outside the sphere about the face.
bool charts_face(const std::vector<std::vector<core::Point3>>& loops, core::Point3 centre, double radius,
                 core::Vector3 axis, bool outward) {
  const io::StepChart chart = sphere_chart(centre, radius, axis);
  if (!io::step_sphere_loops_charted(chart, loops)) return false;
  // The loops' signed area in the parameters (angle unwrapped along each
  // loop): positive where they run counter-clockwise seen from outside.
  double area = 0.0;
  for (const auto& loop : loops) {
    std::optional<std::pair<double, double>> previous;
    std::pair<double, double> first{};
    for (const core::Point3& p : loop) {
      auto uv = chart.parameters(p, previous);
      if (!uv) return false;
      // A pole has no angle: the loop runs on to the next point.
      if (!std::isfinite(uv->first)) continue;
      if (previous) {
        area += previous->first * uv->second - uv->first * previous->second;
      } else {
        first = *uv;
      }
      previous = uv;
    }
    if (previous) area += previous->first * first.second - first.first * previous->second;
  }
  return ((area > 0.0) == outward) && area != 0.0;
}

// The faces of one sphere have centres and radii this close, relative to
// its size and distance from the origin.
constexpr double kWholeSphereSlack = 1e-12;

// A meridian's samples off the axis share their angle about it within this
// (radians): a circle through both poles, kept as it was made.
constexpr double kMeridianSlack = 1e-9;

// Whether the face keeps `axis` although its boundary comes within
// kPoleMargin of a pole: every edge that comes so near runs along a
// meridian (all its samples off the axis at one angle) and reaches the pole
// only at an end, on the axis itself, and the loops chart the face with the
// poles left out (charts_face). In the parameters such an edge is a line of
// one angle ending on the pole's line, as the lunes of a ball meet at both
// poles; the reader closes the loop along the pole's line itself. The
// face must keep within half a turn about the axis.
bool keeps_axis_through_poles(const std::vector<std::vector<core::Point3>>& loops,
                              std::span<const core::Vector3> directions, core::Point3 centre, double radius,
                              core::Vector3 axis, bool outward) {
  const double near = std::cos(kPoleMargin);
  if (std::ranges::none_of(directions, [&](const core::Vector3& d) { return std::fabs(core::dot(d, axis)) > near; })) {
    return false;
  }
  const io::StepChart chart = sphere_chart(centre, radius, axis);
  std::size_t at = 0;
  for (const auto& loop : loops) {
    // The loop's points, kAxisSamplesPerEdge along each edge; an edge's far
    // end is the next edge's first point.
    if (loop.size() % kAxisSamplesPerEdge != 0) return false;
    for (std::size_t first = 0; first < loop.size(); first += kAxisSamplesPerEdge) {
      bool close = false;
      for (std::size_t k = 0; k <= kAxisSamplesPerEdge; ++k) {
        if (std::fabs(core::dot(directions[at + (first + k) % loop.size()], axis)) > near) close = true;
      }
      if (!close) continue;
      std::optional<double> angle;
      for (std::size_t k = 0; k <= kAxisSamplesPerEdge; ++k) {
        const auto u = chart.first_parameter(loop[(first + k) % loop.size()]);
        if (!u) return false;
        if (!std::isfinite(*u)) {
          if (k != 0 && k != kAxisSamplesPerEdge) return false;
          continue;
        }
        if (!angle) angle = *u;
        if (!(std::fabs(std::remainder(*u - *angle, kTwoPi)) <= kMeridianSlack)) return false;
      }
    }
    at += loop.size();
  }
  // Within less than half a turn about the axis: across a pole the loop
  // runs the short way round, and a face reaching round more (seven
  // eighths of a ball) would be read as the rest of the sphere.
  std::vector<double> angles;
  for (const auto& loop : loops) {
    for (const core::Point3& p : loop) {
      const auto u = chart.first_parameter(p);
      if (u && std::isfinite(*u)) angles.push_back(*u < 0.0 ? *u + kTwoPi : *u);
    }
  }
  if (angles.empty()) return false;
  std::sort(angles.begin(), angles.end(), [](double l, double r) { return core::total_order_less(l, r); });
  double widest = angles.front() + kTwoPi - angles.back();
  for (std::size_t i = 0; i + 1 < angles.size(); ++i) widest = std::max(widest, angles[i + 1] - angles[i]);
  if (!(widest > kPi)) return false;
  return charts_face(loops, centre, radius, axis, outward);
}

// How many of the loops' edges (kAxisSamplesPerEdge points each, the far
// end the next edge's first) run along an iso-line of the sphere about
// `axis`: a meridian (every point in the half-plane of the axis and the
// first point off it) or a parallel (every point at one height).
std::size_t iso_edges(const std::vector<std::vector<core::Point3>>& loops, std::span<const core::Vector3> directions,
                      core::Vector3 axis) {
  std::size_t count = 0;
  std::size_t at = 0;
  for (const auto& loop : loops) {
    if (loop.size() % kAxisSamplesPerEdge != 0) return 0;
    for (std::size_t first = 0; first < loop.size(); first += kAxisSamplesPerEdge) {
      std::optional<core::Vector3> across;  // unit, across the half-plane
      core::Vector3 out{};                  // in it, away from the axis
      bool meridian = true;
      bool parallel = true;
      const double height = core::dot(directions[at + first], axis);
      for (std::size_t k = 0; k <= kAxisSamplesPerEdge; ++k) {
        const core::Vector3 d = directions[at + (first + k) % loop.size()];
        if (!(std::fabs(core::dot(d, axis) - height) <= kMeridianSlack)) parallel = false;
        const core::Vector3 c = core::cross(axis, d);
        const double m = core::magnitude(c);
        if (!(m > kMeridianSlack)) continue;  // on the axis
        if (!across) {
          across = c / m;
          out = d - axis * core::dot(d, axis);
          continue;
        }
        if (!(std::fabs(core::dot(*across, d)) <= kMeridianSlack) || !(core::dot(out, d - axis * core::dot(d, axis)) > 0.0)) {
          meridian = false;
        }
      }
      if ((meridian && across) || parallel) ++count;
    }
    at += loop.size();
  }
  return count;
}

// The axis through a corner of the face (a vertex of its loops) whose
// edges meet there along great circles, meridians about that axis, where
// more of the face's edges run along iso-lines about it than about the
// sphere's own axis (`own`: whether the own axis charts the face at all)
// and the face keeps it (keeps_axis_through_poles): a piece of a lune
// written about another axis (a file of another system, or of this one
// before) gets its pole back. The first of the best corners; none where
// none does better.
std::optional<core::Vector3> corner_axis(const std::vector<std::vector<core::Point3>>& loops,
                                         std::span<const core::Vector3> directions, core::Point3 centre,
                                         double radius, core::Vector3 axis, bool outward, bool own) {
  std::size_t edges = 0;
  for (const auto& loop : loops) edges += loop.size() / kAxisSamplesPerEdge;
  std::size_t best = own ? iso_edges(loops, directions, axis) : 0;
  std::optional<core::Vector3> out;
  if (best == edges) return out;
  // Whether the edge from `first` runs along a great circle: every point in
  // the plane of the centre, its start and its middle.
  const auto great = [&](std::size_t at, std::size_t size, std::size_t first) {
    const core::Vector3 a = directions[at + first];
    const core::Vector3 n = core::cross(a, directions[at + (first + kAxisSamplesPerEdge / 2) % size]);
    const double m = core::magnitude(n);
    if (!(m > 0.0)) return false;
    for (std::size_t k = 0; k <= kAxisSamplesPerEdge; ++k) {
      if (!(std::fabs(core::dot(directions[at + (first + k) % size], n)) <= kMeridianSlack * m)) return false;
    }
    return true;
  };
  std::size_t at = 0;
  for (const auto& loop : loops) {
    if (loop.size() % kAxisSamplesPerEdge != 0) return std::nullopt;
    for (std::size_t first = 0; first < loop.size(); first += kAxisSamplesPerEdge) {
      const core::Vector3 corner = directions[at + first];
      if (core::magnitude(core::cross(corner, axis)) <= kMeridianSlack) continue;  // the own axis
      // The edges before and from the corner.
      const std::size_t before = (first + loop.size() - kAxisSamplesPerEdge) % loop.size();
      if (!great(at, loop.size(), first) || !great(at, loop.size(), before)) continue;
      const std::size_t iso = iso_edges(loops, directions, corner);
      if (!(iso > best)) continue;
      if (!keeps_axis_through_poles(loops, directions, centre, radius, corner, outward)) continue;
      best = iso;
      out = corner;
    }
    at += loop.size();
  }
  return out;
}

// Whether the face's boundary keeps at least kPoleMargin from both poles of
// `axis` and its loops chart the face about it (charts_face).
bool suits_axis(const std::vector<std::vector<core::Point3>>& loops, std::span<const core::Vector3> directions,
                core::Point3 centre, double radius, core::Vector3 axis, bool outward) {
  return pole_distance(directions, axis) >= kPoleMargin && charts_face(loops, centre, radius, axis, outward);
}

// The rotation about `centre` that takes the unit `from` to the unit `to`.
core::Matrix4 rotation_between(core::Point3 centre, core::Vector3 from, core::Vector3 to) {
  const core::Vector3 c = core::cross(from, to);
  const double s = core::magnitude(c);
  const double angle = std::atan2(s, core::dot(from, to));
  core::Vector3 about = s > 0.0 ? c / s : core::Vector3{0, 0, 0};
  if (!(s > 0.0)) {
    const core::Vector3 side = std::fabs(from.x) < 0.9 ? core::Vector3{1, 0, 0} : core::Vector3{0, 1, 0};
    about = core::normalize(core::cross(from, side));
  }
  const core::Vector3 o = core::to_vector(centre);
  return core::Matrix4::from_translation(o) * core::Matrix4::from_matrix3(core::rotation(about, angle)) *
         core::Matrix4::from_translation(o * -1.0);
}

// Where a face about a pole gets its seam: the sphere's axis (its pole in
// the face along it, or against it where `pole` is -1), the loop the seam
// leaves and the vertex it leaves from.
struct PoleSeam {
  core::Vector3 axis;
  double pole = 1.0;
  std::size_t loop = 0;
  std::uint64_t vertex = 0;
};

// The seam of a face about `axis`: one loop turns once round the axis,
// always the same way (so that the meridian from any of its points to the
// pole in the face meets it nowhere else), and the others round nothing;
// the seam leaves the first of the loop's vertices whose angle keeps
// farthest from the angles the other loops span (at least the pole margin:
// its meridian passes them by). None where the loops are not so.
std::optional<PoleSeam> pole_seam_about(const topology::CompressedShell& shell, const topology::CompressedFace& face,
                                        const std::vector<std::vector<core::Point3>>& loops, core::Point3 centre,
                                        double radius, core::Vector3 axis, bool outward) {
  const io::StepChart chart = sphere_chart(centre, radius, axis);
  const auto turn = io::step_sphere_pole_turn(chart, loops);
  if (!turn) return std::nullopt;
  std::size_t winding = 0;
  std::vector<std::pair<double, double>> spans;  // of the other loops: from, width
  for (std::size_t i = 0; i < loops.size(); ++i) {
    std::vector<double> angles;
    for (const core::Point3& p : loops[i]) {
      const auto u = chart.first_parameter(p);
      if (!u || !std::isfinite(*u)) return std::nullopt;
      angles.push_back(*u);
    }
    if (io::step_sphere_loop_turns(chart, loops[i]) == 0) {
      // Unwrapped along the loop, which turns round nothing.
      double at = angles.front();
      double low = at;
      double high = at;
      for (std::size_t k = 1; k < angles.size(); ++k) {
        at += std::remainder(angles[k] - angles[k - 1], kTwoPi);
        low = std::min(low, at);
        high = std::max(high, at);
      }
      spans.emplace_back(low, high - low);
      continue;
    }
    winding = i;
    for (std::size_t k = 0; k < angles.size(); ++k) {
      const double step = std::remainder(angles[(k + 1) % angles.size()] - angles[k], kTwoPi);
      if (!(step * *turn > 0.0)) return std::nullopt;
    }
  }
  std::optional<PoleSeam> best;
  double clearance = kPoleMargin;
  for (const auto& use : face.boundaries[winding]) {
    const auto& edge = shell.edges[use.index];
    const std::uint64_t v = use.orientation ? edge.vertices[0] : edge.vertices[1];
    const auto u = chart.first_parameter(shell.vertices[v]);
    if (!u || !std::isfinite(*u)) return std::nullopt;
    double nearest = kPi;
    for (const auto& [low, width] : spans) {
      double past = std::fmod(*u - low, kTwoPi);
      if (past < 0.0) past += kTwoPi;
      nearest = std::min(nearest, past <= width ? 0.0 : std::min(past - width, kTwoPi - past));
    }
    if (best && !(nearest > clearance)) continue;
    if (!(nearest >= clearance)) continue;
    clearance = nearest;
    // The loops run counter-clockwise about the face seen from outside
    // where `outward`: a loop turning with the angle has the face on the
    // side of the pole along the axis.
    best = PoleSeam{axis, (*turn > 0) == outward ? 1.0 : -1.0, winding, v};
  }
  return best;
}

core::Matrix4 turn_about(const AngleFrame& frame, double angle) {
  const core::Vector3 o = core::to_vector(frame.origin);
  return core::Matrix4::from_translation(o) * core::Matrix4::from_matrix3(core::rotation(frame.axis, angle)) *
         core::Matrix4::from_translation(o * -1.0);
}

// A face reaching round more than half the sphere holds a pole of some
// axis whose poles its boundary keeps clear of, its one loop round that
// axis: the sphere is written about that axis (the first of the lattice
// directions farthest from the boundary that does), with its angle 0
// through the seam's vertex, and the face walks a seam, a meridian appended
// to the shell, from that vertex to the pole and back (the pole a vertex
// appended too), so that its parameter-space curves bound it as a face
// through a pole is bounded: its loop over one turn, the seam up both sides
// and the pole between them. False where no axis does.
bool seat_sphere_pole_seam(topology::CompressedShell& shell, topology::CompressedFace& face,
                           geometry::SphericalSurface& s, const std::vector<std::vector<core::Point3>>& loops,
                           std::span<const AxisCandidate> candidates, core::Point3 centre, double radius,
                           core::Vector3 axis, bool outward) {
  std::optional<PoleSeam> seam;
  for (const auto& [clearance, k] : candidates) {
    seam = pole_seam_about(shell, face, loops, centre, radius, lattice_direction(k), outward);
    if (seam) break;
  }
  if (!seam) return false;
  const core::Point3 from = shell.vertices[seam->vertex];
  const core::Vector3 d = from - centre;
  const double height = core::dot(d, seam->axis);
  const auto ref = unit(d - seam->axis * height);
  if (!ref) return false;
  // Turned so that the axis is the seam's and angle 0 runs through its
  // vertex.
  const core::Matrix4 tilt = rotation_between(centre, axis, seam->axis);
  const core::Matrix4 tilted = tilt * s.transform;
  const auto x = unit(tilted.x.truncate());
  if (!x) return false;
  const double angle = std::atan2(core::dot(core::cross(*x, *ref), seam->axis), core::dot(*x, *ref));
  s.transform = turn_about(AngleFrame{centre, seam->axis, *x}, angle) * tilted;
  // The meridian from the vertex to the pole, and the pole.
  const double latitude = std::atan2(height, core::magnitude(d - seam->axis * height));
  const core::Vector3 up = seam->axis * seam->pole;
  const std::uint64_t pole = shell.vertices.size();
  shell.vertices.push_back(centre + up * radius);
  const std::uint64_t edge = shell.edges.size();
  shell.edges.push_back({{seam->vertex, pole},
                         geometry::Curve{geometry::conic_arc_nurbs(centre, *ref * radius, up * radius,
                                                                   latitude * seam->pole, kPi / 2)}});
  // Walked where the loop comes to the vertex: up to the pole and back.
  auto& loop = face.boundaries[seam->loop];
  const auto at = std::ranges::find_if(loop, [&](const topology::CompressedEdgeIndex& use) {
    const auto& e = shell.edges[use.index];
    return (use.orientation ? e.vertices[0] : e.vertices[1]) == seam->vertex;
  });
  loop.insert(at, {{edge, true}, {edge, false}});
  return true;
}

// A face on a sphere is written about an axis whose poles its boundary
// keeps clear of, with loops that close in the parameters and bound the
// face: its own axis where that holds, otherwise the candidate that keeps
// farthest from the poles. A face no axis suits (one reaching round more
// than half the sphere) is written about one of its poles where it can be
// (seat_sphere_pole_seam), else keeps its axis. True where the face was
// given a seam.
bool seat_sphere_axis(topology::CompressedShell& shell, topology::CompressedFace& face,
                      geometry::SphericalSurface& s) {
  const core::Matrix4& m = s.transform;
  if (!io::transform_is_similarity(m).holds) return false;
  const auto axis = unit(m.z.truncate());
  if (!axis) return false;
  const core::Point3 centre = core::transform_point(m, s.entity.center);
  const double radius = s.entity.radius * core::magnitude(m.x);
  const auto loops = loop_points(shell, face, kAxisSamplesPerEdge);
  if (loops.empty()) return false;
  // The loops run counter-clockwise about the kernel surface's normal,
  // which points out of the sphere where the entity's natural sense holds.
  const bool outward = io::step_surface_natural_sense(face.surface);
  const auto directions = point_directions(loops, centre);
  if (!directions) return false;
  const bool own = suits_axis(loops, *directions, centre, radius, *axis, outward) ||
                   keeps_axis_through_poles(loops, *directions, centre, radius, *axis, outward);
  if (const auto at_corner = corner_axis(loops, *directions, centre, radius, *axis, outward, own)) {
    s.transform = rotation_between(centre, *axis, *at_corner) * s.transform;
    return false;
  }
  if (own) return false;
  // The candidates from the farthest from the poles (the first of equals
  // first): the first whose loops chart the face is the one kept, and the
  // charting (an angle search per point) is run for no other.
  const std::vector<AxisCandidate> candidates = axis_candidates(*directions);
  std::optional<core::Vector3> best;
  for (const auto& [clearance, k] : candidates) {
    if (charts_face(loops, centre, radius, lattice_direction(k), outward)) {
      best = lattice_direction(k);
      break;
    }
  }
  if (!best) return seat_sphere_pole_seam(shell, face, s, loops, candidates, centre, radius, *axis, outward);
  s.transform = rotation_between(centre, *axis, *best) * s.transform;
  return false;
}

}  // namespace

void write_whole_sphere_as_one_face(topology::CompressedShell& shell) {
  if (shell.faces.size() < 2) return;
  std::optional<std::pair<core::Point3, double>> sphere;
  for (const auto& face : shell.faces) {
    const auto* s = std::get_if<geometry::SphericalSurface>(&static_cast<const geometry::Surface::variant&>(face.surface));
    if (s == nullptr || face.orientation != shell.faces.front().orientation) return;
    if (!io::transform_is_similarity(s->transform).holds) return;
    const core::Point3 centre = core::transform_point(s->transform, s->entity.center);
    const double radius = s->entity.radius * core::magnitude(s->transform.x);
    if (!std::isfinite(radius) || !(radius > 0.0)) return;
    if (!sphere) {
      sphere = std::pair{centre, radius};
      continue;
    }
    // One sphere: its placements differ by rounding alone.
    const double slack = kWholeSphereSlack * (sphere->second + core::magnitude(core::to_vector(sphere->first)));
    if (!(core::distance(centre, sphere->first) <= slack) || !(std::fabs(radius - sphere->second) <= slack)) return;
  }
  topology::CompressedFace whole;
  whole.orientation = shell.faces.front().orientation;
  whole.surface = shell.faces.front().surface;
  shell.faces = {std::move(whole)};
  shell.edges.clear();
  shell.vertices.clear();
  shell.vertex_stable_ids.reset();
  shell.edge_stable_ids.reset();
  shell.face_stable_ids.reset();
}

void seat_periodic_seams(topology::CompressedShell& shell) {
  SeamSamples samples(shell);
  for (auto& face : shell.faces) {
    if (auto* sphere = std::get_if<geometry::SphericalSurface>(&static_cast<geometry::Surface::variant&>(face.surface))) {
      // A seam from the pole fixes the face's angle 0 at the seam.
      if (seat_sphere_axis(shell, face, *sphere)) continue;
    }
    const auto frame = angle_frame(face.surface);
    if (!frame) continue;
    const auto turn = seam_turn(boundary_angles(face, *frame, samples));
    if (!turn) continue;
    // The surface is symmetric about its axis: turned, every point stays on
    // it, and only its angle starts elsewhere.
    const core::Matrix4 r = turn_about(*frame, *turn);
    std::visit(geometry::Overloaded{
                   [&](geometry::SphericalSurface& s) { s.transform = r * s.transform; },
                   [&](geometry::ToroidalSurface& s) { s.transform = r * s.transform; },
                   [&](geometry::RevolutionSurface& s) { s.transform = r * s.transform; },
                   [](auto&) {},
               },
               static_cast<geometry::Surface::variant&>(face.surface));
  }
}

}  // namespace lv::adapter
