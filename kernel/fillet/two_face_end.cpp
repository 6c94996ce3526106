#include "kernel/fillet/two_face_end.hpp"

namespace lv::fillet {

std::optional<TwoFaceEnd> two_face_end(const StraightBlendContext&, const BlendEdgeRecord&, const topology::Vertex&,
                                       const std::unordered_set<const void*>&) {
  return std::nullopt;
}

}  // namespace lv::fillet
