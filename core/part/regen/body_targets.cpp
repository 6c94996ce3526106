/*
 * Turns what a feature says about its target into kernel handles and face ids. The face functions
 * take a body index, such as resolve_target_body returns, and read state.bodies with it directly.
 * resolve_body_faces collects the face list, box, classification and names from the modeler and
 * lets the selector resolver decide. resolve_face_patches starts from that result and grows it
 * over faces that share edges. A failing step ends the call with its text in std::unexpected, so a
 * pick is returned only when complete.
 */
#include "core/part/regen/body_targets.hpp"

#include "core/part/regen/element_naming.hpp"
#include "core/part/regen/pick_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/part/regen/kernel_face_queries.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/values/face_selection.hpp"

namespace lv::part {
namespace {

// Same-surface tests of the patch growth.
constexpr double kPatchTolerance = 1e-5;
// As a cosine between unit vectors this allows about 4.5e-5 radians, or 0.0026 degrees, between
// two directions.
constexpr double kParallelDot = 0.999999999;

// A value present on one side only counts as a difference, and so does a NaN, since the comparison
// with tol is then false.
bool both_absent_or_close(const std::optional<double>& a, const std::optional<double>& b, double tol) {
  if (!a && !b) return true;
  return a && b && std::fabs(*a - *b) <= tol;
}

// Takes the part of d along the axis away and measures the rest. For p (3,4,7), a line through the
// origin and axis (0,0,2), a is (0,0,1), the part along it is 7, and the remaining (3,4,0) gives
// 5. An axis of zero or NaN length gives the plain distance to on_line.
double distance_to_line(core::Point3 p, core::Point3 on_line, core::Vector3 axis) {
  const core::Vector3 d = p - on_line;
  const double len = core::magnitude(axis);
  if (!(len > 0.0)) return core::magnitude(d);
  const core::Vector3 a = axis / len;
  return core::magnitude(d - a * core::dot(d, a));
}

// Whether d continues t's surface, by the rules of the patch growth.
bool same_surface(const adapter::FaceClass& t, const adapter::FaceClass& d, double tol) {
  using adapter::FaceKind;
  // Faces of kind Other carry no surface that could be compared, so two of them never match and a
  // patch cannot grow from or into one.
  if (t.kind != d.kind || t.kind == FaceKind::Other) return false;
  switch (t.kind) {
    case FaceKind::Plane:
      // The dot product keeps its sign here: coplanar faces that look in opposite directions are
      // different surfaces. The second test is the height of d's point above t's plane.
      return t.normal && d.normal && core::dot(*t.normal, *d.normal) > kParallelDot &&
             std::fabs(core::dot(d.point - t.point, *t.normal)) <= tol;
    case FaceKind::Sphere:
      return both_absent_or_close(t.radius, d.radius, tol) && t.origin && d.origin &&
             core::magnitude(*t.origin - *d.origin) <= tol;
    default: {
      if (!both_absent_or_close(t.radius, d.radius, tol) || !both_absent_or_close(t.major_radius, d.major_radius, tol) ||
          !both_absent_or_close(t.angle, d.angle, tol)) {
        return false;
      }
      // After this test both axes are present or both are absent, which lets the lines below
      // dereference d.axis after checking t.axis alone.
      if (t.axis.has_value() != d.axis.has_value()) return false;
      // The absolute value accepts axes that point opposite ways, since both describe the same
      // line.
      if (t.axis && !(std::fabs(core::dot(*t.axis, *d.axis)) > kParallelDot)) return false;
      if (t.inward != d.inward || !t.origin || !d.origin) return false;
      // The classification's point of these kinds is on the axis (the
      // centre of a torus): d's axis must lie on t's.
      if (t.kind == FaceKind::Torus || !t.axis) return core::magnitude(*d.origin - *t.origin) <= tol;
      // d's origin may lie anywhere along t's axis, so two cylinder pieces at different heights
      // still match.
      return distance_to_line(*d.origin, *t.origin, *t.axis) <= tol;
    }
  }
}

}  // namespace

std::expected<std::size_t, std::string> resolve_target_body(const RegenState& state,
                                                            const std::optional<std::string>& target,
                                                            std::string_view context) {
  const auto& bodies = state.bodies;
  std::size_t index = 0;
  if (target) {
    const auto it = std::find_if(bodies.begin(), bodies.end(), [&](const RegenBody& b) { return b.id == *target; });
    if (it == bodies.end()) {
      std::string ids;
      for (const auto& b : bodies) {
        if (!ids.empty()) ids += ", ";
        ids += b.id;
      }
      // The ids present are listed so that the user can correct the name; with no bodies the list
      // reads "none".
      return std::unexpected(
          fmt::format("unknown target body '{}' (bodies: {})", *target, ids.empty() ? std::string("none") : ids));
    }
    index = static_cast<std::size_t>(it - bodies.begin());
  } else {
    if (bodies.empty()) {
      return std::unexpected(fmt::format("{} needs an existing body; create one first (operation \"new\")", context));
    }
    // The last body is preset for the case that the search finds no exact one; the check after the
    // search then refuses it with its reason. With bodies A (exact) and B (mesh-only) the search
    // steps past B and gives index 0.
    index = bodies.size() - 1;
    // The decrement sits in the condition so that the unsigned index runs from size - 1 down to 0
    // without wrapping.
    for (std::size_t i = bodies.size(); i-- > 0;) {
      if (!state.modeler.mesh_only_reason(bodies[i].handle)) {
        index = i;
        break;
      }
    }
  }
  // A body named by the target also passes through here: when it is mesh-only the call fails and
  // does not fall back to another body.
  if (const auto reason = state.modeler.mesh_only_reason(bodies[index].handle)) {
    return std::unexpected(fmt::format(
        "body {} is mesh-only (could not be converted to an exact solid: {}); {} needs an exact body",
        bodies[index].id, *reason, context));
  }
  return index;
}

// Mesh-only bodies are included, unlike in resolve_target_body; a caller that needs exact bodies
// has to check the handles itself.
std::vector<api::BodyHandle> target_body_handles(const RegenState& state, const std::optional<std::string>& target) {
  std::vector<api::BodyHandle> out;
  for (const auto& b : state.bodies) {
    if (!target || b.id == *target) out.push_back(b.handle);
  }
  return out;
}

std::expected<api::BodyHandle, std::string> transform_unless_identity(const RegenState& state, api::BodyHandle body,
                                                                      const InstanceTransform& transform) {
  if (is_identity_transform(transform)) return body;
  auto moved = state.modeler.transform_body(body, transform_matrix(transform));
  if (!moved) return std::unexpected(kernel_error_text(moved.error()));
  return std::move(*moved);
}

std::expected<api::BodyHandle, std::string> transform_tool(const RegenState& state, api::BodyHandle body,
                                                           const InstanceTransform& transform) {
  // Naming comes before placing, because the names are to describe the body as the feature built
  // it. From here on `body` is the named handle, and that is the one to be moved.
  if (!state.tool_naming.scope.empty()) {
    auto named = name_tool_body(state.modeler, body, state.tool_naming.scope, state.tool_naming.namer);
    if (!named) return std::unexpected(std::move(named.error()));
    body = std::move(*named);
  }
  return transform_unless_identity(state, std::move(body), transform);
}

std::expected<BodyFacePick, std::string> resolve_body_faces(const RegenState& state, const FaceSelector& selector,
                                                            std::size_t body_index, std::string_view name) {
  // An index out of range throws std::out_of_range from at(); it does not become a failure text.
  const api::BodyHandle& body = state.bodies.at(body_index).handle;
  BodyFacePick pick;
  auto listed = state.modeler.list_faces(body);
  if (!listed) return std::unexpected(kernel_error_text(listed.error()));
  pick.faces = std::move(*listed);
  auto box = state.modeler.bounding_box(body);
  if (!box) return std::unexpected(kernel_error_text(box.error()));
  pick.box = *box;
  const bool has_ext = state.modeler.offers_extensions();
  const interface::ModelerExt* ext = has_ext ? &state.modeler.extensions() : nullptr;
  std::vector<SelectorFaceClass> classes;
  // Classification is an extra kernel call, made only for selectors that need it. Without the
  // extensions it is skipped silently and the resolver receives no classes.
  if (has_ext && selector_needs_classification(selector)) {
    auto classified = ext->check_thickness(body);
    if (!classified) return std::unexpected(fmt::format("{}: {}", name, kernel_error_text(classified.error())));
    // The selector classes must be built before the classification is moved into the pick on the
    // next step.
    for (const auto& f : classified->faces) classes.push_back(selector_face_class(f));
    pick.classification = std::move(*classified);
  }
  std::vector<SelectorFace> faces;
  faces.reserve(pick.faces.size());
  for (const auto& f : pick.faces) faces.push_back(selector_face(f));
  const SelectorBox sbox{box->min.x, box->min.y, box->min.z, box->max.x, box->max.y, box->max.z};
  const FaceDistanceProvider distances = [ext, &body](const core::Point3& p) {
    return face_distances_if_available(ext, body, p);
  };
  // An empty optional tells the resolver that nothing was classified, which differs from a
  // classification with no faces.
  std::optional<std::span<const SelectorFaceClass>> class_span;
  if (pick.classification) class_span = std::span<const SelectorFaceClass>(classes);
  // Picks by point find their faces by name (and name the faces they
  // find); only they read the names.
  std::optional<BodyPickNames> named;
  if (selector.near && !selector.near->empty()) named = face_pick_names(state, body, pick.faces, pick.classification);
  const PickNaming naming = named ? named->naming() : PickNaming{};
  std::vector<PickResolution> resolved;
  auto ids = resolve_face_selector(selector, faces, class_span, distances, sbox, state.parameters,
                                   named ? &naming : nullptr, &resolved);
  if (!ids) return std::unexpected(fmt::format("{}: {}", name, ids.error()));
  // Reached only after the selector has resolved, so a failed pick leaves no notes behind.
  if (named) note_resolved_picks(state, selector, resolved, *named);
  pick.ids = std::move(*ids);
  return pick;
}

std::expected<BodyFacePick, std::string> resolve_face_patches(const RegenState& state, const FaceSelector& selector,
                                                              std::size_t body_index) {
  auto pick = resolve_body_faces(state, selector, body_index, "faces");
  if (!pick) return pick;
  const api::BodyHandle& body = state.bodies.at(body_index).handle;
  // The selector may have managed without a classification, but growth compares surfaces and edge
  // loops and cannot. It is therefore fetched now, or the call is refused.
  if (!pick->classification) {
    if (!state.modeler.offers_extensions()) {
      return std::unexpected(std::string("this geometry kernel cannot edit faces directly"));
    }
    auto classified = state.modeler.extensions().check_thickness(body);
    if (!classified) return std::unexpected(kernel_error_text(classified.error()));
    pick->classification = std::move(*classified);
  }
  const api::BoundingBox& box = pick->box;
  // The tolerance grows with the box diagonal but never drops below the base value: a diagonal of
  // 200 gives 2e-3, one of 0.5 gives 1e-5.
  const double tol =
      box.is_empty() ? kPatchTolerance : kPatchTolerance * std::max(1.0, core::magnitude(box.max - box.min));
  const auto& classes = pick->classification->faces;
  // Faces are neighbours when their loops share an edge.
  const auto neighbours = [&](const adapter::FaceClass& a, const adapter::FaceClass& b) {
    for (const auto& la : a.loops) {
      for (std::uint32_t e : la) {
        for (const auto& lb : b.loops) {
          if (std::find(lb.begin(), lb.end(), e) != lb.end()) return true;
        }
      }
    }
    return false;
  };
  // Face ids serve as indices into the classification, so classes[id] has to be the entry of face
  // id. An id past the end gives null, and that face stays in the pick without growing.
  const auto class_of = [&](std::uint32_t id) -> const adapter::FaceClass* {
    return id < classes.size() ? &classes[id] : nullptr;
  };
  std::vector<std::uint32_t> grown = pick->ids;
  // The list is also the work queue: faces appended below are visited in turn. From a pick of 2,
  // with 5 beside 2 and 7 beside 5 on the same surface, it becomes 2, 5, 7. The loop uses an index
  // because push_back may move the storage; t stays valid since it points into classes.
  for (std::size_t i = 0; i < grown.size(); ++i) {
    const auto* t = class_of(grown[i]);
    if (t == nullptr) continue;
    for (const auto& d : classes) {
      // Skipping faces already held keeps the ids unique and makes the loop end.
      if (std::find(grown.begin(), grown.end(), d.face) != grown.end()) continue;
      // A candidate is compared with the face it was reached from, not with the face first picked.
      if (class_of(d.face) == nullptr || !neighbours(*t, d) || !same_surface(*t, d, tol)) continue;
      grown.push_back(d.face);
    }
  }
  // Growth appends in order of discovery, so the ascending order promised for ids is restored
  // here.
  std::sort(grown.begin(), grown.end());
  pick->ids = std::move(grown);
  return pick;
}

}  // namespace lv::part
