/*
 * Numbers the faces of several shells in one run, inverts the face-to-edge relation, and maps
 * chosen face ids back to places in their shells. The table fills in a fixed order: faces with
 * their locations, then edges with their index, then the faces per edge, which need both.
 * Assembling a solid is independent of the table and only lets shells through that pass two rounds
 * of checks.
 */
#include "kernel/adapter/face_table.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kernel/adapter/validity.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::adapter {

FaceTable face_lookup_table(std::span<const topology::Shell> shells) {
  FaceTable table;
  for (std::size_t i = 0; i < shells.size(); ++i) {
    for (std::size_t j = 0; j < shells[i].faces.size(); ++j) {
      table.faces.push_back(shells[i].faces[j]);
      table.locations.emplace_back(i, j);
    }
  }
  for (const auto& edges : meshing::shell_edge_lists(shells)) {
    for (const topology::Edge& edge : edges) {
      // The size is read before the push below, so it is the position this edge is about to take.
      // Numbering runs on across shells: after a first shell of 12 edges, the next starts at 12.
      table.edge_index[edge.identity()] = static_cast<std::uint32_t>(table.edges.size());
      topology::Edge forward = edge;
      forward.orientation = true;
      table.edges.push_back(std::move(forward));
    }
  }
  table.edge_faces.resize(table.edges.size());
  // Visiting faces by rising id keeps each edge's list ascending without a sort.
  for (std::size_t id = 0; id < table.faces.size(); ++id) {
    for (const topology::Wire& wire : table.faces[id].boundaries) {
      for (const topology::Edge& edge : wire.edges) {
        const auto it = table.edge_index.find(edge.identity());
        if (it == table.edge_index.end()) throw core::KernelFault("face edge missing from the face table");
        table.edge_faces[it->second].push_back(static_cast<std::uint32_t>(id));
      }
    }
  }
  return table;
}

std::expected<FaceIdSet, api::KernelError> group_faces_by_shell(const FaceTable& table,
                                                               std::span<const std::uint32_t> ids) {
  FaceIdSet set;
  for (const std::uint32_t id : ids) {
    // Faces and locations have equal length, so this test also covers the lookup below. One bad id
    // discards the whole set.
    if (id >= table.faces.size()) {
      return std::unexpected(
          api::KernelError{fmt::format("face id {} does not exist (body has {} faces)", id, table.faces.size()),
                           std::nullopt, api::KernelErrorKind::RejectedEditRequest});
    }
    const auto [shell, position] = table.locations[id];
    auto& list = set[shell];
    // With shells of 6 and 4 faces, ids 7, 2, 7 give shell 0 position 2 and shell 1 position 1,
    // once.
    if (std::find(list.begin(), list.end(), position) == list.end()) list.push_back(position);
  }
  return set;
}

std::expected<topology::Solid, api::KernelError> solid_from_shells(std::vector<topology::Shell> shells,
                                                                   std::string_view label) {
  for (std::size_t i = 0; i < shells.size(); ++i) {
    const topology::ShellCondition condition = topology::shell_condition(shells[i].faces);
    if (condition != topology::ShellCondition::Closed) {
      return std::unexpected(api::KernelError::invalid(
          fmt::format("{} produced an open shell (shell {}: {})", label, i, shell_condition_name(condition))));
    }
  }
  // Runs only after every shell proved closed, so an open shell is reported ahead of a topology
  // error in an earlier one.
  for (const topology::Shell& shell : shells) {
    if (auto checked = topology::shell_check(shell.faces); !checked) {
      return std::unexpected(api::KernelError::invalid(
          fmt::format("{} produced an invalid solid: {}", label, topology::to_string(checked.error()))));
    }
  }
  topology::Solid solid;
  solid.boundaries = std::move(shells);
  return solid;
}

}  // namespace lv::adapter
