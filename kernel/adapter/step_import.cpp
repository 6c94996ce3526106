/*
 * Turns the closed shells of a STEP model into kernel bodies, either as bodies to edit
 * (import_step and its variants) or as display meshes with an editable set beside them
 * (import_model). Both routes load the model, choose the shells to import, read the layout and
 * feed a queue of ShellWorkItem to an importer class. A shell is converted, range-checked, healed
 * and built into a solid, with its cavities where possible; when that fails, a mesh-only body
 * takes its place. Cavities that cannot stay in their solid go back on the queue as shells of
 * their own, so the queue can grow while it is being drained. Problems with a single shell become
 * notices, while cancellation ends the whole import.
 */
#include "kernel/adapter/step_import.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <deque>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "kernel/adapter/model_import.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/step_solids.hpp"
#include "kernel/adapter/transform.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/model_range.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/healing/pass_through.hpp"
#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_import_report.hpp"
#include "kernel/io/step_layout.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/meshing/imported_faces.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/compressed.hpp"
#include "kernel/topology/mesh_only_shell.hpp"

namespace lv::adapter {

namespace st = io::step_types;

namespace {

// A field may hold something other than an entity reference, so this test has to come before any
// call to reference_id().
bool is_ref(const auto& field) { return field.is_reference() && field.reference_kind() == io::ReferenceKind::Entity; }

api::ImportNotice notice(std::string code, std::string message, std::optional<std::string> subject, bool warning) {
  return api::ImportNotice{std::move(code), std::move(message), std::move(subject), warning};
}

}  // namespace

// k counts from 1. Shell 42 placed once is named "Shell #42"; the second of its three placements
// is "Shell #42 (2 of 3)".
std::string placed_body_name(std::uint64_t shell, std::size_t k, std::size_t n) {
  if (n == 1) return fmt::format("Shell #{}", shell);
  return fmt::format("Shell #{} ({} of {})", shell, k, n);
}

// Pairs outer shells with the cavities of their BREP_WITH_VOIDS solid and lists the remaining
// closed shells alone, in ascending id order. With closed shells 1, 2 and 3 and a solid whose
// outer is 1 and whose void leads to 2, the result is {1, {2}} and {3, {}}. A solid that breaks
// one of the rules below claims no cavities, so its shells can still appear as separate items.
std::vector<ShellWorkItem> step_shell_work_items(const io::StepModel& model) {
  std::vector<std::uint64_t> solids;
  for (const auto& e : model.brep_with_voids) solids.push_back(e.id);
  // Sorting makes the outcome independent of the table's iteration order: when two solids want the
  // same cavity, the one with the lower id gets it.
  std::sort(solids.begin(), solids.end());
  // The outer shells of all the solids are gathered before any cavity is claimed, because a solid
  // visited later may use as its outer a shell that an earlier one lists as a void.
  std::unordered_set<std::uint64_t> outers;
  for (const std::uint64_t id : solids) {
    const auto& outer = model.brep_with_voids.find(id)->outer;
    if (is_ref(outer)) outers.insert(outer.reference_id());
  }
  std::unordered_set<std::uint64_t> claimed;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> kept;
  for (const std::uint64_t id : solids) {
    const st::ManifoldSolidBrepHolder& solid = *model.brep_with_voids.find(id);
    // A solid without voids needs no pairing, and one whose outer does not resolve to a closed
    // shell has nothing to attach cavities to.
    if (solid.voids.empty() || !is_ref(solid.outer) || !model.closed_shell.contains(solid.outer.reference_id())) continue;
    const std::uint64_t outer = solid.outer.reference_id();
    std::vector<std::uint64_t> cavities;
    bool usable = true;
    for (const auto& v : solid.voids) {
      // A void is reached in two steps: the reference must lead to an oriented shell, and that
      // one's shell_element to a closed shell. One broken link rejects the whole solid, not just
      // that void.
      const st::OrientedShellHolder* oriented = is_ref(v) ? model.oriented_closed_shell.find(v.reference_id()) : nullptr;
      if (oriented == nullptr || !is_ref(oriented->shell_element) ||
          !model.closed_shell.contains(oriented->shell_element.reference_id())) {
        usable = false;
        break;
      }
      const std::uint64_t shell = oriented->shell_element.reference_id();
      // A shell that serves as an outer boundary must stay an item of its own; claimed as a cavity
      // it would vanish from the list.
      if (shell == outer || outers.contains(shell)) {
        usable = false;
        break;
      }
      cavities.push_back(shell);
    }
    if (!usable) continue;
    // The set drops repeats, so a size difference reveals a void listed twice: cavities {5, 5}
    // give one distinct id against two entries, and the solid is passed over.
    const std::set<std::uint64_t> distinct(cavities.begin(), cavities.end());
    if (distinct.size() != cavities.size()) continue;
    if (std::any_of(cavities.begin(), cavities.end(),
                    [&](std::uint64_t c) { return kept.contains(c) || claimed.contains(c); })) {
      continue;
    }
    // Claims are recorded after the last check has passed, so a rejected solid leaves no shell
    // marked as taken.
    claimed.insert(cavities.begin(), cavities.end());
    kept[outer] = std::move(cavities);
  }
  std::vector<std::uint64_t> shells;
  for (const auto& e : model.closed_shell) shells.push_back(e.id);
  std::sort(shells.begin(), shells.end());
  std::vector<ShellWorkItem> items;
  for (const std::uint64_t id : shells) {
    // A claimed cavity travels inside its solid's item; listing it here as well would import it
    // twice.
    if (claimed.contains(id)) continue;
    const auto it = kept.find(id);
    items.push_back({id, it == kept.end() ? std::vector<std::uint64_t>{} : it->second});
  }
  return items;
}

// Reports what the loader did to faceted faces, from counters held in the model. With one split
// face and two zero-area facets the text reads "1 faceted face was not flat and was split into
// flat triangles; 2 zero-area facets were left out; the shape is unchanged". Counters at zero
// produce no notice.
std::vector<api::ImportNotice> faceted_shell_notices(const io::StepModel& model) {
  std::vector<api::ImportNotice> out;
  const std::uint64_t split = model.facets_split_count;
  const std::uint64_t zero = model.facets_dropped_count;
  const std::uint64_t holes = model.facets_not_flat_count;
  if (split != 0 || zero != 0) {
    std::vector<std::string> sentences;
    if (split != 0) {
      sentences.push_back(fmt::format("{} faceted {} not flat and {} split into flat triangles", split,
                                      split == 1 ? "face was" : "faces were", split == 1 ? "was" : "were"));
    }
    if (zero != 0) sentences.push_back(fmt::format("{} zero-area {} left out", zero, zero == 1 ? "facet was" : "facets were"));
    out.push_back(notice("facets_split", fmt::format("{}; the shape is unchanged", fmt::join(sentences, "; ")),
                         std::nullopt, false));
  }
  // This is flagged as a warning, unlike the notice above, because a best-fit plane only
  // approximates a face that is not flat.
  if (holes != 0) {
    out.push_back(notice("facets_not_flat",
                         fmt::format("{} faceted {} with holes {} not flat and {} kept on a best-fit plane", holes,
                                     holes == 1 ? "face" : "faces", holes == 1 ? "is" : "are",
                                     holes == 1 ? "was" : "were"),
                         std::nullopt, true));
  }
  return out;
}

// Removes shells that the source file marks as hidden from the work list. Hidden ids are first
// expanded through layers and styled items, then traced to shells by way of the solids, surface
// models and faces that involve them. If that would leave nothing to import, the full list is kept
// and a warning says so.
ImportShellSelection select_import_shells(const io::StepModel& model) {
  ImportShellSelection out;
  out.items = step_shell_work_items(model);
  // Moves `out` away, so it must be the last thing done on each return path. The faceted notices
  // are added here and therefore follow the ones about hidden bodies.
  const auto finish = [&] {
    for (auto& n : faceted_shell_notices(model)) out.notices.push_back(std::move(n));
    return std::move(out);
  };
  if (model.invisible_item_lists.empty()) return finish();
  std::unordered_set<std::uint64_t> hidden;
  for (const auto& list : model.invisible_item_lists) {
    for (const std::uint64_t id : list) {
      // An invisible item may be a layer, which stands for the items assigned to it; any other id
      // is hidden directly.
      if (const auto* layer = model.layer_assignments.find(id)) {
        hidden.insert(layer->begin(), layer->end());
      } else {
        hidden.insert(id);
      }
    }
  }
  // Targets are collected in a separate vector because inserting into `hidden` while looping over
  // it could rehash the set and invalidate the iterator.
  std::vector<std::uint64_t> styled_targets;
  for (const std::uint64_t id : hidden) {
    if (const std::uint64_t* target = model.styled_items.find(id)) styled_targets.push_back(*target);
  }
  hidden.insert(styled_targets.begin(), styled_targets.end());
  if (hidden.empty()) return finish();

  // The plain shell a shell reference stands for (through an oriented shell).
  const auto plain_shell = [&](const auto& reference) -> std::optional<std::uint64_t> {
    if (!is_ref(reference)) return std::nullopt;
    if (const auto* oriented = model.oriented_closed_shell.find(reference.reference_id())) {
      // An oriented shell whose element is no entity reference stands for no shell, so it adds no
      // referrer.
      if (!is_ref(oriented->shell_element)) return std::nullopt;
      return oriented->shell_element.reference_id();
    }
    return reference.reference_id();
  };
  // Maps a shell to the solids and surface models that use it. One owner may appear twice in a
  // list, which does not alter the all-hidden test below.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> referrers;
  for (const auto& e : model.brep_with_voids) {
    if (is_ref(e.value.outer)) referrers[e.value.outer.reference_id()].push_back(e.id);
    for (const auto& v : e.value.voids) {
      if (const auto shell = plain_shell(v)) referrers[*shell].push_back(e.id);
    }
  }
  for (const auto& e : model.shell_based_surface_model) {
    for (const auto& item : e.value.sbsm_boundary) {
      if (const auto shell = plain_shell(item)) referrers[*shell].push_back(e.id);
    }
  }
  std::unordered_set<std::uint64_t> hidden_shells;
  for (const auto& e : model.closed_shell) {
    // There are three ways to be hidden, tried in turn: the shell itself is marked, everything
    // that refers to it is marked, or all its faces are marked.
    bool is_hidden = hidden.contains(e.id);
    if (!is_hidden) {
      const auto r = referrers.find(e.id);
      // A shell used by hidden solid 10 and visible solid 11 stays visible, since one visible
      // owner is enough. The emptiness test matters because all_of is true for an empty range,
      // which would hide a shell that nobody refers to.
      is_hidden = r != referrers.end() && !r->second.empty() &&
                  std::all_of(r->second.begin(), r->second.end(), [&](std::uint64_t o) { return hidden.contains(o); });
    }
    // The same empty-range rule applies here: a shell without faces must not count as one whose
    // faces are all hidden.
    if (!is_hidden && !e.value.cfs_faces.empty()) {
      is_hidden = std::all_of(e.value.cfs_faces.begin(), e.value.cfs_faces.end(), [&](const auto& face) {
        if (!is_ref(face)) return false;
        const std::uint64_t id = face.reference_id();
        if (hidden.contains(id)) return true;
        // The hidden mark may sit on the face that an oriented face wraps, so both ids are looked
        // up.
        const auto* oriented = model.oriented_face.find(id);
        return oriented != nullptr && is_ref(oriented->face_element) &&
               hidden.contains(oriented->face_element.reference_id());
      });
    }
    if (is_hidden) hidden_shells.insert(e.id);
  }
  std::vector<ShellWorkItem> visible;
  std::size_t hidden_count = 0;
  for (const ShellWorkItem& item : out.items) {
    // The test looks at the item's own shell id and not at its cavities, so cavities stay or go
    // together with their solid.
    if (hidden_shells.contains(item.id)) {
      ++hidden_count;
    } else {
      visible.push_back(item);
    }
  }
  // The list is replaced only if at least one visible item remains; otherwise the branch below
  // keeps the hidden ones and warns.
  if (hidden_count != 0 && !visible.empty()) {
    out.notices.push_back(notice("hidden_bodies",
                                 fmt::format("{} {} hidden in the source file {} not imported", hidden_count,
                                             hidden_count == 1 ? "body" : "bodies", hidden_count == 1 ? "was" : "were"),
                                 std::nullopt, false));
    out.items = std::move(visible);
  } else if (hidden_count != 0) {
    out.notices.push_back(notice(
        "all_hidden_imported",
        fmt::format("every body in the source file ({}) is marked hidden; they were imported anyway", out.items.size()),
        std::nullopt, true));
  }
  return finish();
}

namespace {

// The shell of `id` converted at `scale` (lengths scaled while reading when
// the model has no PCURVE; otherwise by the placement afterwards).
struct ConvertedShell {
  io::StepShellConversion conversion;
  // STEP entities that did not convert. A count above zero rules out an exact solid, though the
  // shell can still end up as a mesh.
  std::uint64_t lost = 0;
};

std::uint64_t lost_entities(const io::ShellReport& report) {
  std::uint64_t lost = io::unconverted_entity_count(report.tallies);
  // A loopless face exported as a VERTEX_LOOP bound loses nothing.
  const auto vertex_loops = report.issues.find({io::ReportKind::Bounds, io::IssueCode::VertexLoopBound});
  // Vertex loops are counted among the unconverted entities and are taken off again here: five
  // unconverted with two vertex loops leaves three. The min keeps the unsigned count from wrapping
  // below zero.
  if (vertex_loops != report.issues.end()) lost -= std::min(lost, vertex_loops->second.count);
  return lost;
}

// Converts one closed shell and counts what was lost. An id that is not in the closed shell table
// gives an error, as does a failed conversion.
std::expected<ConvertedShell, api::KernelError> convert_step_shell(const io::StepModel& model, std::uint64_t id,
                                                                   double scale) {
  const st::ShellHolder* shell = model.closed_shell.find(id);
  if (shell == nullptr) return std::unexpected(api::KernelError::invalid(std::string(io::kFailedToReferenceShell)));
  // The optional keeps the scale scope alive until the function returns, so it covers the
  // conversion below. The condition must stay the exact complement of `scale_after` in both
  // placements_of methods; otherwise the unit scale would be applied twice or not at all.
  std::optional<io::StepLengthScaleScope> scope;
  if (scale != 1.0 && model.pcurve.empty()) scope.emplace(scale);
  auto converted = io::step_import_report(shell->cfs_faces, model);
  if (!converted) return std::unexpected(api::KernelError::invalid(std::move(converted.error())));
  // The count has to be taken before the conversion is moved into the result.
  const std::uint64_t lost = lost_entities(converted->report);
  return ConvertedShell{std::move(*converted), lost};
}

// ---- Mesh-only fallback ------------------------------------------------------------------

struct MeshSummary {
  // summarize_mesh fills in the bounding box and the volume; the other mass properties keep their
  // defaults.
  api::MassProperties mass;
  bool closed = false;
};

// Computes the box over all positions, used by a triangle or not, and the volume as a sum of
// signed tetrahedra between the origin and the triangles. The volume is reported as zero for an
// open mesh, where the sum would depend on where the origin lies.
MeshSummary summarize_mesh(const api::MeshBuffers& mesh) {
  MeshSummary out;
  api::BoundingBox box = api::BoundingBox::empty();
  const auto& p = mesh.positions;
  for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spoil
    // the box.
    box.min = {std::fmin(box.min.x, p[i]), std::fmin(box.min.y, p[i + 1]), std::fmin(box.min.z, p[i + 2])};
    box.max = {std::fmax(box.max.x, p[i]), std::fmax(box.max.y, p[i + 1]), std::fmax(box.max.z, p[i + 2])};
  }
  double volume = 0.0;
  const auto at = [&](std::uint32_t v) { return core::Point3{p[3 * v], p[3 * v + 1], p[3 * v + 2]}; };
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const std::uint32_t v[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
    // Skips a triangle whose highest index points past the positions: index 4 needs elements 12 to
    // 14, hence at least 15 values. Widening to size_t first avoids overflow in the multiplication
    // by three.
    if (3 * std::size_t{std::max({v[0], v[1], v[2]})} + 2 >= p.size()) continue;
    const core::Point3 a = at(v[0]);
    const core::Point3 b = at(v[1]);
    const core::Point3 c = at(v[2]);
    // One sixth of the triple product is the signed tetrahedron volume. The triangle (1,0,0),
    // (0,1,0), (0,0,1) adds 1/6, and the reverse winding adds -1/6.
    volume += core::dot(a - core::Point3{}, core::cross(b - core::Point3{}, c - core::Point3{})) / 6.0;
  }
  out.closed = api::mesh_is_closed(std::span(&mesh, 1));
  out.mass.bbox_min = box.min;
  out.mass.bbox_max = box.max;
  // The absolute value makes the result independent of whether the triangles wind outwards or
  // inwards.
  out.mass.volume = out.closed ? std::abs(volume) : 0.0;
  return out;
}

// The healed faces' display mesh when every face meshes, or none.
std::optional<api::MeshBuffers> healed_faces_mesh(const topology::Shell& healed, double requested) {
  if (healed.faces.empty()) return std::nullopt;
  // The box covers edge end points only, not the bulge of curved edges or faces. It serves just to
  // clamp the tolerance to the shell's size, and stays empty when no wire has an edge.
  api::BoundingBox box = api::BoundingBox::empty();
  for (const topology::Face& face : healed.faces) {
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& edge : wire.edges) {
        for (const topology::Vertex* v : {&edge.vertices[0], &edge.vertices[1]}) {
          const core::Point3 q = v->point();
          box.min = {std::fmin(box.min.x, q.x), std::fmin(box.min.y, q.y), std::fmin(box.min.z, q.z)};
          box.max = {std::fmax(box.max.x, q.x), std::fmax(box.max.y, q.y), std::fmax(box.max.z, q.z)};
        }
      }
    }
  }
  const double tolerance =
      meshing::clamp_chord_tolerance(box.is_empty() ? std::nullopt : std::optional<api::BoundingBox>(box), requested);
  try {
    const meshing::MeshedShell meshed = meshing::tessellate_shell(healed.faces, tolerance);
    for (const meshing::MeshedFace& face : meshed.faces) {
      // A face may lack a mesh object altogether or hold one without a value; both count as a
      // failure to mesh.
      if (!face.mesh || !face.mesh->read([](const auto& m) { return m.has_value(); })) return std::nullopt;
    }
    return meshing::assemble_mesh_buffers(std::span<const meshing::MeshedShell>(&meshed, 1));
  } catch (const core::Cancelled&) {
    throw;
  } catch (...) {
    // Deliberately quiet: the reader's own geometry is tried next.
    return std::nullopt;
  }
}

