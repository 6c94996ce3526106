#include "kernel/fillet/blend_operation.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "kernel/adapter/face_table.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/fillet/face_merge.hpp"
#include "kernel/topology/face_lineage.hpp"
#include "kernel/fillet/full_round.hpp"
#include "kernel/fillet/generic_fillet.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/topology/body.hpp"

namespace lv::fillet {

namespace {

using api::KernelError;

constexpr double kSmallestSize = 1e-6;

// The ids of each shell: the shell's own selected edges (list order,
// repetitions kept), empty for a shell without any.
struct ShellSelection {
  std::vector<topology::Edge> edges;
  std::vector<std::uint32_t> ids;
};

// Numbers the edges over the shells and checks every id against the total,
// in the order given; then the selection of each shell.
std::expected<std::vector<ShellSelection>, KernelError> select_edges(std::span<const topology::Shell> shells,
                                                                     std::span<const std::uint32_t> ids,
                                                                     std::string_view label) {
  std::vector<std::vector<topology::Edge>> numbered;
  std::uint64_t total = 0;
  for (const auto& shell : shells) {
    numbered.push_back(shell_edge_list(shell.faces));
    total += numbered.back().size();
  }
  for (const std::uint32_t id : ids) {
    if (id >= total) return std::unexpected(KernelError::invalid(fmt::format("{}: edge id {} out of range (body has {} edges)", label, id, total)));
  }
  std::vector<ShellSelection> out(shells.size());
  std::uint64_t offset = 0;
  for (std::size_t s = 0; s < shells.size(); ++s) {
    const std::uint64_t n = numbered[s].size();
    for (const std::uint32_t id : ids) {
      if (id >= offset && id < offset + n) {
        out[s].edges.push_back(numbered[s][id - offset]);
        out[s].ids.push_back(id);
      }
    }
    offset += n;
  }
  return out;
}

// The face pre-passes of a shell with selected edges.
std::vector<topology::Face> pre_passes(std::span<const topology::Face> faces,
                                       std::span<const topology::Edge> selected) {
  const auto coplanar = merge_coplanar_faces(faces, selected);
  return merge_same_surface_faces(coplanar, selected);
}

constexpr std::string_view kSmallerSizeHint = "use a smaller size";
constexpr std::string_view kCornerShellHint =
    "corners where three or more selected edges meet are supported between flat faces with straight edges (any mix "
    "of convex and concave); corners with curved edges are not";

KernelError builder_failed(std::string_view label, const Failed& failed) {
  return KernelError::invalid(fmt::format("{} failed: {}", label, failed.reason), std::string(kSmallerSizeHint));
}

KernelError corner_refused(std::string_view label, const Unsupported& refused) {
  return KernelError::invalid(
      fmt::format("{}: three selected edges meet at a corner the kernel cannot blend ({})", label, refused.reason),
      std::string(kCornerShellHint));
}

// The selection of a shell without a corner: the fillet engine, with the
// builder as fallback.
std::expected<std::vector<topology::Face>, KernelError> blend_without_corner(std::span<const topology::Face> faces,
                                                                             const ShellSelection& selection,
                                                                             bool chamfer, double size,
                                                                             std::string_view label) {
  auto engine = generic_fillet(faces, selection.edges, selection.ids, size, chamfer, label);
  if (engine) return std::move(*engine);
  auto outcome = straight_edge_blend(faces, selection.edges, size, chamfer, false);
  if (auto* built = std::get_if<Built>(&outcome)) return std::move(built->faces);
  if (const auto* failed = std::get_if<Failed>(&outcome)) return std::unexpected(builder_failed(label, *failed));
  return std::unexpected(std::move(engine.error()));
}

// The selection split by its connected groups (selected edges joined through
// shared vertices): the groups holding a corner (three or more selected edge
// ends at one vertex), and the rest. Both keep the selection's order.
struct CornerSplit {
  ShellSelection corners;
  ShellSelection rest;
};

CornerSplit split_at_corners(const ShellSelection& selection) {
  // Union-find over the selected edges, joined at every shared vertex.
  const std::size_t n = selection.edges.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  const auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::unordered_map<const void*, std::size_t> first_edge_at;
  std::unordered_map<const void*, std::size_t> ends_at;
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& v : selection.edges[i].vertices) {
      ++ends_at[v.identity()];
      const auto [it, fresh] = first_edge_at.try_emplace(v.identity(), i);
      if (!fresh) parent[root(i)] = root(it->second);
    }
  }
  std::vector<bool> group_has_corner(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& v : selection.edges[i].vertices) {
      if (ends_at.at(v.identity()) >= 3) group_has_corner[root(i)] = true;
    }
  }
  CornerSplit split;
  for (std::size_t i = 0; i < n; ++i) {
    ShellSelection& to = group_has_corner[root(i)] ? split.corners : split.rest;
    to.edges.push_back(selection.edges[i]);
    to.ids.push_back(selection.ids[i]);
  }
  return split;
}

