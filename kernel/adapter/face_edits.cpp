/*
 * Offsets faces of a solid along their outward normals or moves them rigidly, then closes the
 * solid again around them. Requests are checked first, then grouped by shell through a face table,
 * and each touched shell gets a ShellEdit holding replacement surfaces and move matrices by
 * position within the shell. Spheres, tori, cylinders and cones get a new radius or profile
 * directly; the remaining surfaces go through the general offset. Shells without an edit are
 * copied, and the finished body takes over the face attributes of the input solid. Offsetting
 * alone and moving alone are thin calls into the same combined edit.
 */
#include "kernel/adapter/face_edits.hpp"

#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/edited_solid.hpp"
#include "kernel/adapter/face_samples.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/offset_surface.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/topology/face_lineage.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

// Lengths and cross products below this are zero.
constexpr double kTinyEditLength = 1e-12;

// For faults in the request itself, found before geometry is built. Geometry that cannot be offset
// or rebuilt is reported through KernelError::invalid instead, so callers can tell the two apart
// by kind.
api::KernelError edit_rejected(std::string message) {
  return api::KernelError{std::move(message), std::nullopt, api::KernelErrorKind::RejectedEditRequest};
}

// Column c of the rotation part of a row-by-row matrix: column 1 is elements 1, 5 and 9, counted
// from 0. The translation sits at elements 3, 7 and 11 and is not part of it.
Vector3 column(const std::array<double, 16>& rows, int c) { return {rows[c], rows[4 + c], rows[8 + c]}; }

// The upper-left 3 x 3 part is a proper rotation.
bool rigid_rows(const std::array<double, 16>& rows) {
  const Vector3 c[3] = {column(rows, 0), column(rows, 1), column(rows, 2)};
  for (const Vector3& v : c) {
    // Written as a negated "less than" so that a NaN length, for which each comparison is false,
    // is refused too. The tests below follow the same pattern.
    if (!(std::abs(core::magnitude(v) - 1.0) < kRigidTolerance)) return false;
  }
  if (!(std::abs(core::dot(c[0], c[1])) < kRigidTolerance) || !(std::abs(core::dot(c[0], c[2])) < kRigidTolerance) ||
      !(std::abs(core::dot(c[1], c[2])) < kRigidTolerance)) {
    return false;
  }
  // Unit, orthogonal columns also describe a mirror: diag(1, 1, -1) passes the tests above but has
  // determinant -1. The triple product is that determinant, so mirrors are turned away here.
  return core::dot(core::cross(c[0], c[1]), c[2]) > 0.0;
}

// Like rigid_rows but for a surface placement, and without the determinant test: a mirrored
// placement is accepted, because the offset direction is later taken from a sampled normal and not
// from the handedness of the placement.
bool rotation_columns(const core::Matrix4& m) {
  const Vector3 c[3] = {{m.x.x, m.x.y, m.x.z}, {m.y.x, m.y.y, m.y.z}, {m.z.x, m.z.y, m.z.z}};
  for (const Vector3& v : c) {
    if (!(std::abs(core::magnitude(v) - 1.0) < kRigidTolerance)) return false;
  }
  return std::abs(core::dot(c[0], c[1])) < kRigidTolerance && std::abs(core::dot(c[0], c[2])) < kRigidTolerance &&
         std::abs(core::dot(c[1], c[2])) < kRigidTolerance;
}

// Refuses the first problem found, in a fixed order: empty request, non-finite distances, bad
// transforms, then faces in both lists. A face may repeat within one list, but not appear in both,
// as one face cannot take a new surface and a move together. Whether an id exists is not tested
// here; that comes with the grouping by shell.
std::expected<void, api::KernelError> check_arguments(std::span<const FaceOffset> offsets,
                                                      std::span<const FaceMove> moves) {
  if (offsets.empty() && moves.empty()) return std::unexpected(edit_rejected("no faces selected"));
  for (const FaceOffset& o : offsets) {
    if (!std::isfinite(o.distance)) {
      return std::unexpected(edit_rejected(
          fmt::format("offset of face {} is not a finite number ({})", o.face, core::format_display(o.distance))));
    }
  }
  for (const FaceMove& m : moves) {
    for (const double x : m.transform) {
      if (!std::isfinite(x)) {
        return std::unexpected(edit_rejected(fmt::format("move of face {}: the transform is not finite", m.face)));
      }
    }
    if (!rigid_rows(m.transform)) {
      return std::unexpected(
          edit_rejected(fmt::format("move of face {}: the transform must be a rotation and/or translation", m.face)));
    }
  }
  for (const FaceOffset& o : offsets) {
    for (const FaceMove& m : moves) {
      if (o.face == m.face) return std::unexpected(edit_rejected(fmt::format("face {} is both offset and moved", o.face)));
    }
  }
  return {};
}