struct MeshOnlyFallback {
  // Holds an api::MeshOnlyBody; the display import relies on that when it reads the mesh back
  // through the handle.
  api::BodyHandle body;
  // Faces of the reader's geometry that gave no mesh.
  std::size_t dropped = 0;
};

// The mesh-only body of a shell that did not become a solid: its healed
// faces' mesh when they all mesh, otherwise the mesh of the reader's own
// geometry (a crashed first run retried in robust mode); none when neither
// gives a triangle. The tessellation's notices go to `notices`.
std::optional<MeshOnlyFallback> mesh_only_fallback(const std::string& name, const io::StepCompressedShell& step_shell,
                                                   const std::optional<KernelShellGeometry>& geometry,
                                                   const std::optional<topology::Shell>& healed, double requested,
                                                   std::string reason, std::vector<api::ImportNotice>& notices) {
  std::optional<api::MeshBuffers> mesh;
  if (healed) mesh = healed_faces_mesh(*healed, requested);
  // Remains zero when the healed faces supplied the mesh, since that route accepts no missing
  // face.
  std::size_t dropped = 0;
  if (!mesh) {
    meshing::ImportedShellMesh imported;
    try {
      imported = meshing::tessellate_imported_shell(step_shell, requested);
    } catch (const core::Cancelled&) {
      throw;
    } catch (const core::KernelFault&) {
      // A shell so small that its clamped tolerance falls below the
      // tessellation's floor has no fallback body.
      return std::nullopt;
    }
    // Both flags can be set on one result, in which case the retry is reported first and the skip
    // after it.
    if (imported.first_run_crashed) {
      notices.push_back(
          notice("tessellation", fmt::format("{}: fast tessellation crashed, retried robust mode", name), name, true));
    }
    if (imported.robust_run_crashed) {
      notices.push_back(notice("tessellation", fmt::format("{}: skipped (tessellation crashed)", name), name, true));
      return std::nullopt;
    }
    mesh = std::move(imported.mesh);
    dropped = imported.dropped_faces;
  }
  // Three indices make one triangle, so anything shorter has nothing to show.
  if (!mesh || mesh->indices.size() < 3) return std::nullopt;
  // The summary has to be computed before the mesh is moved into the body on the next line.
  const MeshSummary summary = summarize_mesh(*mesh);
  auto body = std::make_shared<api::MeshOnlyBody>(std::move(*mesh), summary.mass, summary.closed, std::move(reason));
  // Kernel geometry may exist even though no solid came of it; it is kept beside the mesh, and
  // placed() moves the two together.
  if (geometry) body->open_shell = topology::make_mesh_only_shell(geometry->shell);
  return MeshOnlyFallback{api::BodyHandle(std::move(body)), dropped};
}

