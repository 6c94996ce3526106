#include "kernel/modeling/profile_face.hpp"

#include <fmt/core.h>

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/model_range.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/geometry/planar_loops.hpp"
#include "kernel/mesh/point_in_polygon.hpp"
#include "kernel/topology/body.hpp"

namespace lv::modeling {
namespace {

using core::Point2;
using core::Point3;
using core::Vector2;
using core::Vector3;

// Path tolerance relative to the largest coordinate of the path's points.
constexpr double kPathToleranceRatio = 1e-9;
// A circle's radius must exceed this.
constexpr double kMinCircleRadius = 1e-6;
// Largest sine between the two handles of a smooth joint of cubics.
constexpr double kSmoothJointSine = 1e-7;
// An arc whose through point lies within this fraction of max(d, 1) d of its
// chord's line (d the chord length) counts as straight.
constexpr double kCollinearArcRatio = 1e-9;

constexpr std::string_view kFacePrefix = "cannot make a planar face from the profile: ";

api::KernelError invalid(std::string message) { return api::KernelError::invalid(std::move(message)); }

std::string point_text(Point2 p) {
  const double c[] = {p.x, p.y};
  return core::format_debug_list(c);
}

api::KernelError non_finite_point() { return invalid("profile path has a non-finite point"); }

Point2 segment_end(const ProfileSegment& s) {
  return std::visit([](const auto& seg) { return seg.to; }, s);
}

// A run of segments that becomes one edge: its first index and its length.
struct Run {
  std::size_t start = 0;
  std::size_t count = 0;
};

std::vector<Run> segment_runs(const std::vector<bool>& smooth_after) {
  const std::size_t n = smooth_after.size();
  const std::size_t half = n / 2;
  std::optional<std::size_t> first_corner;
  for (std::size_t s = 0; s < n && !first_corner; ++s) {
    if (!smooth_after[(s + n - 1) % n]) first_corner = s;
  }
  if (!first_corner) return {{0, half}, {half, n - half}};
  const std::size_t s = *first_corner;
  std::vector<Run> runs;
  for (std::size_t done = 0; done < n;) {
    Run run{(s + done) % n, 1};
    while (done + run.count < n && smooth_after[(run.start + run.count - 1) % n]) ++run.count;
    done += run.count;
    runs.push_back(run);
  }
  // One corner only: the whole loop in one run, split into two edges.
  if (runs.size() == 1) return {{s, half}, {(s + half) % n, n - half}};
  return runs;
}

std::expected<topology::Wire, api::KernelError> segments_to_wire(const PlaneFrame& plane,
                                                                const profile::Segments& path) {
  if (path.segments.empty()) return std::unexpected(invalid("profile path has no segments"));
  double largest = std::fmax(std::fabs(path.start.x), std::fabs(path.start.y));
  for (const auto& s : path.segments) {
    const Point2 to = segment_end(s);
    largest = std::fmax(largest, std::fmax(std::fabs(to.x), std::fabs(to.y)));
  }
  const double tol = kPathToleranceRatio * std::fmax(1.0, largest);

  std::vector<ProfileSegment> segs = path.segments;
  const double gap = core::distance(segment_end(segs.back()), path.start);
  if (gap <= tol) {
    if (segs.size() < 2) return std::unexpected(invalid("profile path must enclose an area"));
  } else {
    segs.push_back(profile::Line{path.start});
  }
  if (segs.size() == 2 && std::holds_alternative<profile::Line>(segs[0]) &&
      std::holds_alternative<profile::Line>(segs[1])) {
    return std::unexpected(invalid("profile path must enclose an area"));
  }
  const std::size_t n = segs.size();

  // Vertex points: the start, then every segment's end but the last one's.
  std::vector<Point2> pts{path.start};
  for (std::size_t k = 0; k + 1 < n; ++k) pts.push_back(segment_end(segs[k]));
  for (std::size_t k = 0; k < n; ++k) {
    // A NaN or infinite distance passes the first test.
    if (core::distance(pts[k], pts[(k + 1) % n]) <= tol) {
      return std::unexpected(invalid("profile path has a zero-length segment at point " + point_text(pts[k])));
    }
    if (!core::all_finite(pts[k])) return std::unexpected(non_finite_point());
  }
  std::vector<topology::Vertex> vertices;
  vertices.reserve(n);
  for (const Point2& p : pts) vertices.emplace_back(plane.point(p));

  std::vector<bool> smooth_after(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    const auto* a_seg = std::get_if<profile::Cubic>(&segs[k]);
    const auto* b_seg = std::get_if<profile::Cubic>(&segs[(k + 1) % n]);
    if (a_seg == nullptr || b_seg == nullptr) continue;
    const Point2 joint = pts[(k + 1) % n];
    const Vector2 a = joint - a_seg->control2;
    const Vector2 b = b_seg->control1 - joint;
    const double la = core::magnitude(a);
    const double lb = core::magnitude(b);
    smooth_after[k] = la > tol && lb > tol && core::dot(a, b) / (la * lb) > 0.0 &&
                      std::fabs(core::cross(a, b)) / (la * lb) <= kSmoothJointSine;
  }

  topology::Wire wire;
  for (const Run& run : segment_runs(smooth_after)) {
    const std::size_t end = (run.start + run.count) % n;
    const topology::Vertex& front = vertices[run.start];
    const topology::Vertex& back = vertices[end];
    const Point2 s = pts[run.start];
    const Point2 e = pts[end];
    const ProfileSegment& first = segs[run.start];
    if (run.count == 1 && std::holds_alternative<profile::Line>(first)) {
      wire.edges.push_back(new_edge_checked(front, back));
    } else if (run.count == 1 && std::holds_alternative<profile::Arc>(first)) {
      const Point2 t = std::get<profile::Arc>(first).through;
      // A through point that is not finite is reported like the control
      // points of a cubic, not as a collinear arc.
      if (!core::all_finite(t)) return std::unexpected(non_finite_point());
      const double d = core::distance(e, s);
      const double w = (t.y - s.y) * (e.x - s.x) - (t.x - s.x) * (e.y - s.y);
      const auto degenerate = [&] {
        return invalid(fmt::format("arc through {} is degenerate (the three points are collinear)", point_text(t)));
      };
      if (std::fabs(w) <= std::fmax(d, 1.0) * d * kCollinearArcRatio) return std::unexpected(degenerate());
      auto edge = new_arc_edge(front, back, plane.point(t));
      if (!edge) return std::unexpected(degenerate());
      wire.edges.push_back(std::move(*edge));
    } else {
      // A single cubic, or a run of smooth cubics (runs of more than one
      // segment hold cubics only).
      std::vector<Point2> control{s};
      for (std::size_t i = 0; i < run.count; ++i) {
        const std::size_t k = (run.start + i) % n;
        const auto& c = std::get<profile::Cubic>(segs[k]);
        control.insert(control.end(), {c.control1, c.control2, pts[(k + 1) % n]});
      }
      for (const Point2& p : control) {
        if (!core::all_finite(p)) return std::unexpected(non_finite_point());
      }
      wire.edges.push_back(topology::Edge::make(front, back, cubic_chain_curve(plane, control)));
    }
  }
  return wire;
}

std::vector<Point2> wire_polygon(const topology::Wire& wire, Vector3 e1, Vector3 e2) {
  std::vector<Point2> out;
  for (const Point3& p : wire_sample_points(wire)) {
    const Vector3 v = core::to_vector(p);
    out.push_back({core::dot(v, e1), core::dot(v, e2)});
  }
  return out;
}

}  // namespace

std::expected<topology::Wire, api::KernelError> profile_path_to_wire(const PlaneFrame& plane,
                                                                    const ProfilePath& path) {
  if (const auto* circle = std::get_if<profile::Circle>(&path)) {
    // A radius that is not finite is refused as well: it leaves no circle.
    if (circle->radius > kMinCircleRadius && std::isfinite(circle->radius) && core::all_finite(circle->center)) {
      const Point3 c = plane.point(circle->center);
      return circle_wire(c + plane.x_axis * circle->radius, c, plane.normal);
    }
    return std::unexpected(invalid("invalid circle radius " + core::format_display(circle->radius)));
  }
  return segments_to_wire(plane, std::get<profile::Segments>(path));
}

std::expected<topology::Face, ModelingError> planar_face_from_wires(std::vector<topology::Wire> wires) {
  for (const topology::Wire& w : wires) {
    const auto& edges = w.edges;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (!edges[i].back().same(edges[(i + 1) % edges.size()].front())) {
        return std::unexpected(ModelingError{WireNotClosed{}});
      }
    }
  }
  // The loop normal: cross products of the joined sample points about their
  // mean.
  std::vector<Point3> samples;
  for (const topology::Wire& w : wires) {
    const auto s = wire_sample_points(w);
    samples.insert(samples.end(), s.begin(), s.end());
  }
  Vector3 mean = Vector3::zero();
  for (const Point3& p : samples) mean += core::to_vector(p);
  const Point3 c = core::to_point(mean / static_cast<double>(samples.size()));
  Vector3 sum = Vector3::zero();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    sum += core::cross(samples[i] - c, samples[(i + 1) % samples.size()] - c);
  }
  // No normal when the loop's area is none at the loop's own size.
  const double area_floor = geometry::loops_area_floor(geometry::loops_extent(std::span(&samples, 1)));
  if (std::fabs(sum.x) <= area_floor && std::fabs(sum.y) <= area_floor && std::fabs(sum.z) <= area_floor) {
    return std::unexpected(ModelingError{WireNotPlanar{}});
  }
  const auto [e1, e2] = geometry::frame_from_normal(core::normalize(sum));

  if (wires.size() == 1) {
    if (geometry::polygon_signed_area(wire_polygon(wires[0], e1, e2)) < 0.0) wires[0] = wires[0].inverse();
  } else if (wires.size() > 1) {
    std::vector<std::vector<Point2>> polygons;
    std::vector<double> areas;
    std::size_t outer = 0;
    for (std::size_t i = 0; i < wires.size(); ++i) {
      polygons.push_back(wire_polygon(wires[i], e1, e2));
      areas.push_back(geometry::polygon_signed_area(polygons.back()));
      // On equal areas the later wire wins.
      if (std::fabs(areas[i]) >= std::fabs(areas[outer])) outer = i;
    }
    if (areas[outer] < 0.0) {
      wires[outer] = wires[outer].inverse();
      polygons[outer] = wire_polygon(wires[outer], e1, e2);
    }
    for (std::size_t i = 0; i < wires.size(); ++i) {
      if (i == outer) continue;
      Vector2 centroid = Vector2::zero();
      for (const Point2& p : polygons[i]) centroid += core::to_vector(p);
      centroid = centroid / static_cast<double>(polygons[i].size());
      if (!mesh::point_in_polygon_hashed_ray(polygons[outer], centroid.x, centroid.y)) {
        return std::unexpected(ModelingError{AmbiguousLoopNesting{}});
      }
      if (areas[i] > 0.0) wires[i] = wires[i].inverse();
    }
    // The outer wire goes first and the last wire takes its former place.
    std::swap(wires[outer], wires.back());
    std::rotate(wires.rbegin(), wires.rbegin() + 1, wires.rend());
  }
  return attach_plane(std::move(wires));
}

