/*
 * Sums four chords per Bezier piece, carrying the last point over from one piece to the next.
 */
#include "core/dxf/curve_measures.hpp"

namespace lv::dxf {

std::optional<double> sampled_chain_length(const part::SketchCurve& curve) {
  const auto* chain = std::get_if<part::BezierChain>(&curve);
  // Chains without pieces stop here too, so the start point is only asked of a chain with pieces.
  if (chain == nullptr || chain->segments.empty()) return std::nullopt;
  double sum = 0.0;
  part::Vec2 last = part::curve_point_at(curve, 0.0);
  for (const part::BezierSegment& segment : chain->segments) {
    if (segment.empty()) continue;
    for (double u : {0.25, 0.5, 0.75, 1.0}) {
      const part::Vec2 p = part::bezier_segment_point(segment, u);
      sum += part::dist(last, p);
      last = p;
    }
  }
  return sum;
}

}  // namespace lv::dxf