// ---- Placement ------------------------------------------------------------------------

api::BodyHandle placed(const api::BodyHandle& body, const core::Matrix4& m) {
  if (io::near_identity(m, 0.0)) return body;
  if (const auto* solid = body.as<topology::SolidBody>()) {
    topology::Solid copy;
    copy.boundaries = transform_shells(solid->solid.boundaries, m);
    // A mirroring matrix has a negative determinant, for example -1 for a scale of (-1, 1, 1). It
    // turns the shells inside out, so every face's orientation is flipped to keep the outside
    // facing outwards.
    if (core::determinant(m) < 0.0) {
      for (topology::Shell& shell : copy.boundaries) {
        for (topology::Face& face : shell.faces) face.orientation = !face.orientation;
      }
    }
    return api::BodyHandle::make<topology::SolidBody>(std::move(copy));
  }
  if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) {
    api::MeshBuffers mesh = mesh_only->mesh;
    transform_mesh_positions(mesh.positions, m);
    // The box must be measured again because a rotated shape does not fill the rotated old box.
    // The volume is recomputed too, which accounts for any scaling in the matrix.
    MeshSummary summary = summarize_mesh(mesh);
    // The original body's closed flag decides, not the one just measured, so the volume agrees
    // with the flag handed to the copy.
    summary.mass.volume = mesh_only->closed ? summary.mass.volume : 0.0;
    auto copy = std::make_shared<api::MeshOnlyBody>(std::move(mesh), summary.mass, mesh_only->closed, mesh_only->reason);
    // The exact geometry kept beside the mesh moves with it.
    if (const topology::CompressedShell* kept = topology::open_shell_of(*mesh_only)) {
      // The stored shell is copied before it is changed, because the source body still uses it for
      // its other placements. Vertices, edge curves and face surfaces must all take the same
      // matrix, or the geometry would come apart.
      topology::CompressedShell moved = *kept;
      for (core::Point3& p : moved.vertices) p = core::transform_point(m, p);
      for (auto& edge : moved.edges) geometry::curve_transform_in_place(edge.curve, m);
      for (auto& face : moved.faces) geometry::surface_transform_in_place(face.surface, m);
      copy->open_shell = topology::make_mesh_only_shell(std::move(moved));
    }
    return api::BodyHandle(std::move(copy));
  }
  return body;
}

