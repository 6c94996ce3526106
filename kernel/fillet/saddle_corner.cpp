#include "kernel/fillet/saddle_corner.hpp"

namespace lv::fillet {

std::optional<SaddleCorner> saddle_corner(const StraightBlendContext&, const BlendEdgeRecord&,
                                          const BlendEdgeRecord&, const topology::Vertex&,
                                          const std::unordered_map<const void*, std::size_t>&) {
  return std::nullopt;
}

}  // namespace lv::fillet
