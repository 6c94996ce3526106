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
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kernel/geometry/box.hpp"
#include "kernel/io/step_compact.hpp"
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
  ConstantName name;
};

// A field that names another record: a reference, or the record written in
// place (owned). Sixteen bytes: the tables hold millions of these, nearly
// all references by number; a constant's name and an owned record (rare)
// live on the heap, the holder behind a box so that it may be of a kind
// declared further on.
template <class H>
class PlaceHolder {
 public:
  PlaceHolder() = default;
  PlaceHolder(const Reference& r) { set(r); }  // NOLINT(google-explicit-constructor)
  PlaceHolder(Box<H> owned)                     // NOLINT(google-explicit-constructor)
      : tagged_(reinterpret_cast<std::uintptr_t>(new Box<H>(std::move(owned))) | kOwned) {}
  PlaceHolder(const PlaceHolder& o) : id_(o.id_) {
    if (o.kind_bits() == kOwned) {
      tagged_ = reinterpret_cast<std::uintptr_t>(new Box<H>(*o.box())) | kOwned;
    } else if (o.name() != nullptr) {
      tagged_ = reinterpret_cast<std::uintptr_t>(new std::string(*o.name())) | o.kind_bits();
    } else {
      tagged_ = o.tagged_;
    }
  }
  PlaceHolder(PlaceHolder&& o) noexcept : id_(o.id_), tagged_(std::exchange(o.tagged_, 0)) {}
  PlaceHolder& operator=(const PlaceHolder& o) {
    if (this != &o) *this = PlaceHolder(o);
    return *this;
  }
  PlaceHolder& operator=(PlaceHolder&& o) noexcept {
    if (this != &o) {
      release();
      id_ = o.id_;
      tagged_ = std::exchange(o.tagged_, 0);
    }
    return *this;
  }
  ~PlaceHolder() { release(); }

  [[nodiscard]] bool is_reference() const { return kind_bits() != kOwned; }
  // The reference as written, when the field is one.
  [[nodiscard]] std::optional<Reference> reference() const {
    if (!is_reference()) return std::nullopt;
    Reference r{reference_kind(), id_, {}};
    if (const std::string* n = name()) r.name = ConstantName(*n);
    return r;
  }
  [[nodiscard]] ReferenceKind reference_kind() const { return static_cast<ReferenceKind>(kind_bits()); }
  [[nodiscard]] std::uint64_t reference_id() const { return id_; }
  [[nodiscard]] const H* owned() const { return kind_bits() == kOwned ? &box()->get() : nullptr; }

 private:
  static constexpr std::uintptr_t kKindMask = 7;
  static constexpr std::uintptr_t kOwned = 4;

  [[nodiscard]] std::uintptr_t kind_bits() const { return tagged_ & kKindMask; }
  [[nodiscard]] const Box<H>* box() const { return reinterpret_cast<const Box<H>*>(tagged_ & ~kKindMask); }
  [[nodiscard]] const std::string* name() const {
    const auto k = kind_bits();
    if (k == kOwned || (tagged_ & ~kKindMask) == 0) return nullptr;
    return reinterpret_cast<const std::string*>(tagged_ & ~kKindMask);
  }
  void set(const Reference& r) {
    id_ = r.id;
    const auto k = static_cast<std::uintptr_t>(r.kind);
    tagged_ = r.name.view().empty() ? k : reinterpret_cast<std::uintptr_t>(new std::string(r.name.view())) | k;
  }
  void release() noexcept {
    if (kind_bits() == kOwned) {
      delete box();
    } else {
      delete name();
    }
    tagged_ = 0;
  }

  std::uint64_t id_ = 0;
  // The reference kind in the low bits (4 for owned), above them the owned
  // holder's box or a constant's name, if any.
  std::uintptr_t tagged_ = 0;
};

template <class H>
PlaceHolder<H> entity_reference(std::uint64_t id) {
  return PlaceHolder<H>(Reference{ReferenceKind::Entity, id, {}});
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
// Which trimming value of a TRIMMED_CURVE is the master: .CARTESIAN.,
// .PARAMETER. or .UNSPECIFIED..
enum class TrimmingPreference : std::uint8_t { Cartesian, Parameter, Unspecified };
// How a composite curve's segment meets the next: .DISCONTINUOUS.,
// .CONTINUOUS., .CONT_SAME_GRADIENT., .CONT_SAME_GRADIENT_SAME_CURVATURE..
enum class TransitionCode : std::uint8_t {
  Discontinuous,
  Continuous,
  ContSameGradient,
  ContSameGradientSameCurvature,
};
// Read as .CURVE_3D., .PCURVE_S1., .PCURVE_S2. and .SURFACE., .SEAM.,
// .INTERSECTION.; the converted geometry carries the same two enumerations.
using step_geometry::PreferredSurfaceCurveRepresentation;
using step_geometry::SurfaceCurveEntityKind;

}  // namespace lv::io::step_types