std::string larger_than_radius(std::uint32_t face, double d) {
  return fmt::format("face {}: the offset ({}) is larger than the radius", face, core::format_display(d));
}

// The first sample of the face with its outward normal.
std::optional<std::pair<Point3, Vector3>> first_sample(const topology::Face& face) {
  // One point with its normal is enough for the callers: they use it to decide whether the face
  // looks away from its centre, tube or axis, which holds for the whole face.
  const FaceSamples samples = face_samples(face, 3);
  if (samples.points.empty() || samples.normals.empty()) return std::nullopt;
  return std::pair{samples.points.front(), samples.normals.front()};
}

// The radius grows by d when the face looks away from the centre and shrinks by d when it looks
// towards it. With radius 5 and d = 2, a ball becomes 7 and a spherical cavity 3; with d = 5 the
// cavity would reach 0 and is refused. None means the face gave no sample, and the caller then
// tries the general offset.
std::optional<std::expected<geometry::Surface, std::string>> offset_sphere(const geometry::SphericalSurface& sphere,
                                                                         const topology::Face& face,
                                                                         std::uint32_t id, double d) {
  const auto sample = first_sample(face);
  if (!sample) return std::nullopt;
  const Point3 c = core::transform_point(sphere.transform, sphere.entity.center);
  const double r = core::dot(sample->second, sample->first - c) > 0.0 ? sphere.entity.radius + d
                                                                      : sphere.entity.radius - d;
  if (!(r > kMinEditRadius)) return std::unexpected(larger_than_radius(id, d));
  geometry::SphericalSurface out = sphere;
  out.entity.radius = r;
  return geometry::Surface{out};
}

std::optional<std::expected<geometry::Surface, std::string>> offset_torus(const geometry::ToroidalSurface& torus,
                                                                        const topology::Face& face, std::uint32_t id,
                                                                        double d) {
  const auto sample = first_sample(face);
  if (!sample) return std::nullopt;
  const Point3 c = core::transform_point(torus.transform, torus.entity.center);
  const Vector3 axis = core::transform_vector(torus.transform, {0, 0, 1});
  const double axis_length = core::magnitude(axis);
  if (!(axis_length > kTinyEditLength)) return std::nullopt;
  // The tube has no single centre to compare with, so the sample is projected to the plane across
  // the axis and scaled to the large radius. That gives q, the tube's centre point beside the
  // sample, and the normal is judged against it. A sample on the axis has no radial direction and
  // yields none.
  const Vector3 radial = perpendicular_part(c, sample->first, axis / axis_length);
  const double rl = core::magnitude(radial);
  if (!(rl > kTinyEditLength)) return std::nullopt;
  const Point3 q = c + radial * (torus.entity.large_radius / rl);
  const double r = core::dot(sample->second, sample->first - q) > 0.0 ? torus.entity.small_radius + d
                                                                      : torus.entity.small_radius - d;
  // The tube must keep a positive radius and stay smaller than the centre circle. With large
  // radius 10 and small radius 3, an outward-looking face accepts d = 2 (tube 5) but not d = 7,
  // where the tube would reach 10.
  if (!(r > kMinEditRadius) || !(r < torus.entity.large_radius)) {
    return std::unexpected(fmt::format("face {}: the offset ({}) does not fit the torus", id, core::format_display(d)));
  }
  geometry::ToroidalSurface out = torus;
  out.entity.small_radius = r;
  return geometry::Surface{out};
}

}  // namespace

