#pragma once
// Source bodies for the projection tests: solids made and measured by the
// real kernel, and small hand-made measurement records (cylinder strips,
// straight and circular edges) where a test needs exact control.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/drawing/project/projection.hpp"
#include "core/drawing/project/scene.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::drawing::project::testing {

inline const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

inline api::BodyHandle block(core::Point3 lo, core::Point3 hi) { return kernel().make_box(lo, hi).value(); }
inline api::BodyHandle cylinder(core::Point3 base, core::Vector3 axis, double radius, double height) {
  return kernel().make_cylinder(base, axis, radius, height).value();
}
inline api::BodyHandle cut(const api::BodyHandle& a, const api::BodyHandle& b) {
  return kernel().boolean(a, b, boolean::BooleanOp::Cut).value();
}
inline api::BodyHandle fuse(const api::BodyHandle& a, const api::BodyHandle& b) {
  return kernel().boolean(a, b, boolean::BooleanOp::Union).value();
}

// The body as the drawing sees it: measured, smooth flags from the edge list.
inline SceneBody scene_body(const api::BodyHandle& body, std::string name = "b0") {
  SceneBody out;
  out.name = std::move(name);
  const auto edges = kernel().list_edges(body).value();
  for (const auto& e : edges) out.smooth_flags.push_back(e.smooth);
  out.measurements = std::make_shared<const BodyMeasurements>(kernel().body_measurements(body).value());
  return out;
}

inline ProjectionScene scene_of(std::vector<SceneBody> bodies, double factor = 0.0) {
  return project_view_edges(bodies, factor).value();
}

// The block 100 x 50 x 20 from the origin with a 10 mm hole along z at
// (50, 25), through.
inline api::BodyHandle block_with_hole() {
  return cut(block({0, 0, 0}, {100, 50, 20}), cylinder({50, 25, -1}, {0, 0, 1}, 5, 22));
}

// A strip of a cylinder about the z axis through `centre`: angles a0 to a1
// (radians) in n steps, z from 0 to h; triangles facing away from the axis,
// or towards it when `inward`.
inline adapter::FaceMeasurement cylinder_strip(core::Point3 centre, double radius, double a0, double a1, int n,
                                               double h, bool inward, std::uint32_t id = 0) {
  adapter::FaceMeasurement f;
  f.kind = adapter::SurfaceFitKind::Cylinder;
  f.axis = core::Vector3{0, 0, 1};
  f.point = centre;
  f.radius = radius;
  f.face_id = id;
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + (a1 - a0) * i / n;
    f.positions.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z});
    f.positions.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z + h});
  }
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
    const std::uint32_t b0 = 2 * i, t0 = 2 * i + 1, b1 = 2 * i + 2, t1 = 2 * i + 3;
    if (inward) {
      f.triangles.push_back({b0, t0, b1});
      f.triangles.push_back({b1, t0, t1});
    } else {
      f.triangles.push_back({b0, b1, t0});
      f.triangles.push_back({b1, t1, t0});
    }
  }
  return f;
}

inline adapter::EdgeDescription line_edge(core::Point3 a, core::Point3 b, std::uint32_t id = 0) {
  adapter::EdgeDescription e;
  e.points = {a, b};
  e.start = a;
  e.end = b;
  e.edge_id = id;
  e.shape = adapter::EdgeShape::Line;
  e.direction = core::normalize(b - a);
  return e;
}

// A circle (or arc) of radius r about the z axis through c, from angle a0
// to a1 in degrees, n segments.
inline adapter::EdgeDescription circle_edge(core::Point3 c, double r, double a0, double a1, int n,
                                            core::Vector3 normal = {0, 0, 1}, std::uint32_t id = 0) {
  adapter::EdgeDescription e;
  const core::Vector3 u = std::fabs(normal.z) > 0.9 ? core::Vector3{1, 0, 0} : core::Vector3{0, 0, 1};
  const core::Vector3 v = core::cross(normal, u);
  for (int i = 0; i <= n; ++i) {
    const double a = (a0 + (a1 - a0) * i / n) * std::numbers::pi / 180.0;
    e.points.push_back(c + u * (r * std::cos(a)) + v * (r * std::sin(a)));
  }
  e.start = e.points.front();
  e.end = e.points.back();
  e.edge_id = id;
  e.shape = adapter::EdgeShape::Circle;
  e.centre = c;
  e.radius = r;
  e.circle_normal = normal;
  return e;
}

inline SceneBody body_of(BodyMeasurements m, std::string name = "b0", std::vector<std::uint8_t> smooth = {}) {
  return SceneBody{.name = std::move(name), .smooth_flags = std::move(smooth),
                   .measurements = std::make_shared<const BodyMeasurements>(std::move(m))};
}

// Standard view frames.
inline const ViewFrame kFront{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
inline const ViewFrame kTop{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
inline const ViewFrame kRight{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// (-1, 1, -1) / sqrt 3 seen with right (1, 1, 0) / sqrt 2 and up = right x dir.
inline ViewFrame iso_frame() {
  const core::Vector3 d = core::normalize(core::Vector3{-1, 1, -1});
  const core::Vector3 r = core::normalize(core::Vector3{1, 1, 0});
  return {d, r, core::cross(r, d)};
}

}  // namespace lv::drawing::project::testing
