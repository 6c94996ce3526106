#pragma once
// The two one-byte enumerations of a STEP surface curve: which
// representation is the master, and which of SURFACE_CURVE, SEAM_CURVE and
// INTERSECTION_CURVE the record is. The entity records read them and the
// converted surface curves carry them; evaluation never reads them,
// equality compares them.

#include <cstdint>

namespace lv::io::step_geometry {

enum class PreferredSurfaceCurveRepresentation : std::uint8_t { Curve3d, PcurveS1, PcurveS2 };
enum class SurfaceCurveEntityKind : std::uint8_t { SurfaceCurve, SeamCurve, IntersectionCurve };

}  // namespace lv::io::step_geometry