std::optional<std::expected<geometry::Surface, std::string>> exact_round_offset(const topology::Face& face,
                                                                               std::uint32_t id, double d) {
  const geometry::Surface surface = face.surface();
  // The variant reference and the pointers taken from it look into the local copy of the surface,
  // so that copy has to stay alive until the offset is built.
  const auto& kinds = static_cast<const geometry::Surface::variant&>(surface);
  if (const auto* sphere = std::get_if<geometry::SphericalSurface>(&kinds)) return offset_sphere(*sphere, face, id, d);
  if (const auto* torus = std::get_if<geometry::ToroidalSurface>(&kinds)) return offset_torus(*torus, face, id, d);
  return std::nullopt;
}

namespace {

// A cylinder or cone: the revolution of a straight segment under a rotation
// placement. None when the surface is not one.
std::optional<std::expected<geometry::Surface, std::string>> offset_line_revolution(
    const geometry::Surface& surface, const geometry::RevolutionSurface& rev, const topology::Face& face,
    std::uint32_t id, double d) {
  // None and an error mean different things to the caller. None says the surface is not a straight
  // segment under a rigid placement, and the general offset is tried; an error says it is one but
  // cannot be offset, and the edit stops.
  const auto* line = std::get_if<geometry::Line>(&static_cast<const geometry::Curve::variant&>(rev.entity.curve));
  if (line == nullptr || !rotation_columns(rev.transform)) return std::nullopt;
  const double axis_length = core::magnitude(rev.entity.revolution.axis);
  if (!(axis_length > kTinyEditLength)) return std::nullopt;
  const Point3 o = rev.entity.revolution.origin;
  const Vector3 a = rev.entity.revolution.axis / axis_length;
  const Point3 p0 = line->p0;
  const Point3 p1 = line->p1;
  // The midpoint stands for the segment because an end may lie on the axis, as at a cone's apex,
  // where there is no radial direction to build a normal from.
  const Point3 m = core::midpoint(p0, p1);
  // The normal of the segment within the meridian plane through x.
  const auto profile_normal = [&](const Point3& x) -> std::optional<Vector3> {
    const Vector3 u = perpendicular_part(o, x, a);
    const double ul = core::magnitude(u);
    if (!(ul >= kTinyEditLength)) return std::nullopt;
    const Vector3 r_hat = u / ul;
    const Vector3 um = perpendicular_part(o, m, a);
    const double uml = core::magnitude(um);
    const Vector3 e = uml > kTinyEditLength ? um / uml : r_hat;
    const Vector3 t = p1 - p0;
    // Turns the segment's direction into the meridian plane through x: its radial share is laid
    // along r_hat, its axial share along a. The cross products then give the in-plane
    // perpendicular. For axis z and a segment from (5,0,0) to (5,0,10), w is (0,0,10), k is
    // (0,1,0) and the normal is (1,0,0); with the ends swapped it is (-1,0,0), so its sign alone
    // says nothing about outward.
    const Vector3 w = r_hat * core::dot(e, t) + a * core::dot(a, t);
    const Vector3 k = core::cross(a, r_hat);
    const Vector3 kw = core::cross(k, w);
    const double kwl = core::magnitude(kw);
    if (!(kwl > kTinyEditLength)) return std::nullopt;
    return kw / kwl;
  };
  const auto n_m = profile_normal(m);
  if (!n_m) return std::unexpected(std::string("profile on the axis"));
  const auto sample = first_sample(face);
  if (!sample) return std::unexpected(fmt::format("face {}: cannot sample the face", id));
  const auto inverse = core::inverse(rev.transform);
  if (!inverse) return std::unexpected(std::string("singular placement"));
  // The profile lives in the surface's own frame while the sample is in the placed one, so the
  // sample is taken back first. The normal is built again at the sample because it may lie on
  // another meridian than the segment; on the opposite side, n_m itself would point the wrong way.
  const auto n_s = profile_normal(transform_point_homogeneous(*inverse, sample->first));
  if (!n_s) return std::unexpected(std::string("sample on the axis"));
  // Settles the sign: if the profile normal, placed again, agrees with the face's outward normal,
  // d is used as it is, otherwise negated. For the wall of a hole whose profile normal points away
  // from the axis, d = 2 becomes -2 and radius 5 becomes 3.
  const double signed_d = core::dot(core::transform_vector(rev.transform, *n_s), sample->second) >= 0.0 ? d : -d;
  // Both ends shift by the same vector, so the segment stays parallel to itself and a cone keeps
  // its angle.
  const Point3 q0 = p0 + *n_m * signed_d;
  const Point3 q1 = p1 + *n_m * signed_d;
  // Compares each end's radial vector before and after. A hole of radius 5 offset by 6 would put
  // its end at -1, across the axis; the dot product is then -5 and the offset is refused instead
  // of yielding a surface turned inside out.
  for (const auto& [before, after] : {std::pair{p0, q0}, std::pair{p1, q1}}) {
    const Vector3 v = perpendicular_part(o, before, a);
    const Vector3 v2 = perpendicular_part(o, after, a);
    const double vl = core::magnitude(v);
    // An end on the axis (a cone's apex) stays; any other must stay on its
    // side of the axis.
    if (!(vl <= kTinyEditLength) && !(core::dot(v, v2) > kTinyEditLength * vl)) {
      return std::unexpected(larger_than_radius(id, d));
    }
  }
  return replace_revolution_profile(surface, q0, q1);
}

// The new surface of an offset face: exact for spheres, tori, cylinders and
// cones, otherwise the general offset surface.
std::expected<geometry::Surface, std::string> offset_face_surface(const topology::Face& face, std::uint32_t id,
                                                                  double d, double size) {
  const geometry::Surface surface = face.surface();
  const auto& kinds = static_cast<const geometry::Surface::variant&>(surface);
  // An error from an exact offset is returned as well, not only a surface: a sphere whose radius
  // would vanish must not be tried again as a general offset.
  if (auto exact = exact_round_offset(face, id, d)) return std::move(*exact);
  if (const auto* rev = std::get_if<geometry::RevolutionSurface>(&kinds)) {
    if (auto exact = offset_line_revolution(surface, *rev, face, id, d)) return std::move(*exact);
  }
  const double sign = face.orientation ? 1.0 : -1.0;
  // A plane is offset exactly, whatever its box: it is not measured.
  const bool plane = std::holds_alternative<geometry::Plane>(kinds);
  auto general = offset_surface(surface, id, plane ? std::nullopt : face_parameter_box(face), sign, -d, size,
                                kEditFitFactor);
  if (!general) return std::unexpected(general.error());
  return std::move(general->surface);
}

}  // namespace

