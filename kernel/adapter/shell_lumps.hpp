#pragma once
// The grouping of a solid's boundary shells into lumps: every outer shell
// with the voids directly inside it, so that each lump can stand as a solid
// of its own (written by the STEP export as one solid, counted by the piece
// count as one piece).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// The lumps of a solid, indexed alike: each lump's outer shell index and the
// lump itself, its outer shell first and then its voids in ascending index
// order. The shells are copies that share their geometry with the input.
struct ShellLumps {
  std::vector<std::uint64_t> outer_indices;
  std::vector<topology::Solid> lumps;
};

// The grouping by shell indices alone, from each shell's containers (the
// shells that contain it, ascending): a shell contained by an even number of
// shells is outer and starts a lump, in ascending index order; a shell
// contained by an odd number d joins the lump of the first of its containers
// whose own count is d - 1. None for at most one shell, when no shell is
// outer, or when some void has no container one level up.
struct LumpGrouping {
  std::vector<std::size_t> outer;
  std::vector<std::vector<std::size_t>> lumps;
  friend bool operator==(const LumpGrouping&, const LumpGrouping&) = default;
};
[[nodiscard]] std::optional<LumpGrouping> group_shells_into_lumps(std::span<const std::vector<std::size_t>> containers);

// The lumps of the solid by the shell containment test (shell_containment.hpp,
// boxes of the shells' vertices and sampled edges); none where group_shells_into_lumps
// gives none, and then the solid stays as it is. Tessellates shells to
// classify points: cancellation and internal faults unwind to the caller.
[[nodiscard]] std::optional<ShellLumps> split_solid_into_lumps(const topology::Solid& solid);

}  // namespace lv::adapter