// The bodies of shell `id` at each of its placements. Where the shell is
// placed more than once, every body placed from the shell's own solid by a
// rigid motion keeps that solid and the placement as the copy it is, so
// that an export writes the solid once; one at the solid's own place is a
// body of its own beside the solid (the same cells), so that it too is a
// copy that an edit, renaming included, leaves or keeps.
template <class Placed>
void append_placed_bodies(std::vector<Placed>& out, std::uint64_t id, const api::BodyHandle& body,
                          std::span<const core::Matrix4> placements, bool exact) {
  // Mesh-only bodies and shells with a single placement are not marked as copies.
  const bool copies = exact && placements.size() >= 2;
  for (std::size_t k = 0; k < placements.size(); ++k) {
    api::BodyHandle moved = placed(body, placements[k]);
    const auto* solid = body.as<topology::SolidBody>();
    // placed() returned the source handle itself, so marking it would mark the source as a copy of
    // itself. A fresh body with the same topology is made instead and takes over the source's
    // memo.
    if (copies && solid != nullptr && moved.same_body(body)) {
      moved = api::BodyHandle::make<topology::SolidBody>(solid->solid);
      moved.as<topology::SolidBody>()->memo.adopt(solid->memo);
    }
    if (copies) mark_step_copy(moved, body, placements[k]);
    // Names count from 1 while the loop counts from 0.
    out.push_back({placed_body_name(id, k + 1, placements.size()), std::move(moved), exact});
  }
}

// The first vertex coordinate of a converted shell outside the modelling
// range where any of its placements puts it (as the text to skip the shell
// with); coordinates that are not finite are left to the conversion.
std::optional<std::string> shell_range_error(std::span<const core::Point3> vertices,
                                             std::span<const core::Matrix4> placements) {
  for (const core::Matrix4& m : placements) {
    for (const core::Point3& v : vertices) {
      const core::Point3 p = core::transform_point(m, v);
      for (const double c : {p.x, p.y, p.z}) {
        if (!std::isfinite(c)) continue;
        if (auto error = core::coordinate_range_error("vertex coordinate", c)) return error;
      }
    }
  }
  return std::nullopt;
}

// ---- The conversion queue ------------------------------------------------------------------

// The cavities of a solid, converted and healed for solid_with_cavities; a
// cavity that loses STEP entities fails them all.
std::expected<std::vector<CavityInput>, api::KernelError> cavity_inputs(const io::StepModel& model,
                                                                        const std::vector<std::uint64_t>& cavities,
                                                                        double scale) {
  std::vector<CavityInput> inputs;
  inputs.reserve(cavities.size());
  for (const std::uint64_t c : cavities) {
    // Cavities are read at the scale passed in for the outer shell, so the two fit together in one
    // solid. A cavity that is released later is converted anew at its own scale.
    auto cavity = convert_step_shell(model, c, scale);
    if (!cavity) return std::unexpected(std::move(cavity.error()));
    if (cavity->lost != 0) {
      return std::unexpected(
          api::KernelError::invalid(fmt::format("{} STEP entities could not be converted", cavity->lost)));
    }
    auto geometry = shell_geometry(cavity->conversion.shell);
    if (!geometry) return std::unexpected(std::move(geometry.error()));
    auto healed = healing::split_pass_through_edges(geometry->shell, geometry->size);
    if (!healed) return std::unexpected(std::move(healed.error()));
    inputs.push_back({seamed_sphere_faces(std::move(healed->faces)), geometry->size});
  }
  return inputs;
}

// Drives the editing import and gathers its bodies and notices in one result. An instance is good
// for a single run, because run() moves that result out.
class StepImporter {
 public:
  // A missing layout means an unplaced import: each shell gets scale 1 and one identity placement.
  StepImporter(const io::StepModel& model, std::optional<io::StepLayout> layout)
      : model_(model), layout_(std::move(layout)) {}

  void add(api::ImportNotice n) { api::add_import_notice(result_, std::move(n)); }

  // Drains the queue until both the listed items and the cavities released along the way are done.
  // A returned error is either a cancellation or the finding that no shell gave a body; other
  // failures of a shell are turned into notices by process().
  std::expected<ImportResult, api::KernelError> run(std::vector<ShellWorkItem> items) {
    if (layout_) {
      for (const ShellWorkItem& item : items) {
        // Cavities are checked as well as outer shells, since a cavity may later be released and
        // placed by its own layout entry.
        result_.moved_by_layout = result_.moved_by_layout || io::needs_placement(*layout_, item.id);
        for (const std::uint64_t c : item.cavities) {
          result_.moved_by_layout = result_.moved_by_layout || io::needs_placement(*layout_, c);
        }
      }
    }
    // Released cavities are appended at the back, so their bodies come after those of the items
    // listed from the start.
    std::deque<ShellWorkItem> queue(items.begin(), items.end());
    while (!queue.empty()) {
      ShellWorkItem item = std::move(queue.front());
      queue.pop_front();
      cancel::check_cancelled();
      if (auto failed = process(item, queue); !failed) return std::unexpected(std::move(failed.error()));
    }
    if (result_.bodies.empty()) {
      // The collected warnings are joined into the error's second text, so the user can see why
      // each shell failed although no result is returned.
      return std::unexpected(api::KernelError::invalid(std::string(kNothingConvertedMessage),
                                                       fmt::format("{}", fmt::join(result_.warnings, "; "))));
    }
    return std::move(result_);
  }