// Each kernel column gathers every fourth element of the list. A translation by 10 along x arrives
// as r[3] = 10 and ends up as the first component of m.w.
core::Matrix4 matrix_from_rows(const std::array<double, 16>& r) {
  core::Matrix4 m;
  m.x = {r[0], r[4], r[8], r[12]};
  m.y = {r[1], r[5], r[9], r[13]};
  m.z = {r[2], r[6], r[10], r[14]};
  m.w = {r[3], r[7], r[11], r[15]};
  return m;
}

// Keeps the order of the shells, edited or not. The first shell that fails to rebuild ends the
// call, so no partly edited body is returned.
std::expected<api::BodyHandle, api::KernelError> rebuild_shells(
    const std::vector<topology::Shell>& shells, std::span<const std::pair<std::uint64_t, std::uint64_t>> locations,
    std::map<std::uint64_t, ShellEdit> edits, double size, std::string_view label) {
  std::vector<topology::Shell> rebuilt;
  rebuilt.reserve(shells.size());
  for (std::size_t i = 0; i < shells.size(); ++i) {
    const auto edit = edits.find(i);
    if (edit == edits.end()) {
      rebuilt.push_back(shells[i]);
      continue;
    }
    // An index into locations is a face id, so this finds the lowest face id in shell i. With
    // shells of 6 and 4 faces numbered in order, shell 1 gets 6.
    std::uint32_t first = 0;
    for (std::size_t k = 0; k < locations.size(); ++k) {
      if (locations[k].first == i) {
        first = static_cast<std::uint32_t>(k);
        break;
      }
    }
    auto faces = rebuild_shell(shells[i].faces, edit->second, first, size);
    if (!faces) return std::unexpected(api::KernelError::invalid(fmt::format("{}: {}", label, faces.error())));
    rebuilt.push_back(topology::Shell{std::move(*faces)});
  }
  edits.clear();
  return finish_direct_edit(std::move(rebuilt), label);
}

