#pragma once
// Proposed dimensions of the orthographic views of a drawing, read off what
// each view shows: overall width and height between extreme line ends,
// hole diameters seen along their axis (count prefix, through or depth
// note) with the positions of a few holes from the view's corner datums,
// radii of arcs, and, from what the source's bodies hold (source_features.hpp),
// chamfer callouts and the sizes, positions and depths of extruded pockets,
// cut-outs and bosses. Only proposes: the caller screens the proposals and
// adds the survivors to the drawing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/dims/source_features.hpp"
#include "core/drawing/document.hpp"
#include "core/drawing/sheet/drawing_state.hpp"

namespace lv::drawing::dims {

// Names of new dimensions: "d{n}" with the counter advanced for every id
// tried, skipping the ids the drawing already has. The counter is never
// reset, so ids never repeat within or across calls.
struct DimensionNaming {
  std::uint64_t counter = 0;
  std::vector<std::string> taken{};
};
std::string next_dimension_id(DimensionNaming& naming);

// A view to dimension with its computed geometry.
struct ViewToDimension {
  const View* view = nullptr;
  const sheet::ViewGeometry* geometry = nullptr;
};

// A point that a dimension may end at: a line's or an arc's end.
struct CandidatePoint {
  std::string ref{};
  double x = 0.0;
  double y = 0.0;
};
enum class Coordinate : std::uint8_t { X, Y };

// Among the candidates whose coordinate lies within max(extent, 1) * 1e-6
// of `value`, the reference of the one with the smallest other coordinate
// (total order; the earliest on ties); none when there is no such candidate.
std::optional<std::string> pick_extreme_point_ref(std::span<const CandidatePoint> candidates, Coordinate coordinate,
                                                  double value, double extent);

// The proposals for the views, in creation order: per view the overall
// horizontal and vertical, then each hole group's diameter and locations,
// then the radii of arcs that are not a chamfer's rim; then the chamfer
// callouts (each set of equal chamfers once: on a rim seen along its axis,
// else across a bevel seen end-on) and each pocket's size and position (in
// the first view along its normal that draws its outline) and depth (in the
// first view across it). Never fails; views and edges that do not qualify
// are skipped.
std::vector<Dimension> compute_view_dimensions(const DrawingDocument& doc, std::span<const ViewToDimension> views,
                                               DimensionNaming& naming, const SourceFeatures& features = {});

// A chamfer callout's text: "{n}X " for more than one, the leg and the angle
// in the drawing's number form ("4X 1 × 45°"); `leg` may be "<>".
std::string chamfer_callout_text(std::size_t count, std::string_view leg, double angle);

}  // namespace lv::drawing::dims
