#pragma once
// Edge curves from STEP curve records: the curve of an EDGE_CURVE, running
// from its start vertex to its end vertex. Lines are built from the vertices
// alone, conics trimmed to them, the parameter-space curve of a PCURVE
// trimmed at the vertices' parameters on its basis surface; polylines and
// B-spline curves are kept whole. The result follows the edge's sense.

#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_geometry.hpp"
#include "kernel/io/step_records.hpp"

namespace lv::io {

// A pcurve's representation item as a 2D curve between the parameter points
// (u0, v0) and (u1, v1), in the file's parameter units: lines projected onto
// and conics trimmed at them, other kinds whole.
[[nodiscard]] Converted<geometry::Curve2D> convert_pcurve_item(const step_types::CurveAny& item, double u0, double v0,
                                                               double u1, double v1);

// The curve mapped by diag(su, sv, 1); unchanged when both are 1.
[[nodiscard]] geometry::Curve2D scale_curve2d(geometry::Curve2D curve, double su, double sv);

// The edge's curve from `front` to `back` (model units), the vertices given
// in the direction of the curve's own parametrisation; reversed at the end
// when same_sense is false.
[[nodiscard]] Converted<step_geometry::Curve> convert_edge_curve(const step_types::CurveAny& curve, core::Point3 front,
                                                                 core::Point3 back, bool same_sense);

}  // namespace lv::io
