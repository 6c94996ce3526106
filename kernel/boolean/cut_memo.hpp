#pragma once
// Cuts remembered by what was cut. A cut whose far holes are left out runs
// on the body's near part alone (far_holes.hpp); an edit upstream of it (a
// pocket made deeper, a bore moved) changes the body, but where the change
// lies among the far features the near part is the same as in the run
// before, and so is its cut. The near part's result is a function of the
// two solids' content (faces, wires, edges and vertices with their cells'
// values, which elements they share, their stable ids, the id allocator and
// the attributes) and of the operation, so the same content met again takes
// the result made the first time, sharing its cells: the same solid, bit
// for bit, as the run would give.
//
// One of the kernel's process-wide digest memos (forgotten with the others
// for benchmarks that time cold runs), bounded by kCutMemoFaces faces of
// results; bypassed while a trace or debug switch is set, as the face mesh
// memo is.

#include <cstddef>
#include <optional>

#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

inline constexpr std::size_t kCutMemoFaces = std::size_t{1} << 13;

// The key of the cut of `body` by `tool` with `op`; none while a trace or
// debug switch is set.
[[nodiscard]] std::optional<geometry::WideDigest> cut_memo_key(const topology::Solid& body,
                                                               const topology::Solid& tool, BooleanOp op);

// The result remembered under the key, if any.
[[nodiscard]] std::optional<topology::Solid> remembered_cut(const geometry::WideDigest& key);
void remember_cut(const geometry::WideDigest& key, const topology::Solid& result);

}  // namespace lv::boolean
