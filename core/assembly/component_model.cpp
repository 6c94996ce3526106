/*
 * Answers kernel queries about a body from its cells and decides when a loaded model no longer
 * counts as current. Each getter runs its query under its own once flag and returns a reference to
 * the stored result, so the three can be called in any order. Those references stay valid only as
 * long as the cells object, which copies of a body share.
 */
#include "core/assembly/component_model.hpp"

#include "core/part/regen/instance_transforms.hpp"
#include "core/part/regen/kernel_face_queries.hpp"
#include "core/part/regen/regen_values.hpp"

namespace lv::assembly {

namespace {
constexpr std::string_view kCannotListFaces = "the kernel cannot list faces";
constexpr std::string_view kCannotClassify = "the kernel cannot classify faces";
}  // namespace

// The first call settles the result for good: later arguments are ignored, so a cell must always
// be asked about the body it belongs to. Faces and edges stand or fall together; if the edge
// listing fails, the faces already listed are dropped.
const std::expected<BodyTopology, std::string>& BodyCells::topology(const interface::Kernel& kernel,
                                                                    const api::BodyHandle& body) const {
  std::call_once(topology_once_, [&] {
    if (!kernel.offers_modeler()) {
      topology_ = std::unexpected(std::string(kCannotListFaces));
      return;
    }
    const interface::Modeler& modeler = kernel.modeler();
    auto faces = modeler.list_faces(body);
    if (!faces) {
      topology_ = std::unexpected(part::kernel_error_text(faces.error()));
      return;
    }
    auto edges = modeler.list_edges(body);
    if (!edges) {
      topology_ = std::unexpected(part::kernel_error_text(edges.error()));
      return;
    }
    topology_ = BodyTopology{std::move(*faces), std::move(*edges)};
  });
  return topology_;
}

const std::optional<adapter::BodyMeasurements>& BodyCells::measurements(const interface::Kernel& kernel,
                                                                        const api::BodyHandle& body) const {
  std::call_once(measurements_once_, [&] {
    // Leaving early still spends the flag, so a missing modeller, like a failed measurement, stays
    // an empty result and is not tried again.
    if (!kernel.offers_modeler()) return;
    auto measured = kernel.modeler().body_measurements(body);
    if (measured) measurements_ = std::move(*measured);
  });
  return measurements_;
}

const std::expected<std::vector<part::SelectorFaceClass>, std::string>& BodyCells::classification(
    const interface::Kernel& kernel, const api::BodyHandle& body) const {
  std::call_once(classification_once_, [&] {
    if (!kernel.offers_modeler() || !kernel.modeler().offers_extensions()) {
      classification_ = std::unexpected(std::string(kCannotClassify));
      return;
    }
    auto classified = kernel.modeler().extensions().check_thickness(body);
    if (!classified) {
      classification_ = std::unexpected(part::kernel_error_text(classified.error()));
      return;
    }
    std::vector<part::SelectorFaceClass> classes;
    classes.reserve(classified->faces.size());
    for (const auto& f : classified->faces) classes.push_back(part::selector_face_class(f));
    classification_ = std::move(classes);
  });
  return classification_;
}

// The provider holds a raw pointer into the kernel, which must therefore outlive it; the body
// handle is captured by value.
part::FaceDistanceProvider face_distance_provider(const interface::Kernel& kernel, const api::BodyHandle& body) {
  const interface::ModelerExt* ext = kernel.offers_modeler() && kernel.modeler().offers_extensions()
                                         ? &kernel.modeler().extensions()
                                         : nullptr;
  return [ext, body](const core::Point3& p) { return part::face_distances_if_available(ext, body, p); };
}

bool ComponentModel::outdated() const {
  if (stale.load()) return true;
  // The recursion lets a stale part two levels down outdate each model above it, without any flag
  // being set on those.
  for (const NestedComponent& c : components) {
    if (c.model && c.model->outdated()) return true;
  }
  return false;
}

std::vector<ModelBody> model_bodies(std::vector<part::ComponentBody> bodies) {
  std::vector<ModelBody> out;
  out.reserve(bodies.size());
  for (part::ComponentBody& b : bodies) {
    ModelBody m;
    // Only the base part is assigned, so the new cells made by the default initialiser of `m` stay
    // in place.
    static_cast<part::ComponentBody&>(m) = std::move(b);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace lv::assembly
