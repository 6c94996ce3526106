#include "kernel/fillet/corner_patch.hpp"

namespace lv::fillet {

BlendResult<CornerPatch> corner_patch(const StraightBlendContext&, const topology::Vertex&,
                                      std::span<const BlendEdgeRecord>,
                                      const std::unordered_map<const void*, std::size_t>&) {
  return std::unexpected(unsupported_stop("a corner where blends meet needs a vertex blend"));
}

}  // namespace lv::fillet
