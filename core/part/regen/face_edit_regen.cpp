/*
 * Applies four edits to the faces of an existing body: removing them, offsetting them, shifting
 * them, and giving cylinders a new diameter. Each edit evaluates its numbers if it has any,
 * resolves the target body and then the face selection on it, and passes the per-face work to the
 * kernel's extensions. The returned handle is stored in the regeneration state only after the
 * kernel succeeds, so a failing edit returns its text before that write. Later features then work
 * on the edited body, and the success text says what was done.
 */
#include "core/part/regen/face_edit_regen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/kernel_face_queries.hpp"
#include "core/part/regen/regen_values.hpp"
#include "kernel/core/model_range.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

// Normals closer than this dot product count as one.
constexpr double kSameNormalDot = 0.999999999;
constexpr double kMinDirectionLength = 1e-12;
// Radius differences up to this count as no change, and the face is not sent to the kernel.
constexpr double kRadiusChange = 1e-9;

using Fail = std::unexpected<std::string>;

// The result points into pick and is valid only as long as pick is. Null covers both a pick
// without a classification and a face that is not listed in it.
const adapter::FaceClass* describe(const BodyFacePick& pick, std::uint32_t face) {
  if (!pick.classification) return nullptr;
  for (const auto& f : pick.classification->faces) {
    if (f.face == face) return &f;
  }
  return nullptr;
}

std::optional<core::Vector3> plane_normal(const BodyFacePick& pick, std::uint32_t face) {
  const auto* d = describe(pick, face);
  if (d == nullptr || d->kind != adapter::FaceKind::Plane || !d->normal) return std::nullopt;
  return d->normal;
}

// The matrix is written row by row with the shift in the last column, so t = (2, 0, 0) puts the 2
// at index 3.
std::array<double, 16> translation(const core::Vector3& t) {
  return {1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1};
}

// The non-planar faces outside the selection that meet a selected face along
// a tangent edge, ascending, each with the selected faces it touches.
std::map<std::uint32_t, std::vector<std::uint32_t>> tangent_followers(const BodyFacePick& pick) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> followers;
  if (!pick.classification) return followers;
  // The binary search needs pick.ids in ascending order.
  const auto selected = [&](std::uint32_t f) { return std::binary_search(pick.ids.begin(), pick.ids.end(), f); };
  for (const adapter::EdgeClass& e : pick.classification->edges) {
    if (!e.tangent) continue;
    // Either face of the edge may be the follower, so both are tried in each role. An edge with
    // both faces selected, or neither, adds nothing.
    for (const std::uint32_t g : e.faces) {
      if (selected(g)) continue;
      const auto* d = describe(pick, g);
      if (d == nullptr || d->kind == adapter::FaceKind::Plane) continue;
      for (const std::uint32_t s : e.faces) {
        if (!selected(s)) continue;
        auto& touched = followers[g];
        // Two faces can meet along several tangent edges; the selected one is still listed once.
        if (std::find(touched.begin(), touched.end(), s) == touched.end()) touched.push_back(s);
      }
    }
  }
  return followers;
}

std::expected<double, std::string> nonzero_distance(RegenState& state, const Expr& distance) {
  auto d = eval_named_expr(state.parameters, distance, "distance");
  if (!d) return Fail(d.error());
  // Only an exact zero is refused here; a negative distance passes and reverses the edit.
  if (*d == 0.0) return Fail("distance must be non-zero");
  if (auto error = core::coordinate_range_error("distance", *d)) return Fail(std::move(*error));
  return *d;
}

}  // namespace

std::expected<std::string, std::string> regen_delete_face_feature(RegenState& state, const DeleteFace& feature) {
  auto index = resolve_target_body(state, feature.target, "delete face");
  if (!index) return Fail(index.error());
  auto pick = resolve_face_patches(state, feature.faces, *index);
  if (!pick) return Fail(pick.error());
  auto result = state.modeler.extensions().delete_faces(state.bodies[*index].handle, pick->ids);
  if (!result) return Fail(kernel_error_text(result.error()));
  state.bodies[*index].handle = std::move(result->body);
  // The note lists the faces the kernel reports as removed, not the ones picked.
  return fmt::format("removed {} face(s) {}; {}", result->removed_face_ids.size(),
                     id_list_text(result->removed_face_ids),
                     result->extended ? "neighbouring faces extended" : "openings closed");
}