// Whether every edge is still an edge of the faces (same curve object).
bool edges_still_in(std::span<const topology::Face> faces, std::span<const topology::Edge> edges) {
  std::unordered_set<const void*> present;
  for (const auto& edge : shell_edge_list(faces)) present.insert(edge.identity());
  for (const auto& edge : edges) {
    if (!present.contains(edge.identity())) return false;
  }
  return true;
}

// The new faces of one shell with selected edges, already through the
// pre-passes. A corner selection goes to the builder alone. When the builder
// refuses the whole of it, the groups of selected edges that hold no corner
// (hole rims, tangent chains over arcs, lone curved edges) are taken out:
// the builder blends the groups with corners, and the rest goes the way of a
// shell without a corner, on the builder's faces. The builder keeps every
// element it does not touch, and a group without a corner shares no vertex
// with a group that has one, so the rest's edges are still the shell's.
std::expected<std::vector<topology::Face>, KernelError> blend_shell(std::span<const topology::Face> faces,
                                                                    const ShellSelection& selection, bool chamfer,
                                                                    double size, std::string_view label) {
  if (!is_corner_selection(selection.edges)) return blend_without_corner(faces, selection, chamfer, size, label);
  auto outcome = straight_edge_blend(faces, selection.edges, size, chamfer, false);
  if (auto* built = std::get_if<Built>(&outcome)) return std::move(built->faces);
  if (const auto* failed = std::get_if<Failed>(&outcome)) return std::unexpected(builder_failed(label, *failed));
  const auto& refused = std::get<Unsupported>(outcome);
  const CornerSplit split = split_at_corners(selection);
  if (split.rest.edges.empty()) return std::unexpected(corner_refused(label, refused));
  auto corners = straight_edge_blend(faces, split.corners.edges, size, chamfer, false);
  if (const auto* failed = std::get_if<Failed>(&corners)) return std::unexpected(builder_failed(label, *failed));
  if (const auto* again = std::get_if<Unsupported>(&corners)) return std::unexpected(corner_refused(label, *again));
  const auto& cornered = std::get<Built>(corners).faces;
  if (!edges_still_in(cornered, split.rest.edges)) return std::unexpected(corner_refused(label, refused));
  return blend_without_corner(cornered, split.rest, chamfer, size, label);
}

}  // namespace

bool is_corner_selection(std::span<const topology::Edge> selected) {
  std::unordered_map<const void*, std::size_t> counts;
  for (const auto& e : selected) {
    for (const auto& v : e.vertices) {
      if (++counts[v.identity()] >= 3) return true;
    }
  }
  return false;
}