 private:
  double scale_of(std::uint64_t id) const {
    if (!layout_) return 1.0;
    const auto it = layout_->shell_scales.find(id);
    return it == layout_->shell_scales.end() ? 1.0 : it->second;
  }

  // The placements of a shell, with its unit scale when the conversion
  // could not apply it while reading (files with parameter-space curves).
  std::vector<core::Matrix4> placements_of(std::uint64_t id) const {
    std::vector<core::Matrix4> out;
    if (!layout_) return {core::Matrix4::identity()};
    const double scale = scale_of(id);
    // This is the opposite case to the one in convert_step_shell: with parameter-space curves
    // present the shell was read unscaled, so the scale joins the placement here. At scale 1, or
    // without such curves, the occurrence's transform is used alone.
    const bool scale_after = scale != 1.0 && !model_.pcurve.empty();
    for (const io::ShapeOccurrence& o : io::shape_occurrences(*layout_, id)) {
      out.push_back(scale_after ? o.transform * core::Matrix4::from_scale(scale) : o.transform);
    }
    return out;
  }

  // Cancellation is the whole import's; every other failure the stage's.
  template <class T>
  static bool cancelled(const std::expected<T, api::KernelError>& r) {
    return !r && r.error().kind == api::KernelErrorKind::Cancelled;
  }

  // Gives the faces to build a solid from, or the first reason against it. Lost entities are
  // tested first, so a shell that converted incompletely cannot pass for exact. The geometry is
  // tested before the healing because `healed` holds just a placeholder error when there was no
  // geometry.
  std::expected<std::vector<topology::Face>, api::KernelError> exact_faces(
      const ConvertedShell& converted, const std::expected<KernelShellGeometry, api::KernelError>& geometry,
      const std::expected<topology::Shell, api::KernelError>& healed) const {
    if (converted.lost != 0) {
      return std::unexpected(api::KernelError::invalid(fmt::format("{} STEP entities could not be converted", converted.lost)));
    }
    if (!geometry) return std::unexpected(geometry.error());
    if (!healed) return std::unexpected(api::KernelError::invalid("the shell's topology could not be extracted"));
    return seamed_sphere_faces(healed->faces);
  }

  // Takes one shell through conversion, range check, geometry, healing, solid and placement. An
  // empty success value also covers a shell that was skipped with a notice; an error is returned
  // for cancellation alone.
  std::expected<void, api::KernelError> process(const ShellWorkItem& item, std::deque<ShellWorkItem>& queue) {
    const std::string name = fmt::format("Shell #{}", item.id);
    const double scale = scale_of(item.id);
    // A released cavity becomes an item without cavities, so it cannot release anything further
    // and the queue is bound to run dry.
    const auto release_cavities = [&] {
      for (const std::uint64_t c : item.cavities) queue.push_back({c, {}});
    };
    // Each stage has its own guard, so a crash in one shell turns into an error value and the
    // remaining shells are still imported. Cancellation arrives the same way and therefore has to
    // be told apart after each stage.
    auto converted = api::run_guarded(kStepConversionLabel, [&] { return convert_step_shell(model_, item.id, scale); });
    if (cancelled(converted)) return std::unexpected(converted.error());
    if (!converted) {
      add(notice("shell_skipped", fmt::format("{}: skipped ({})", name, converted.error().message), name, true));
      release_cavities();
      return {};
    }
    // The cavities are released even though their outer shell is out of range: they may have
    // placements or scales that keep them within it, and get checked on their own turn.
    if (auto error = shell_range_error(converted->conversion.shell.vertices, placements_of(item.id))) {
      add(notice("shell_skipped", fmt::format("{}: skipped ({})", name, *error), name, true));
      release_cavities();
      return {};
    }
    auto geometry =
        api::run_guarded(kStepConversionLabel, [&] { return shell_geometry(converted->conversion.shell); });
    if (cancelled(geometry)) return std::unexpected(geometry.error());
    // Starts out as an error, so the code below can treat a shell without geometry like one that
    // failed to heal.
    std::expected<topology::Shell, api::KernelError> healed =
        std::unexpected(api::KernelError::invalid("no kernel geometry"));
    if (geometry) {
      healed = api::run_guarded(kStepConversionLabel,
                                [&] { return healing::split_pass_through_edges(geometry->shell, geometry->size); });
      if (cancelled(healed)) return std::unexpected(healed.error());
    }

    std::optional<api::BodyHandle> exact;
    std::optional<api::KernelError> failure;
    if (!item.cavities.empty()) {
      auto with_cavities = api::run_guarded(kStepConversionLabel, [&]() -> std::expected<SolidWithCavities, api::KernelError> {
        auto faces = exact_faces(*converted, geometry, healed);
        if (!faces) return std::unexpected(std::move(faces.error()));
        auto inputs = cavity_inputs(model_, item.cavities, scale);
        if (!inputs) return std::unexpected(std::move(inputs.error()));
        // `geometry` may be dereferenced here because exact_faces succeeds only when it holds a
        // value.
        return solid_with_cavities(*faces, *inputs, geometry->size);
      });
      if (cancelled(with_cavities)) return std::unexpected(with_cavities.error());
      if (with_cavities) {
        exact = with_cavities->body;
        // The solid can succeed while omitting some cavities. Those are queued as separate shells,
        // and the ones built in are not, which keeps them from appearing twice.
        for (const std::size_t i : with_cavities->left_out) queue.push_back({item.cavities[i], {}});
      } else {
        add(notice("voids_released",
                   fmt::format("{}: its {} cavities could not be kept in the solid ({}); they are imported as "
                               "separate bodies",
                               name, item.cavities.size(), with_cavities.error().message),
                   name, true));
        release_cavities();
      }
    }
    // Also reached when building with cavities failed: the outer shell is then tried alone, its
    // cavities having been released above.
    if (!exact) {
      auto faces = exact_faces(*converted, geometry, healed);
      if (faces) {
        const double size = geometry->size;
        auto solid = api::run_guarded(kStepConversionLabel, [&] { return solid_from_shell_faces(*faces, size); });
        if (cancelled(solid)) return std::unexpected(solid.error());
        if (solid) {
          exact = std::move(*solid);
        } else {
          failure = std::move(solid.error());
        }
      } else {
        failure = std::move(faces.error());
      }
    }
    // Stops before the placements are built and a possible fallback tessellation starts, both of
    // which can take long on a large shell.
    cancel::check_cancelled();
    const std::vector<core::Matrix4> placements = placements_of(item.id);
    if (exact) {
      place(item.id, *exact, placements, true);
      return {};
    }
    // Geometry and healed shell are not needed past this point, so they are moved rather than
    // copied. The converted shell stays where it is, because the fallback may tessellate it.
    std::optional<KernelShellGeometry> kept_geometry;
    if (geometry) kept_geometry = std::move(*geometry);
    std::optional<topology::Shell> kept_healed;
    if (healed) kept_healed = std::move(*healed);
    const std::string reason = failure ? failure->message : std::string("no exact solid");
    std::vector<api::ImportNotice> tessellation_notices;
    auto fallback = mesh_only_fallback(name, converted->conversion.shell, kept_geometry, kept_healed,
                                       kFallbackTolerance, reason, tessellation_notices);
    // Added before the skip test, so a crash during tessellation is reported even when no body
    // results.
    for (api::ImportNotice& n : tessellation_notices) add(std::move(n));
    if (!fallback) {
      add(notice("shell_skipped", fmt::format("{}: skipped ({})", name, reason), name, true));
      return {};
    }
    // A shell that the file itself stores as a surface is not a failed solid, so this notice is
    // informational and the other one is a warning.
    if (io::is_surface_shell(model_, item.id)) {
      add(notice("surface_body",
                 fmt::format("{}: kept as a surface body, the source file stores it as a surface (not a solid); it "
                             "can be viewed, measured and exported but not edited as a solid",
                             name),
                 name, false));
    } else {
      add(notice("mesh_only_body",
                 fmt::format("{}: kept as a mesh-only body, it could not be converted to an exact solid ({}); it can "
                             "be viewed, measured and exported but not edited",
                             name, reason),
                 name, true));
    }
    place(item.id, fallback->body, placements, false);
    return {};
  }