std::expected<std::string, std::string> regen_offset_face_feature(RegenState& state, const OffsetFace& feature) {
  auto d = nonzero_distance(state, feature.distance);
  if (!d) return Fail(d.error());
  auto index = resolve_target_body(state, feature.target, "offset face");
  if (!index) return Fail(index.error());
  auto pick = resolve_face_patches(state, feature.faces, *index);
  if (!pick) return Fail(pick.error());

  std::vector<adapter::FaceOffset> offsets;
  std::vector<adapter::FaceMove> moves;
  for (const std::uint32_t f : pick->ids) {
    // Offsetting a plane by d equals shifting it by d along its normal, so planar faces go in as
    // moves and the others as offsets. Normal (0, 0, 1) with d = 2 gives the shift (0, 0, 2).
    if (const auto n = plane_normal(*pick, f)) {
      moves.push_back({f, translation(*n * *d)});
    } else {
      offsets.push_back({f, *d});
    }
  }
  std::vector<std::uint32_t> followed;
  if (feature.tangent.value_or(false)) {
    for (const auto& [g, touched] : tangent_followers(*pick)) {
      std::vector<core::Vector3> kept;
      for (const std::uint32_t s : touched) {
        const auto n = plane_normal(*pick, s);
        if (!n) continue;
        // Faces with the same normal count once; otherwise a follower touching two coplanar faces
        // would be shifted twice as far as they are.
        const bool distinct = std::all_of(kept.begin(), kept.end(),
                                          [&](const core::Vector3& k) { return core::dot(*n, k) <= kSameNormalDot; });
        if (distinct) kept.push_back(*n);
      }
      // A follower that touches no planar selected face is offset by the same distance as the
      // curved faces it continues.
      if (kept.empty()) {
        offsets.push_back({g, *d});
      } else {
        core::Vector3 sum{0, 0, 0};
        for (const auto& k : kept) sum = {sum.x + k.x, sum.y + k.y, sum.z + k.z};
        // A fillet between planes facing (1, 0, 0) and (0, 1, 0) with d = 2 moves by (2, 2, 0),
        // which keeps up with both planes.
        moves.push_back({g, translation(sum * *d)});
      }
      followed.push_back(g);
    }
  }
  // Offsets and moves go in as one call, so the kernel gets the whole edit at once rather than a
  // half-edited body in between.
  auto body = state.modeler.extensions().edit_faces(state.bodies[*index].handle, offsets, moves);
  if (!body) return Fail(kernel_error_text(body.error()));
  state.bodies[*index].handle = std::move(*body);
  std::string note =
      fmt::format("offset {} face(s) {} by {}", pick->ids.size(), id_list_text(pick->ids), got_number(*d));
  if (!followed.empty()) note += fmt::format("; tangent face(s) {} follow", id_list_text(followed));
  return note;
}

