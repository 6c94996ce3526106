#pragma once
// The separate pieces of a solid with several boundary shells: each outer
// shell with the voids directly inside it (shell_lumps.hpp), summarised by
// box, face count and volume.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"

namespace lv::adapter {

inline constexpr std::string_view kPieceCountLabel = "piece count";
// A lump is measured at this fraction of its box diagonal, at least the
// floor.
inline constexpr double kLumpToleranceFactor = 0.005;
inline constexpr double kMinLumpTolerance = 0.001;

struct PieceSummary {
  core::Point3 bbox_min;
  core::Point3 bbox_max;
  std::uint64_t face_count = 0;
  double volume = 0.0;  // cubic millimetres, from one coarse tessellation
  friend bool operator==(const PieceSummary&, const PieceSummary&) = default;
};

// The pieces of a body, largest volume first: empty for a mesh-only body and
// for a solid that is not split into lumps; a lump without a box is left
// out.
[[nodiscard]] std::expected<std::vector<PieceSummary>, api::KernelError> piece_count(const api::BodyHandle& body);

}  // namespace lv::adapter