  void place(std::uint64_t id, const api::BodyHandle& body, const std::vector<core::Matrix4>& placements, bool exact) {
    append_placed_bodies(result_.bodies, id, body, placements, exact);
  }

  // Held by reference, so the model must outlive the importer; convert_step keeps it in a local
  // variable declared earlier.
  const io::StepModel& model_;
  std::optional<io::StepLayout> layout_;
  ImportResult result_;
};

// Loads the model, lists the shells, reads the layout unless `unplaced` is set, and runs the
// importer. Failures before the importer starts end the import, as there is no single shell to
// blame them on.
std::expected<ImportResult, api::KernelError> convert_step(std::string_view bytes, bool include_hidden, bool unplaced) {
  auto model = api::run_guarded(kStepImportLabel, [&]() -> std::expected<io::StepModel, api::KernelError> {
    auto loaded = io::load_step(bytes);
    if (!loaded) {
      return std::unexpected(api::KernelError{fmt::format("STEP parse error: {}", io::step_load_error_text(loaded.error())),
                                              std::nullopt, api::KernelErrorKind::UnreadableInput});
    }
    return std::move(*loaded);
  });
  if (!model) return std::unexpected(std::move(model.error()));
  std::vector<api::ImportNotice> listing_notices;
  std::vector<ShellWorkItem> items;
  // The caller wants hidden bodies too, so the visibility filter is bypassed; the faceted notices,
  // which that filter would have supplied, are fetched directly.
  if (include_hidden) {
    items = step_shell_work_items(*model);
    listing_notices = faceted_shell_notices(*model);
  } else {
    ImportShellSelection selection = select_import_shells(*model);
    items = std::move(selection.items);
    listing_notices = std::move(selection.notices);
  }
  // Hidden shells alone cannot empty the list, since select_import_shells falls back to the full
  // one; the usual reason is a file without closed shells.
  if (items.empty()) {
    return std::unexpected(api::KernelError{std::string(kNoBrepShellsMessage), std::string(kNoBrepShellsHint),
                                            api::KernelErrorKind::MeshOnlyBody});
  }
  std::optional<io::StepLayout> layout;
  if (!unplaced) {
    auto read = api::run_guarded(kStepImportLabel, [&]() -> std::expected<io::StepLayout, api::KernelError> {
      auto l = io::step_layout(*model);
      if (!l) return std::unexpected(api::KernelError::invalid(std::move(l.error())));
      return std::move(*l);
    });
    if (!read) return std::unexpected(std::move(read.error()));
    layout = std::move(*read);
  }
  StepImporter importer(*model, std::move(layout));
  // Notices about the listing go in first, ahead of those for individual shells.
  for (auto& n : listing_notices) importer.add(std::move(n));
  return importer.run(std::move(items));
}

}  // namespace

// Leaves hidden bodies out and applies the file's placements.
std::expected<ImportResult, api::KernelError> import_step(std::string_view bytes) {
  return import_step_with_options(bytes, false, false);
}

// Brings hidden bodies in as well, with placements still applied.
std::expected<ImportResult, api::KernelError> import_step_flagged(std::string_view bytes) {
  return import_step_with_options(bytes, true, false);
}

std::expected<ImportResult, api::KernelError> import_step_with_options(std::string_view bytes, bool include_hidden,
                                                                      bool unplaced) {
  // The per-shell stages have guards of their own; this one catches what
  // escapes between them (and the cancellation check points).
  return api::run_guarded(kStepImportLabel, [&] { return convert_step(bytes, include_hidden, unplaced); });
}

// ---- Model import ------------------------------------------------------------------------

namespace {

// Runs one phase, timing it when LUMOVESSA_PROFILE_IMPORT is set.
template <class F>
auto timed_phase(const std::string& phase, F&& work) {
  // With the switch off, the work runs directly and no clock is read.
  if (!core::env_switch("LUMOVESSA_PROFILE_IMPORT")) return work();
  const auto start = std::chrono::steady_clock::now();
  auto result = work();
  const double seconds = std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  const std::string line = fmt::format("  [import] {}: {:.3f}s\n", phase, seconds);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return result;
}

bool crashed(const api::KernelError& e) { return e.kind == api::KernelErrorKind::KernelCrashed; }

// The enclosed volume of a mesh's whole triangles, positions widened to
// doubles.
double enclosed_volume(const api::MeshBuffers& mesh) {
  const auto& p = mesh.positions;
  double sum = 0.0;
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const std::size_t i[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
    // A triangle that refers past the end of the positions adds nothing to the sum.
    if (3 * std::max({i[0], i[1], i[2]}) + 2 >= p.size()) continue;
    const core::Vector3 a{p[3 * i[0]], p[3 * i[0] + 1], p[3 * i[0] + 2]};
    const core::Vector3 b{p[3 * i[1]], p[3 * i[1] + 1], p[3 * i[1] + 2]};
    const core::Vector3 c{p[3 * i[2]], p[3 * i[2] + 1], p[3 * i[2] + 2]};
    sum += core::dot(a, core::cross(b, c));
  }
  // Dividing once at the end gives the sixth that belongs to each tetrahedron, and the absolute
  // value removes the effect of the winding direction.
  return std::abs(sum) / 6.0;
}

// Builds two results in one pass: `out_` with the meshes to display and `edit_` with the bodies
// for editing. They have separate reports because the same event can matter to one and not to the
// other, or need different wording. Like StepImporter it serves one run.
class ModelImporter {
 public:
  ModelImporter(const io::StepModel& model, io::StepLayout layout, double tolerance)
      : model_(model), layout_(std::move(layout)), tolerance_(tolerance) {}

