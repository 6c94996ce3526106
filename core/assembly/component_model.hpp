#pragma once
// A loaded component model: the bodies of one component source (a part
// file, an embedded part, a STEP file or a sub-assembly) with their display
// meshes, its name and the problems met while loading. One model is shared
// by the component cache and every assembly that uses the source; it never
// changes after it is built, except for its stale flag and the per-body
// cells below, which are computed once on first use and then shared by
// every thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/part/geometry_cache/component_load.hpp"
#include "core/part/values/face_selection.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/listings.hpp"
#include "kernel/adapter/measurements.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::assembly {

// The face and edge listings of one exact body.
struct BodyTopology {
  std::vector<adapter::FaceOutline> faces;
  std::vector<adapter::EdgeDescription> edges;
};

// What mate references and face selectors ask the kernel about one body,
// each asked at most once per body however many threads ask, a failure
// kept as its text and given to every later asker.
class BodyCells {
 public:
  // The listings; "the kernel cannot list faces" from a kernel without a
  // modeller, else the kernel's message.
  const std::expected<BodyTopology, std::string>& topology(const interface::Kernel& kernel,
                                                           const api::BodyHandle& body) const;
  // The kernel's measurements; nothing when it has none for the body.
  const std::optional<adapter::BodyMeasurements>& measurements(const interface::Kernel& kernel,
                                                               const api::BodyHandle& body) const;
  // The face classification in selector form; "the kernel cannot classify
  // faces" without extensions, else the kernel's message.
  const std::expected<std::vector<part::SelectorFaceClass>, std::string>& classification(
      const interface::Kernel& kernel, const api::BodyHandle& body) const;

 private:
  mutable std::once_flag topology_once_;
  mutable std::once_flag measurements_once_;
  mutable std::once_flag classification_once_;
  mutable std::expected<BodyTopology, std::string> topology_;
  mutable std::optional<adapter::BodyMeasurements> measurements_;
  mutable std::expected<std::vector<part::SelectorFaceClass>, std::string> classification_;
};

// The distances from a point to every face of the body through the kernel's
// extensions, or nothing (the selector then ranks faces by their outlines).
part::FaceDistanceProvider face_distance_provider(const interface::Kernel& kernel, const api::BodyHandle& body);

// One body of a loaded model. Copies share the cells.
struct ModelBody : part::ComponentBody {
  std::shared_ptr<BodyCells> cells = std::make_shared<BodyCells>();

  // Whether the body has exact kernel geometry (faces and edges to list);
  // a body that exists only as a display mesh has none.
  bool has_kernel_body() const { return exact && static_cast<bool>(handle); }
};

enum class ModelKind : std::uint8_t { Part = 0, Step = 1, Assembly = 2 };

struct ComponentModel;

// A component of a sub-assembly model, with its placement there: a 3 × 3
// rotation row by row, then the translation.
struct NestedComponent {
  std::string id;
  std::string name;
  std::shared_ptr<const ComponentModel> model;
  std::array<double, 12> transform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

struct ComponentModel {
  std::string id;     // "d" and the registry's model number
  std::string key;    // the cache key of its source
  std::string label;  // the source label
  std::string name;   // part name, STEP file stem or assembly name
  std::vector<ModelBody> bodies;  // never empty
  std::vector<std::string> messages;
  std::vector<NestedComponent> components;  // sub-assemblies only
  std::optional<std::filesystem::path> source_path;  // absent for an embedded part
  double load_ms = 0.0;
  ModelKind kind = ModelKind::Part;
  // Set when the component's geometry proved different from what was
  // loaded; the next lookup of its key loads afresh.
  mutable std::atomic<bool> stale{false};

  // Stale itself or, at any depth, through a nested model.
  bool outdated() const;
};

using SharedComponentModel = std::shared_ptr<const ComponentModel>;

// Bodies as the part loader gives them, with fresh cells.
std::vector<ModelBody> model_bodies(std::vector<part::ComponentBody> bodies);

}  // namespace lv::assembly