std::expected<api::BodyHandle, api::KernelError> edit_faces(const api::BodyHandle& body,
                                                            std::span<const FaceOffset> offsets,
                                                            std::span<const FaceMove> moves) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  // Runs before the guarded part, so a faulty request is answered without building the face table.
  if (auto checked = check_arguments(offsets, moves); !checked) return std::unexpected(checked.error());
  const std::string_view label = moves.empty() ? "offset" : "move";
  return api::run_guarded(kEditFacesLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    const std::vector<topology::Shell>& shells = (*solid)->boundaries;
    const double size = shells_size(shells);
    const FaceTable table = face_lookup_table(shells);
    std::vector<std::uint32_t> ids;
    for (const FaceOffset& o : offsets) ids.push_back(o.face);
    for (const FaceMove& m : moves) ids.push_back(m.face);
    const auto by_shell = group_faces_by_shell(table, ids);
    if (!by_shell) return std::unexpected(by_shell.error());

    std::map<std::uint64_t, ShellEdit> edits;
    // Shells in ascending index (the map's order).
    for (const auto& [shell_index, positions] : *by_shell) {
      const topology::Shell& shell = shells.at(shell_index);
      // The edit starts without replacements or moves and is stored even if it stays that way: a
      // shell whose offsets are all below kMinOffset is still rebuilt, with its surfaces
      // unchanged.
      ShellEdit edit = ShellEdit::for_faces(shell.faces.size());
      for (const FaceOffset& o : offsets) {
        const auto [s, position] = table.locations.at(o.face);
        if (s != shell_index || std::abs(o.distance) < kMinOffset) continue;
        // Starts from the face in the input table, not from an earlier result, so repeated offsets
        // of one face do not add up: 2 followed by 3 gives 3, not 5.
        auto surface = offset_face_surface(table.faces.at(o.face), o.face, o.distance, size);
        if (!surface) return std::unexpected(api::KernelError::invalid(fmt::format("offset: {}", surface.error())));
        edit.replacement_surfaces.at(position) = std::move(*surface);
      }
      for (const FaceMove& m : moves) {
        const auto [s, position] = table.locations.at(m.face);
        if (s != shell_index) continue;
        // A move is recorded as a matrix for the shell rebuild to apply; unlike an offset, it
        // produces no new surface here.
        edit.moves.at(position) = matrix_from_rows(m.transform);
      }
      edits.emplace(shell_index, std::move(edit));
    }
    auto rebuilt = rebuild_shells(shells, table.locations, std::move(edits), size, label);
    if (!rebuilt) return rebuilt;
    // Moved and offset faces keep their faces' attributes, as the others do.
    const topology::Solid* const input[] = {*solid};
    return topology::with_carried_face_attributes(*rebuilt, input);
  });
}

std::expected<api::BodyHandle, api::KernelError> offset_faces(const api::BodyHandle& body,
                                                              std::span<const FaceOffset> offsets) {
  return edit_faces(body, offsets, {});
}

// The transform is copied and checked once per id, so an unsuitable one is reported against the
// first face in the list. An empty list is refused as "no faces selected".
std::expected<api::BodyHandle, api::KernelError> move_faces(const api::BodyHandle& body,
                                                            std::span<const std::uint32_t> face_ids,
                                                            const std::array<double, 16>& transform) {
  std::vector<FaceMove> moves;
  moves.reserve(face_ids.size());
  for (const std::uint32_t id : face_ids) moves.push_back({id, transform});
  return edit_faces(body, {}, moves);
}

}  // namespace lv::adapter