  // The first call gets a copy and the second takes the original, so the two must not be swapped
  // without moving std::move along.
  void both(api::ImportNotice n) {
    api::add_import_notice(edit_.report, n);
    api::add_import_notice(out_.report, std::move(n));
  }

  std::expected<ImportedModel, api::KernelError> run(ImportShellSelection selection) {
    for (const ShellWorkItem& item : selection.items) {
      edit_.placed = edit_.placed || io::needs_placement(layout_, item.id);
      for (const std::uint64_t c : item.cavities) edit_.placed = edit_.placed || io::needs_placement(layout_, c);
    }
    for (auto& n : selection.notices) both(std::move(n));
    std::deque<ShellWorkItem> queue(selection.items.begin(), selection.items.end());
    while (!queue.empty()) {
      ShellWorkItem item = std::move(queue.front());
      queue.pop_front();
      if (auto r = shell(item, queue); !r) return std::unexpected(std::move(r.error()));
    }
    // The editable set, together with its report, is attached only if it holds a body; otherwise
    // the optional stays empty.
    if (!edit_.bodies.empty()) out_.editable = std::move(edit_);
    if (out_.bodies.empty()) {
      return std::unexpected(api::KernelError::invalid(std::string(kNothingDisplayedMessage),
                                                       fmt::format("{}", fmt::join(out_.report.warnings, "; "))));
    }
    return std::move(out_);
  }

 private:
  std::vector<core::Matrix4> placements_of(std::uint64_t id) const {
    const auto scale = layout_.shell_scales.find(id);
    // Must agree with the test in convert_step_shell, which scales while reading exactly when
    // there are no parameter-space curves.
    const bool scale_after = scale != layout_.shell_scales.end() && scale->second != 1.0 && !model_.pcurve.empty();
    std::vector<core::Matrix4> out;
    for (const io::ShapeOccurrence& o : io::shape_occurrences(layout_, id)) {
      out.push_back(scale_after ? o.transform * core::Matrix4::from_scale(scale->second) : o.transform);
    }
    return out;
  }

  template <class T>
  static bool cancelled(const std::expected<T, api::KernelError>& r) {
    return !r && r.error().kind == api::KernelErrorKind::Cancelled;
  }