std::expected<api::BodyHandle, api::KernelError> face_from_profile(const PlaneFrame& plane,
                                                                   const ProfilePath& outer,
                                                                   const std::vector<ProfilePath>& holes) {
  return api::run_guarded(kProfileLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    std::vector<topology::Wire> wires;
    wires.reserve(holes.size() + 1);
    auto first = profile_path_to_wire(plane, outer);
    if (!first) return std::unexpected(std::move(first.error()));
    wires.push_back(std::move(*first));
    for (const ProfilePath& hole : holes) {
      auto wire = profile_path_to_wire(plane, hole);
      if (!wire) return std::unexpected(std::move(wire.error()));
      wires.push_back(std::move(*wire));
    }
    // A profile smaller than the kernel can tell from its tolerance is
    // refused as such, before its plane and loops are judged.
    std::vector<std::vector<Point3>> samples;
    samples.reserve(wires.size());
    for (const topology::Wire& w : wires) samples.push_back(wire_sample_points(w));
    if (const double extent = geometry::loops_extent(samples); extent > 0.0 && extent < core::kMinModelLength) {
      return std::unexpected(invalid(*core::length_range_error("profile size", extent)));
    }
    auto face = planar_face_from_wires(std::move(wires));
    if (!face) return std::unexpected(invalid(std::string(kFacePrefix) + std::string(to_string(face.error()))));
    if (const auto n = face_plane_normal(*face); n && core::dot(*n, plane.normal) < 0.0) {
      face->orientation = !face->orientation;
    }
    return api::BodyHandle::make<topology::FaceBody>(std::move(*face));
  });
}

}  // namespace lv::modeling
