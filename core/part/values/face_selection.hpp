#pragma once
// Resolving a FaceSelector on one body: the filters (all must hold) keep
// faces in the kernel's order, then the picks (`near` points, `ids`) choose
// among them, or every passing face is taken when there are no picks. The
// body's faces, box, classification and point distances come from the
// kernel; this resolution reads only the record fields below.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/part/values/expr_lang.hpp"
#include "core/part/values/named_picks.hpp"
#include "core/part/values/selectors.hpp"
#include "kernel/core/vector.hpp"

namespace lv::part {

// One face as the kernel lists it.
struct SelectorFace {
  std::uint32_t id = 0;
  bool planar = false;
  std::optional<core::Vector3> normal;       // planar faces: unit normal
  std::optional<core::Point3> plane_point;  // planar faces: a point of the plane
  std::vector<std::vector<core::Point3>> loops;  // outer boundary first, then holes
};

// The kernel's classification of one face; kinds in SurfaceKind's order.
struct SelectorFaceClass {
  std::uint32_t id = 0;
  SurfaceKind kind = SurfaceKind::Freeform;
  std::optional<double> radius;
  std::optional<core::Vector3> axis;  // unit
  bool concave = false;
};

// min x, min y, min z, max x, max y, max z.
using SelectorBox = std::array<double, 6>;

// Distances from a point to the body's faces indexed by face id, or nothing
// when the kernel cannot give them.
using FaceDistanceProvider = std::function<std::optional<std::vector<double>>(const core::Point3&)>;

// The selected face ids, distinct and ascending, or the message. With the
// body's face names, a `near` pick that carries a name resolves by it
// (named_picks.hpp); `picks` then receives how each `near` pick resolved,
// in order.
std::expected<std::vector<std::uint32_t>, std::string> resolve_face_selector(
    const FaceSelector& selector, std::span<const SelectorFace> faces,
    std::optional<std::span<const SelectorFaceClass>> classes, const FaceDistanceProvider& distances,
    const SelectorBox& box, const ParameterScope& scope, const PickNaming* naming = nullptr,
    std::vector<PickResolution>* picks = nullptr);

// The distance by which `near` ranks a face when the kernel gives none: the
// height above a planar face for a point over its inside, else the distance
// to its nearest boundary.
double face_point_distance(const SelectorFace& face, const core::Point3& p);

// The smallest distance from p to the polyline through `points` (infinity
// for none, the point distance for one); NaN distances are passed over.
double selector_point_distance(std::span<const core::Point3> points, const core::Point3& p);

// The unit vector of a signed axis word ("+X" ... "-Z").
core::Vector3 signed_axis_vector(SignedAxis a);

// The component of `v` along a named axis.
double axis_component(const core::Vector3& v, AxisName a);

// Whether a selector filters by the faces' classification (surface kind,
// radius, diameter, concavity or axis), which only a kernel with extensions
// can answer.
bool selector_needs_classification(const FaceSelector& s);

}  // namespace lv::part
