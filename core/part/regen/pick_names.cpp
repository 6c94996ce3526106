/*
 * Gives a body's faces and edges names and short descriptions that a selector's picks can be
 * matched against, and stores what came out of the match. The first half pairs the modeler's
 * element names with each face or edge and wraps the description in a function called by id, so
 * that costlier work waits until it is needed. The second half runs after resolution: it adds
 * warnings for named picks that missed their element and name records for picks that had none.
 * Both go into lists held by the state, and only for the feature being rebuilt.
 */
#include "core/part/regen/pick_names.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/part/regen/edge_projection.hpp"
#include "core/part/regen/element_naming.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/values/document_rules.hpp"

namespace lv::part {

namespace {

// Within this of a unit vector's component it lies along that axis.
constexpr double kAlongAxis = 0.999999;

// The sign is ignored, so (0, 0, -1) gives 2. The limit allows a tilt of about 0.08 degrees, and a
// unit vector can pass it in one component at most. A slanted vector gives nothing.
std::optional<std::size_t> axis_of(const core::Vector3& v) {
  for (std::size_t a = 0; a < 3; ++a) {
    if (std::fabs(v[a]) > kAlongAxis) return a;
  }
  return std::nullopt;
}

std::optional<AxisName> axis_name(const std::optional<core::Vector3>& v) {
  if (!v) return std::nullopt;
  const auto a = axis_of(*v);
  if (!a) return std::nullopt;
  // The cast relies on AxisName numbering its values 0, 1, 2 in component order.
  return static_cast<AxisName>(*a);
}

std::optional<SignedAxis> facing(const std::optional<core::Vector3>& v) {
  if (!v) return std::nullopt;
  const auto a = axis_of(*v);
  if (!a) return std::nullopt;
  // Both tables are indexed by component, so their order must stay X, Y, Z. The vector (0, 0, -1)
  // has index 2 and a negative component, which selects MinusZ.
  static constexpr SignedAxis kPlus[] = {SignedAxis::PlusX, SignedAxis::PlusY, SignedAxis::PlusZ};
  static constexpr SignedAxis kMinus[] = {SignedAxis::MinusX, SignedAxis::MinusY, SignedAxis::MinusZ};
  return (*v)[*a] > 0.0 ? kPlus[*a] : kMinus[*a];
}

// The switch has no default, which lets a compiler warn when a new face kind is not handled. The
// final return covers values outside the enumeration.
PickKind kind_of(adapter::FaceKind kind) {
  switch (kind) {
    case adapter::FaceKind::Plane: return PickKind::Plane;
    case adapter::FaceKind::Cylinder: return PickKind::Cylinder;
    case adapter::FaceKind::Cone: return PickKind::Cone;
    case adapter::FaceKind::Sphere: return PickKind::Sphere;
    case adapter::FaceKind::Torus: return PickKind::Torus;
    case adapter::FaceKind::Other: return PickKind::Freeform;
  }
  return PickKind::Freeform;
}

}  // namespace

PickName describe_face(std::string name, const adapter::FaceOutline& face, const adapter::FaceClass* classified) {
  PickName out{std::move(name)};
  // The outline's own planar flag decides before any classification is looked at. A plane keeps
  // its signed facing and no axis; a curved face gets an unsigned axis, and without a
  // classification only its name is filled in.
  if (face.planar) {
    out.kind = PickKind::Plane;
    out.normal = facing(face.normal);
    return out;
  }
  if (classified != nullptr) {
    out.kind = kind_of(classified->kind);
    out.axis = axis_name(classified->axis);
  }
  return out;
}

PickName describe_edge(std::string name, const adapter::EdgeDescription& edge) {
  PickName out{std::move(name)};
  switch (edge.shape) {
    case adapter::EdgeShape::Line:
      out.kind = PickKind::Line;
      // An axis without a sign is used because a line may run either way along the same edge; both
      // directions must give the same description.
      out.axis = axis_name(edge.direction);
      break;
    case adapter::EdgeShape::Circle:
      out.kind = PickKind::Circle;
      out.axis = axis_name(edge.circle_normal);
      break;
    case adapter::EdgeShape::Other: out.kind = PickKind::Curve; break;
  }
  return out;
}

std::optional<BodyPickNames> face_pick_names(const RegenState& state, const api::BodyHandle& body,
                                             std::span<const adapter::FaceOutline> faces,
                                             const std::optional<adapter::FaceClassification>& classification) {
  auto names = state.modeler.element_names(body);
  if (!names) return std::nullopt;
  BodyPickNames out;
  // Sized by the listed faces, not by the modeler's names, so that ids index both lists alike.
  // Faces the modeler has no entry for keep an empty name.
  out.names.resize(faces.size());
  for (std::size_t f = 0; f < faces.size() && f < names->faces.size(); ++f) {
    out.names[f] = names->faces[f].name.value_or("");
  }
  // The classification is asked once, and only for a curved face.
  struct Shared {
    std::vector<adapter::FaceOutline> faces;
    std::vector<std::string> names;
    std::optional<adapter::FaceClassification> classification;
    bool asked = false;
  };
  // A std::function may be copied, and the copies must share one classification and one asked
  // flag, or each would ask again. The faces are copied in because the caller's span may be gone
  // when the function runs.
  auto shared = std::make_shared<Shared>();
  shared->faces.assign(faces.begin(), faces.end());
  shared->names = out.names;
  shared->classification = classification;
  shared->asked = classification.has_value();
  // Held as a plain pointer, so the description function may be used only while the state's
  // modeler exists.
  const interface::Modeler* modeler = &state.modeler;
  out.describe = [shared, modeler, body](std::uint32_t id) -> PickName {
    if (id >= shared->faces.size()) return PickName{};
    const adapter::FaceOutline& face = shared->faces[id];
    if (!face.planar && !shared->asked) {
      // Set before the request, so a modeler without extensions or a failed request is not tried
      // again. Curved faces are then described by name alone.
      shared->asked = true;
      if (modeler->offers_extensions()) {
        auto classified = modeler->extensions().check_thickness(body);
        if (classified) shared->classification = std::move(*classified);
      }
    }
    const adapter::FaceClass* classified = nullptr;
    if (shared->classification && id < shared->classification->faces.size()) {
      classified = &shared->classification->faces[id];
    }
    return describe_face(shared->names[id], face, classified);
  };
  return out;
}

std::optional<BodyPickNames> edge_pick_names(const RegenState& state, const api::BodyHandle& body,
                                             std::span<const adapter::EdgeDescription> edges) {
  auto names = state.modeler.element_names(body);
  if (!names) return std::nullopt;
  BodyPickNames out;
  out.names = edge_names(*names);
  // Makes the name list exactly as long as the edge list, so the single bounds check in the
  // function below covers both.
  out.names.resize(edges.size());
  auto shared = std::make_shared<std::pair<std::vector<adapter::EdgeDescription>, std::vector<std::string>>>(
      std::vector<adapter::EdgeDescription>(edges.begin(), edges.end()), out.names);
  out.describe = [shared](std::uint32_t id) -> PickName {
    if (id >= shared->first.size()) return PickName{};
    return describe_edge(shared->second[id], shared->first[id]);
  };
  return out;
}

std::string feature_display_name(const PartDocument& document, std::size_t index) {
  if (index >= document.features.size()) return "the feature";
  const Feature& feature = document.features[index];
  if (feature.name && !feature.name->empty()) return *feature.name;
  const std::string_view type = feature_kind_word(feature.kind);
  std::size_t k = 0;
  for (std::size_t i = 0; i <= index; ++i) {
    // Counts features of the same kind up to and including this one, named ones too. In the order
    // extrude, fillet, extrude, the last is number 2.
    if (document.features[i].kind.index() == feature.kind.index()) ++k;
  }
  return fmt::format("{} {}", feature_kind_label(type).value_or(type), k);
}

void note_resolved_picks(const RegenState& state, const AnySelector& selector, std::span<const PickResolution> picks,
                         const BodyPickNames& names) {
  if (state.feature_index >= state.document.features.size()) return;
  const Feature& feature = state.document.features[state.feature_index];
  if (!feature_holds_selector(feature, selector)) return;
  const bool edge = std::holds_alternative<EdgeSelector>(selector);
  const std::optional<PickNames>& given =
      edge ? std::get<EdgeSelector>(selector).names : std::get<FaceSelector>(selector).names;
  // Gives null for a pick without a stored name, including one past the end of the stored list,
  // which may be shorter than the picks.
  const auto named = [&](std::size_t i) -> const std::optional<PickName>* {
    return given && i < given->size() && (*given)[i] ? &(*given)[i] : nullptr;
  };

  // One slot per pick, so positions match the selector's picks. With a named first pick and an
  // unnamed second one, only slot 1 is filled, and the empty slot 0 says there is nothing to
  // write.
  PickNames recorded(picks.size());
  bool records = false;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const PickResolution& r = picks[i];
    if (const auto* pick = named(i)) {
      if (r.how != PickHow::Pieces && r.how != PickHow::Lost) continue;
      const std::string what = edge ? "edge" : "face";
      const std::string feature_name = feature_display_name(state.document, state.feature_index);
      std::string text;
      // Tested before the pieces case, because both later messages claim that an element was used
      // in place of the named one.
      if (!r.element) {
        text = fmt::format("{} pick {} of {} no longer found; nothing passes the selector's filters", what, i + 1,
                           feature_name);
      } else if (r.how == PickHow::Pieces) {
        text = fmt::format("{} pick {} of {} is now {} {}s; using the nearest of them", what, i + 1, feature_name,
                           r.pieces, what);
      } else {
        text = fmt::format("{} pick {} of {} no longer found; using the nearest {}", what, i + 1, feature_name,
                           pick_kind_text(**pick, edge));
      }
      state.pick_warnings.borrow()->push_back(std::move(text));
      continue;
    }
    if (!r.element || *r.element >= names.names.size() || names.names[*r.element].empty()) continue;
    recorded[i] = names.describe(*r.element);
    records = true;
  }
  if (records) state.pick_records.borrow()->push_back(PickRecord{feature.id, selector, std::move(recorded)});
}

void note_projected_picks(const RegenState& state, const std::string& sketch_id,
                          const std::vector<SketchEntity>& entities, const ProjectionNaming& naming) {
  if (state.feature_index >= state.document.features.size()) return;
  if (state.document.features[state.feature_index].id != sketch_id) return;
  // Warnings are passed on whether or not their entity is found below; only the name records
  // depend on that match.
  for (const std::string& warning : naming.warnings) state.pick_warnings.borrow()->push_back(warning);
  for (const auto& [entity, name] : naming.recorded) {
    const auto it = std::find_if(entities.begin(), entities.end(),
                                 [&](const SketchEntity& e) { return entity_id(e) == entity; });
    if (it == entities.end()) continue;
    const auto* ref = projected_ref(*it);
    if (ref == nullptr || !*ref) continue;
    // The selector is left at its default here; the entity id and its reference say which
    // projection the name belongs to.
    state.pick_records.borrow()->push_back(PickRecord{sketch_id, EdgeSelector{}, PickNames{name}, entity, *ref});
  }
}

}  // namespace lv::part