std::expected<api::BodyHandle, KernelError> blend_edges(const api::BodyHandle& body,
                                                        std::span<const std::uint32_t> edge_ids, bool chamfer,
                                                        double size) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  const std::string_view label = chamfer ? kChamferLabel : kFilletLabel;
  if (!(size > kSmallestSize)) {
    return std::unexpected(
        KernelError::invalid(fmt::format("{} size must be positive (got {})", label, core::format_display(size))));
  }
  if (edge_ids.empty()) return std::unexpected(KernelError::invalid(fmt::format("{}: no edges selected", label)));

  return api::run_guarded(label, [&]() -> std::expected<api::BodyHandle, KernelError> {
    const auto selection = select_edges((*solid)->boundaries, edge_ids, label);
    if (!selection) return std::unexpected(selection.error());
    std::vector<topology::Shell> shells = (*solid)->boundaries;
    for (std::size_t s = 0; s < shells.size(); ++s) {
      const ShellSelection& chosen = (*selection)[s];
      if (chosen.edges.empty()) continue;
      const auto faces = pre_passes(shells[s].faces, chosen.edges);
      auto blended = blend_shell(faces, chosen, chamfer, size, label);
      if (!blended) return std::unexpected(std::move(blended.error()));
      shells[s].faces = full_round_pass(*blended);
    }
    auto made = adapter::solid_from_shells(std::move(shells), label);
    if (!made) return std::unexpected(made.error());
    const topology::Solid* const input[] = {*solid};
    topology::carry_face_attributes(*made, input);
    return api::BodyHandle::make<topology::SolidBody>(std::move(*made));
  });
}

std::vector<topology::Edge> shell_edge_list(std::span<const topology::Face> faces) {
  std::vector<topology::Edge> edges;
  std::unordered_set<const void*> seen;
  for (const auto& face : faces) {
    for (const auto& wire : face.boundaries) {
      for (const auto& edge : wire.edges) {
        if (seen.insert(edge.identity()).second) edges.push_back(edge);
      }
    }
  }
  return edges;
}

std::expected<BlendedBody, KernelError> curvature_continuous_fillet(const api::BodyHandle& body,
                                                                    std::span<const std::uint32_t> edge_ids,
                                                                    double radius) {
  const std::string_view label = kCurvatureFilletLabel;
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  if (!(radius > kSmallestSize)) {
    return std::unexpected(KernelError::invalid(fmt::format("{}: radius must be positive (got {})", label, core::format_display(radius))));
  }
  if (edge_ids.empty()) return std::unexpected(KernelError::invalid(fmt::format("{}: no edges selected", label)));

  return api::run_guarded(label, [&]() -> std::expected<BlendedBody, KernelError> {
    std::vector<topology::Shell> shells = (*solid)->boundaries;
    const auto selection = select_edges(shells, edge_ids, label);
    if (!selection) return std::unexpected(selection.error());
    std::vector<std::string> notes;
    for (std::size_t s = 0; s < shells.size(); ++s) {
      const auto& selected = (*selection)[s].edges;
      if (selected.empty()) continue;
      const auto faces = pre_passes(shells[s].faces, selected);
      auto outcome = straight_edge_blend(faces, selected, radius, false, true);
      if (auto* built = std::get_if<Built>(&outcome)) {
        shells[s].faces = full_round_pass(built->faces);
        for (auto& note : built->notes) notes.push_back(std::move(note));
      } else if (const auto* failed = std::get_if<Failed>(&outcome)) {
        return std::unexpected(KernelError::invalid(fmt::format("{} failed: {}", label, failed->reason), "use a smaller radius"));
      } else {
        const auto& refused = std::get<Unsupported>(outcome);
        return std::unexpected(KernelError{
            fmt::format("{}: not supported for this edge selection ({})", label, refused.reason),
            "curvature-continuous fillets currently support straight edges between flat faces; use the circular "
            "profile for curved faces or edges",
            api::KernelErrorKind::MeshOnlyBody});
      }
    }
    auto made = adapter::solid_from_shells(std::move(shells), label);
    if (!made) return std::unexpected(made.error());
    const topology::Solid* const input[] = {*solid};
    topology::carry_face_attributes(*made, input);
    return BlendedBody{api::BodyHandle::make<topology::SolidBody>(std::move(*made)), std::move(notes)};
  });
}

}  // namespace lv::fillet
