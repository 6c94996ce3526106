#pragma once
// One body of a model as the user interface lists it: shared by the part's
// state report, the model summary and the assembly report.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/part/regen/body_styles.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/core/matrix.hpp"

namespace lv::part {

struct BodySummary {
  std::string body_id;
  std::string name;
  std::string mesh_path;  // "mesh/{model}/r{revision}/{body}"
  api::BoundingBox bbox = api::BoundingBox::empty();
  std::uint64_t face_count = 0;
  std::uint64_t edge_count = 0;
  std::uint64_t triangle_count = 0;
  std::optional<double> volume;  // written null when absent
  std::optional<std::string> component_id;  // assembly bodies only
  std::optional<core::Matrix4> transform;   // assembly bodies only
  std::optional<BodyMaterial> material;
  std::optional<double> mass;  // grams: volume x density / 1000
  std::optional<ResolvedAppearance> appearance;
  std::vector<FaceAppearance> face_appearances;
  bool exact = true;
  std::optional<std::string> warning;
  friend bool operator==(const BodySummary&, const BodySummary&) = default;
};

}  // namespace lv::part
