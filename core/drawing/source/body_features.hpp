#pragma once
// The chamfers and extruded pockets, bosses and cut-outs of an exact body
// for the automatic dimensions of drawings (dims/source_features.hpp), read
// from the kernel's face classification and the body's measured edges.
//
// A chamfer is a narrow face with two sharp rails, each against a plane or a
// cylinder, whose section runs straight across at between 10 and 80 degrees
// to both; faces joined smoothly at their ends form one chamfer. A pocket is
// a planar floor whose outline meets walls along the floor's normal in
// concave edges, the walls reaching one plane facing the same way (the
// opening); a cut-out is an inner outline of a plane whose walls reach a
// plane facing the other way; a boss is a planar top whose walls go down to
// one plane facing the same way in concave edges. Outlines made of one round
// wall are holes and round bosses, which the hole records cover.

#include <span>
#include <string_view>

#include "core/drawing/dims/source_features.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/face_classification.hpp"

namespace lv::drawing::source {

using dims::ChamferRing;
using dims::PocketKind;
using dims::SourceChamfer;
using dims::SourceFeatures;
using dims::SourcePocket;

// Legs and angles agree within this fraction of the leg (at least 1 mm):
// the kernel's chamfer faces are splines a few 1e-4 off.
inline constexpr double kChamferLegFactor = 1e-3;

// The chamfers and pockets of one body. `edges` are its measured edges by
// edge id (the classification's edge ids); `diagonal` is its box diagonal
// and sets the length tolerance diagonal x 1e-6 + 1e-4. Never fails: faces
// that fit no pattern are passed over.
[[nodiscard]] SourceFeatures recognize_drawn_features(std::string_view body,
                                                      const adapter::FaceClassification& classes,
                                                      std::span<const adapter::EdgeDescription> edges,
                                                      double diagonal);

}  // namespace lv::drawing::source
