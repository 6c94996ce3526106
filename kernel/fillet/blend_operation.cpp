#include "kernel/fillet/blend_operation.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>
#include <variant>

#include "kernel/adapter/face_table.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/fillet/face_merge.hpp"
#include "kernel/fillet/full_round.hpp"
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

}  // namespace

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
    return BlendedBody{api::BodyHandle::make<topology::SolidBody>(std::move(*made)), std::move(notes)};
  });
}

}  // namespace lv::fillet
