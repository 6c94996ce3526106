#pragma once
// The benchmarks' plate: through holes in a grid, about 1,000 faces, made by
// one extrude of a profile with holes and measured once, with its scene.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/drawing/project/scene.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::drawing::project::bench {

inline constexpr int kTargetFaces = 1000;

inline const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

inline api::BodyHandle plate(int columns, int rows) {
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double w = 10.0 * columns + 10.0;
  const double h = 10.0 * rows + 10.0;
  const sections::ProfilePath outer = sections::profile::Segments{
      {0, 0}, {sections::profile::Line{{w, 0}}, sections::profile::Line{{w, h}}, sections::profile::Line{{0, h}}}};
  std::vector<sections::ProfilePath> holes;
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) holes.push_back(sections::profile::Circle{{10.0 + 10 * i, 10.0 + 10 * j}, 3.0});
  }
  const auto face = kernel().modeler().face_from_profile(xy, outer, holes).value();
  return kernel().modeler().extrude(face, {0, 0, 8}).value();
}

struct Plate {
  std::vector<SceneBody> bodies;
  std::shared_ptr<const ProjectionScene> scene;
};

inline const Plate& the_plate() {
  static const Plate p = [] {
    // Faces per hole from a one-hole plate, then a grid of about enough.
    const auto one = kernel().modeler().body_measurements(plate(1, 1)).value();
    const int per_hole = std::max<int>(1, static_cast<int>(one.faces.size()) - 6);
    const int holes = (kTargetFaces - 6) / per_hole;
    const int columns = static_cast<int>(std::ceil(std::sqrt(holes * 2.0)));
    const int rows = std::max(1, holes / columns);
    const api::BodyHandle body = plate(columns, rows);
    Plate out;
    SceneBody b{.name = "b0"};
    // Held in a variable: a loop over value() of a temporary would read a
    // destroyed list.
    const auto edges = kernel().modeler().list_edges(body).value();
    for (const auto& e : edges) b.smooth_flags.push_back(e.smooth);
    b.measurements = std::make_shared<const BodyMeasurements>(kernel().modeler().body_measurements(body).value());
    out.bodies.push_back(b);
    out.scene = std::make_shared<const ProjectionScene>(project_view_edges(out.bodies, 0.0).value());
    return out;
  }();
  return p;
}

}  // namespace lv::drawing::project::bench