std::expected<std::string, std::string> regen_move_face_feature(RegenState& state, const MoveFace& feature) {
  auto d = nonzero_distance(state, feature.distance);
  if (!d) return Fail(d.error());
  auto index = resolve_target_body(state, feature.target, "move face");
  if (!index) return Fail(index.error());
  auto pick = resolve_face_patches(state, feature.faces, *index);
  if (!pick) return Fail(pick.error());

  core::Vector3 v{};
  if (feature.direction) {
    auto p = eval_point3(state.parameters, *feature.direction, "direction");
    if (!p) return Fail(p.error());
    v = {p->x, p->y, p->z};
  } else {
    // Without a direction the picked faces must supply one: each needs a normal, and each must
    // match the first. Opposite normals have a dot product of -1 and are refused.
    const auto normals = face_plane_normals(pick->ids, pick->faces);
    constexpr std::string_view kNoCommonNormal =
        "give a direction (the selected faces are not planar faces with one common normal)";
    if (normals.empty() || !normals.front()) return Fail(std::string(kNoCommonNormal));
    for (const auto& n : normals) {
      if (!n || !(core::dot(*n, *normals.front()) > kSameNormalDot)) return Fail(std::string(kNoCommonNormal));
    }
    v = *normals.front();
  }
  const double length = std::sqrt(core::dot(v, v));
  // The negated range also refuses a NaN length, which would pass a plain test for being too
  // small.
  if (!(length > kMinDirectionLength && length < std::numeric_limits<double>::infinity())) {
    return Fail("direction must be non-zero");
  }
  // Unit length makes the distance the real travel: direction (0, 0, 5) with distance 2 shifts by
  // (0, 0, 2).
  v = v * (1.0 / length);

  std::vector<std::uint32_t> moved = pick->ids;
  std::vector<std::uint32_t> followed;
  if (feature.tangent.value_or(false)) {
    // Followers take the same shift as the selection, so which faces they touch does not matter
    // here, unlike in the offset edit.
    for (const auto& entry : tangent_followers(*pick)) {
      moved.push_back(entry.first);
      followed.push_back(entry.first);
    }
  }
  auto body = state.modeler.extensions().move_faces(state.bodies[*index].handle, moved, translation(v * *d));
  if (!body) return Fail(kernel_error_text(body.error()));
  state.bodies[*index].handle = std::move(*body);
  std::string note = fmt::format("moved {} face(s) {} by {} along [{}, {}, {}]", pick->ids.size(),
                                 id_list_text(pick->ids), got_number(*d), core::format_fixed(v.x, 4),
                                 core::format_fixed(v.y, 4), core::format_fixed(v.z, 4));
  if (!followed.empty()) note += fmt::format("; tangent face(s) {} follow", id_list_text(followed));
  return note;
}

std::expected<std::string, std::string> regen_resize_hole_feature(RegenState& state, const ResizeHole& feature) {
  auto D = eval_named_expr(state.parameters, feature.diameter, "diameter");
  if (!D) return Fail(D.error());
  // Written as a negation so that a NaN diameter is refused along with zero and negative ones.
  if (!(*D > 0.0)) return Fail(fmt::format("diameter must be > 0 (got {})", got_number(*D)));
  if (auto error = core::length_range_error("diameter", *D)) return Fail(std::move(*error));
  auto index = resolve_target_body(state, feature.target, "resize hole");
  if (!index) return Fail(index.error());
  auto pick = resolve_face_patches(state, feature.faces, *index);
  if (!pick) return Fail(pick.error());

  const double r = *D / 2.0;
  std::vector<adapter::FaceOffset> offsets;
  std::vector<double> old_diameters;
  for (const std::uint32_t f : pick->ids) {
    const auto* desc = describe(*pick, f);
    if (desc == nullptr) return Fail(fmt::format("face {} not found", f));
    // One face that is not a cylinder fails the whole feature before the kernel is called, so no
    // part of the selection is resized alone.
    if (desc->kind != adapter::FaceKind::Cylinder || !desc->radius) {
      return Fail(fmt::format("face {} is a {}, not a cylinder; resize_hole works on cylindrical faces (narrow the "
                              "selector, e.g. surface: \"cylinder\")",
                              f, word_text(surface_kind_of(desc->kind))));
    }
    // Recorded before the size check, so the note also covers faces that already had the new
    // diameter.
    old_diameters.push_back(2.0 * *desc->radius);
    const double delta = r - *desc->radius;
    // The sign follows the side the surface faces. Going from radius 3 to diameter 10, delta is 5
    // - 3 = 2: a hole, facing its own axis, gets -2 to widen, and an outward cylinder gets 2.
    if (std::fabs(delta) > kRadiusChange) offsets.push_back({f, desc->inward ? -delta : delta});
  }
  // Having nothing to change counts as success: the kernel is not called and the body keeps its
  // handle.
  if (offsets.empty()) return fmt::format("already Ø{}", got_number(*D));

  auto body = state.modeler.extensions().offset_faces(state.bodies[*index].handle, offsets);
  if (!body) return Fail(kernel_error_text(body.error()));
  state.bodies[*index].handle = std::move(*body);
  const auto kept = dedup_close_values(old_diameters);
  const auto texts = short_number_texts(kept);
  return fmt::format("{} face(s) {}: Ø{} → Ø{}", pick->ids.size(), id_list_text(pick->ids), fmt::join(texts, "/"),
                     got_number(*D));
}

}  // namespace lv::part
