#pragma once
// What every STEP entity holder is made of: the three-valued logical, the
// reference as written, the place-holder (a reference, or the holder written
// in place), and the enumerations of curve and surface attributes.
//
// A holder is the record of one entity exactly as the file writes it, with
// references left unresolved. Holders own their strings, lists and inline
// holders; a reference owns only a constant's name. Choices hold their
// alternatives behind deep-copying boxes, in a fixed tag order on which
// resolution and conversion dispatch.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "kernel/geometry/box.hpp"
#include "kernel/io/step_curve_enums.hpp"
#include "kernel/io/step_parser.hpp"

namespace lv::io::step_types {

using geometry::Box;

// Declared in this order; .T., .TRUE., .F., .FALSE., .U. and .UNKNOWN. are
// read (after conversion to identifiers, so in any letter case).
enum class Logical : std::uint8_t { False, Unknown, True };

// A reference kept as written: the number of #n and @n, the name of #NAME
// and @NAME.
struct Reference {
  ReferenceKind kind = ReferenceKind::Entity;
  std::uint64_t id = 0;
  std::string name;
};

// A field that names another record: a reference, or the record written in
// place (owned).
template <class H>
struct PlaceHolder {
  std::variant<Reference, Box<H>> value;

  [[nodiscard]] bool is_reference() const { return value.index() == 0; }
  [[nodiscard]] const Reference* reference() const { return std::get_if<Reference>(&value); }
  [[nodiscard]] const H* owned() const {
    const auto* b = std::get_if<Box<H>>(&value);
    return b != nullptr ? &b->get() : nullptr;
  }
};

template <class H>
PlaceHolder<H> entity_reference(std::uint64_t id) {
  return PlaceHolder<H>{Reference{ReferenceKind::Entity, id, {}}};
}

// Enumerations of the curve and surface records, in declaration order (the
// order the unknown-variant message lists them in).
enum class BsplineCurveForm : std::uint8_t {
  PolylineForm,
  CircularArc,
  EllipticArc,
  ParabolicArc,
  HyperbolicArc,
  Unspecified,
};
// `Unspecified` is declared second, as the schema does.
enum class KnotType : std::uint8_t { UniformKnots, Unspecified, QuasiUniformKnots, PiecewiseBezierKnots };
enum class BsplineSurfaceForm : std::uint8_t {
  PlaneSurf,
  CylindricalSurf,
  ConicalSurf,
  SphericalSurf,
  ToroidalSurf,
  SurfOfRevolution,
  RuledSurf,
  GeneralisedCone,
  QuadricSurf,
  SurfOfLinearExtrusion,
  Unspecified,
};
// Read as .CURVE_3D., .PCURVE_S1., .PCURVE_S2. and .SURFACE., .SEAM.,
// .INTERSECTION.; the converted geometry carries the same two enumerations.
using step_geometry::PreferredSurfaceCurveRepresentation;
using step_geometry::SurfaceCurveEntityKind;

}  // namespace lv::io::step_types
