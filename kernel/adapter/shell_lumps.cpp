/*
 * Sorts a solid's shells into outer shells and voids by the parity of their container counts, then
 * copies each outer shell with its voids into a solid of its own. The container lists are computed
 * first, and the grouping works on those index lists alone. Without a grouping the caller gets
 * none.
 */
#include "kernel/adapter/shell_lumps.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/shell_containment.hpp"

namespace lv::adapter {
namespace {

bool is_even(std::size_t n) { return n % 2 == 0; }

}  // namespace

std::optional<LumpGrouping> group_shells_into_lumps(std::span<const std::vector<std::size_t>> containers) {
  const std::size_t n = containers.size();
  if (n <= 1) return std::nullopt;
  constexpr std::size_t kNoLump = static_cast<std::size_t>(-1);
  LumpGrouping out;
  std::vector<std::size_t> lump_of(n, kNoLump);
  // Outer shells take a pass of their own, because a void may have a lower index than the shell
  // around it and needs that shell's lump to exist.
  for (std::size_t j = 0; j < n; ++j) {
    if (!is_even(containers[j].size())) continue;
    lump_of[j] = out.outer.size();
    out.outer.push_back(j);
    out.lumps.push_back({j});
  }
  if (out.outer.empty()) return std::nullopt;
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t depth = containers[j].size();
    if (is_even(depth)) continue;
    const auto& list = containers[j];
    // For shells nested 0 around 1 around 2 around 3, shells 0 and 2 start lumps. Shell 3 has
    // depth 3, passes over 0 and 1 (depths 0 and 1) and joins 2.
    const auto parent = std::find_if(list.begin(), list.end(), [&](std::size_t i) {
      return i < n && containers[i].size() == depth - 1;
    });
    if (parent == list.end()) return std::nullopt;
    // The parent's count is even here, so the first pass has given it a lump.
    out.lumps[lump_of[*parent]].push_back(j);
  }
  return out;
}

std::optional<ShellLumps> split_solid_into_lumps(const topology::Solid& solid) {
  const std::size_t n = solid.boundaries.size();
  if (n <= 1) return std::nullopt;
  ShellSet set;
  set.faces.reserve(n);
  set.boxes.reserve(n);
  for (const auto& shell : solid.boundaries) {
    set.faces.push_back(shell.faces);
    // Vertices alone miss the reach of curved faces: a sphere of lunes has
    // only its poles, and the box of two points contains no cavity.
    set.boxes.push_back(shells_bounding_box(std::span(&shell, 1)));
  }
  std::vector<std::vector<std::size_t>> containers(n);
  for (std::size_t j = 0; j < n; ++j) {
    ContainingShells containing(set, j, 0, n);
    while (const auto i = containing.next()) containers[j].push_back(*i);
  }
  const auto grouping = group_shells_into_lumps(containers);
  if (!grouping) return std::nullopt;
  ShellLumps out;
  out.outer_indices.assign(grouping->outer.begin(), grouping->outer.end());
  out.lumps.reserve(grouping->lumps.size());
  for (const auto& members : grouping->lumps) {
    topology::Solid lump;
    lump.boundaries.reserve(members.size());
    for (const std::size_t i : members) lump.boundaries.push_back(solid.boundaries[i]);
    out.lumps.push_back(std::move(lump));
  }
  return out;
}

}  // namespace lv::adapter