  // Carries one shell through the same stages as StepImporter::process and adds a display mesh,
  // with each stage timed. The shell first seeks an exact solid and its mesh, then falls back to a
  // mesh-only body. As there, an error means cancellation, and other failures become notices.
  std::expected<void, api::KernelError> shell(const ShellWorkItem& item, std::deque<ShellWorkItem>& queue) {
    const std::string label = fmt::format("Shell #{}", item.id);
    const auto scale_it = layout_.shell_scales.find(item.id);
    const double scale = scale_it == layout_.shell_scales.end() ? 1.0 : scale_it->second;
    // Computed once at the start, since the range check, the editable bodies and the display
    // meshes all need the same placements.
    const std::vector<core::Matrix4> placements = placements_of(item.id);
    const auto release = [&](const std::vector<std::size_t>& indices) {
      for (const std::size_t i : indices) {
        if (model_.closed_shell.contains(item.cavities[i])) queue.push_back({item.cavities[i], {}});
      }
    };
    // Lists every cavity index, so that a complete release and the partial one from left_out share
    // a single lambda.
    std::vector<std::size_t> all(item.cavities.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const auto voids_released = [&](const std::string& why) {
      both(notice("voids_released",
                  fmt::format("{}: its {} cavities could not be kept in the solid ({}); they are imported as separate "
                              "bodies",
                              label, item.cavities.size(), why),
                  label, true));
      release(all);
    };

    auto converted = timed_phase(label + " to_compressed_shell", [&] {
      return api::run_guarded(kStepConversionLabel, [&] { return convert_step_shell(model_, item.id, scale); });
    });
    if (cancelled(converted)) return std::unexpected(converted.error());
    if (!converted) {
      // A reference the reader does not follow ends the shell's conversion as
      // a crash of the converter would.
      const bool as_crash =
          crashed(converted.error()) || converted.error().message == io::kUnsupportedReferenceMessage;
      const std::string why = as_crash ? "converter crashed" : converted.error().message;
      both(notice("shell_skipped", fmt::format("{}: skipped ({})", label, why), label, true));
      release(all);
      return {};
    }
    if (auto error = shell_range_error(converted->conversion.shell.vertices, placements)) {
      both(notice("shell_skipped", fmt::format("{}: skipped ({})", label, *error), label, true));
      release(all);
      return {};
    }
    const std::uint64_t lost = converted->lost;
    if (lost != 0) {
      api::add_import_notice(out_.report, notice("lost_entities",
                                                 fmt::format("{}: {} STEP entities could not be converted", label, lost),
                                                 label, true));
    }
    std::optional<api::KernelError> failure;
    auto geometry = timed_phase(label + " compressed_shell", [&] {
      return api::run_guarded(kStepConversionLabel, [&] { return shell_geometry(converted->conversion.shell); });
    });
    if (cancelled(geometry)) return std::unexpected(geometry.error());
    // A placeholder that gets overwritten once there is geometry to heal; its text is not shown,
    // because `failure` is set in the other branch.
    std::expected<topology::Shell, api::KernelError> healed = std::unexpected(api::KernelError::invalid(""));
    if (!geometry) {
      failure = crashed(geometry.error()) ? api::KernelError::crashed(kStepConversionLabel, "crashed") : geometry.error();
      // The message is reduced to one word because it becomes the reason quoted in brackets in the
      // notices.
      if (crashed(geometry.error())) failure->message = "crashed";
    } else {
      healed = timed_phase(label + " extract_shell", [&] {
        return api::run_guarded(kStepConversionLabel,
                                [&] { return healing::split_pass_through_edges(geometry->shell, geometry->size); });
      });
      if (cancelled(healed)) return std::unexpected(healed.error());
      if (!healed) {
        failure = healed.error();
        if (crashed(healed.error())) failure->message = "crashed";
      }
    }

    std::optional<api::BodyHandle> solid;
    std::string reason;
    // Either condition rules out an exact solid, so the cavities have no solid to stay in and are
    // released at once. The shell itself carries on to the mesh fallback with this reason.
    if (failure || lost != 0) {
      if (!item.cavities.empty()) voids_released("the outer shell could not be converted");
      reason = failure ? failure->message : fmt::format("{} STEP entities could not be converted", lost);
    } else {
      if (!item.cavities.empty()) {
        auto with_voids = timed_phase(label + " solid_with_voids", [&] {
          return api::run_guarded(kStepConversionLabel, [&]() -> std::expected<SolidWithCavities, api::KernelError> {
            auto inputs = cavity_inputs(model_, item.cavities, scale);
            if (!inputs) return std::unexpected(std::move(inputs.error()));
            // Passing the display tolerance means the solid is tested at the same fineness at
            // which it is meshed for display.
            return solid_with_cavities(seamed_sphere_faces(healed->faces), *inputs, geometry->size, tolerance_);
          });
        });
        if (cancelled(with_voids)) return std::unexpected(with_voids.error());
        if (with_voids) {
          solid = with_voids->body;
          release(with_voids->left_out);
        } else {
          voids_released(crashed(with_voids.error()) ? "converter crashed" : with_voids.error().message);
        }
      }
      // The solid's meshing test meshes its faces as its display mesh below
      // does, which then takes those meshes from the face mesh memo.
      if (!solid) {
        // Runs for shells without cavities and also after a failed attempt with them, in which
        // case the outer shell becomes a solid alone.
        auto made = timed_phase(label + " solid_from_shell", [&] {
          return api::run_guarded(kStepConversionLabel,
                                  [&] {
                                    return solid_from_shell_faces(seamed_sphere_faces(healed->faces), geometry->size,
                                                                  tolerance_);
                                  });
        });
        if (cancelled(made)) return std::unexpected(made.error());
        if (made) {
          solid = std::move(*made);
        } else {
          reason = crashed(made.error()) ? "converter crashed" : made.error().message;
        }
      }
    }

    std::optional<api::MeshBuffers> mesh;
    std::size_t dropped = 0;
    bool encloses = true;  // a solid's mesh is closed
    if (solid) {
      auto tessellated = timed_phase(label + " tessellate", [&] { return meshing::tessellate_body(*solid, tolerance_); });
      if (cancelled(tessellated)) return std::unexpected(tessellated.error());
      if (tessellated) {
        mesh = std::move(*tessellated);
        // The solid becomes editable only once its display mesh exists. If tessellation fails, the
        // fallback below adds a mesh-only body instead, so the shell does not enter the editable
        // set twice.
        add_editable(item.id, *solid, placements, true);
      } else {
        reason = tessellated.error().message;
      }
    }
    // Reached without a solid, or with one that could not be tessellated; `reason` holds the
    // explanation in both cases.
    if (!mesh) {
      std::optional<KernelShellGeometry> kept_geometry;
      if (geometry) kept_geometry = std::move(*geometry);
      std::optional<topology::Shell> kept_healed;
      if (healed) kept_healed = std::move(*healed);
      std::vector<api::ImportNotice> tessellation_notices;
      auto fallback = timed_phase(label + " mesh_only_body", [&] {
        return mesh_only_fallback(label, converted->conversion.shell, kept_geometry, kept_healed, tolerance_, reason,
                                  tessellation_notices);
      });
      for (api::ImportNotice& n : tessellation_notices) api::add_import_notice(out_.report, std::move(n));
      if (!fallback) {
        api::add_import_notice(edit_.report, notice("shell_skipped", fmt::format("{}: skipped ({})", label, reason), label, true));
        return {};
      }
      if (io::is_surface_shell(model_, item.id)) {
        both(notice("surface_body",
                    fmt::format("{}: kept as a surface body, the source file stores it as a surface (not a solid); it "
                                "can be viewed, measured and exported but not edited as a solid",
                                label),
                    label, false));
      } else {
        // The two reports get different wording: the editable one describes the body as it was
        // kept, and the display one tells what Edit as Part would do with it.
        api::add_import_notice(
            edit_.report,
            notice("mesh_only_body",
                   fmt::format("{}: kept as a mesh-only body, it could not be converted to an exact solid ({}); it can "
                               "be viewed, measured and exported but not edited",
                               label, reason),
                   label, true));
        api::add_import_notice(out_.report,
                               notice("mesh_only_body",
                                      fmt::format("{}: could not be converted to an exact solid ({}); Edit as Part "
                                                  "keeps it as a mesh-only body",
                                                  label, reason),
                                      label, true));
      }
      add_editable(item.id, fallback->body, placements, false);
      // The mesh is copied out of the body, because the editable set still holds that body.
      mesh = fallback->body.as<api::MeshOnlyBody>()->mesh;
      encloses = fallback->body.as<api::MeshOnlyBody>()->closed;
      dropped = fallback->dropped;
      if (dropped != 0) {
        api::add_import_notice(out_.report, notice("faces_dropped",
                                                   fmt::format("{}: {} face(s) could not be tessellated", label, dropped),
                                                   label, true));
      }
    }
    // A solid's tessellation can also come back without a triangle, so the test is repeated here
    // for both routes.
    if (mesh->indices.size() < 3) {
      api::add_import_notice(out_.report,
                             notice("no_triangles", fmt::format("{}: produced no triangles", label), label, true));
      return {};
    }
    // A mesh with faces left out, or an open one (a surface, a shell with a
    // face missing), encloses no defined volume.
    const double volume = dropped == 0 && encloses ? enclosed_volume(*mesh) : 0.0;
    for (std::size_t k = 0; k < placements.size(); ++k) {
      ModelDisplayBody body{volume > 0.0, volume, placed_body_name(item.id, k + 1, placements.size()), {}};
      // Each placement gets a mesh of its own, since the positions are transformed in place and
      // the source is needed again for the next one.
      body.mesh = *mesh;
      // A placement within 1e-12 of identity leaves the positions as they are, which saves a pass
      // over the mesh and avoids rounding.
      if (!io::near_identity(placements[k], 1e-12)) transform_mesh_positions(body.mesh.positions, placements[k]);
      out_.bodies.push_back(std::move(body));
    }
    return {};
  }

  void add_editable(std::uint64_t id, const api::BodyHandle& body, const std::vector<core::Matrix4>& placements,
                    bool exact) {
    append_placed_bodies(edit_.bodies, id, body, placements, exact);
  }

  const io::StepModel& model_;
  io::StepLayout layout_;
  double tolerance_;
  ImportedModel out_;
  EditableImport edit_;
};

}  // namespace

// Parses the data, selects the visible shells, reads the layout and runs ModelImporter at the
// given tolerance. Unlike import_step_with_options it has no switches: hidden bodies are filtered
// and placements applied.
std::expected<ImportedModel, api::KernelError> import_model(std::string_view data, double tolerance) {
  auto model = timed_phase("parse", [&] {
    return api::run_guarded(kStepImportLabel, [&]() -> std::expected<io::StepModel, api::KernelError> {
      auto loaded = io::load_step(data);
      if (!loaded) {
        return std::unexpected(api::KernelError{
            fmt::format("STEP parse error: {}", io::step_load_error_text(loaded.error())), std::nullopt,
            api::KernelErrorKind::UnreadableInput});
      }
      return std::move(*loaded);
    });
  });
  if (!model) {
    // A crash while parsing gets a fixed message in place of the guard's own text but keeps its
    // error kind; other errors pass through unchanged.
    if (crashed(model.error())) {
      return std::unexpected(
          api::KernelError{std::string(kParserCrashedMessage), std::nullopt, api::KernelErrorKind::KernelCrashed});
    }
    return std::unexpected(std::move(model.error()));
  }
  ImportShellSelection selection = select_import_shells(*model);
  if (selection.items.empty()) {
    return std::unexpected(api::KernelError{std::string(kNoBrepShellsMessage), std::string(kModelNoShellsHint),
                                            api::KernelErrorKind::MeshOnlyBody});
  }
  auto layout = io::step_layout(*model);
  if (!layout) return std::unexpected(api::KernelError::invalid(std::move(layout.error())));
  // The importer refers to the local model, so it has to finish before this function returns; its
  // result is moved out by run().
  ModelImporter importer(*model, std::move(*layout), tolerance);
  return importer.run(std::move(selection));
}

}  // namespace lv::adapter
