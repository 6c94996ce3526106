#pragma once
// Shell: a closed solid hollowed into walls of a given thickness, open where
// the caller names faces. Every kept face is offset inwards by the thickness
// to form the inner wall (through the face surface replacement), the open
// faces are removed, and outer and inner walls are joined along the rims of
// the open faces. With no open face the result is the solid with a closed
// void. A repeated call with the same solid, open faces and thickness is
// answered from the memo. The input body is never changed.
//
// Arguments come from users: every call ends in a body or a KernelError.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

inline constexpr std::string_view kShellLabel = "shell";
inline constexpr std::string_view kShellHint = "use a smaller thickness, or open different faces";
// Thicknesses at or below this are refused.
inline constexpr double kMinShellThickness = 1e-6;
// The general offsets of the inner wall fit to the scale times this.
inline constexpr double kShellFitFactor = 1e-7;
// The direction of the ray that tells whether an inner vertex lies inside.
inline constexpr core::Vector3 kShellRay{0.5773502691896258, 0.5774080042165447, 0.5771770641088687};
// A derivative at most this fraction of the other marks a pole.
inline constexpr double kPoleDerivative = 1e-6;
// Widened boxes: a direction whose derivatives shrink below this fraction of
// their largest length is degenerate; the margin is at most this fraction of
// the domain; the open-surface test works to this relative size.
inline constexpr double kWidenDegenerate = 0.05;
inline constexpr double kWidenMargin = 0.03;
inline constexpr double kWidenRelative = 1e-9;
// A rim connector shorter than scale x this has zero width.
inline constexpr double kRimWidth = 1e-9;

// Hollows the solid (running face ids over its single boundary shell).
// Everything after the argument checks runs under the crash guard "shell":
// a fault gives "kernel crashed during shell: ...", a set cancel token
// "the operation was cancelled", also on a memo hit.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> shell(const api::BodyHandle& body,
                                                                     std::span<const std::uint32_t> open_faces,
                                                                     double thickness);

// The geometric construction: the hollowed solid and the largest deviation
// of its offset surfaces, or the message that `shell` wraps as "shell: {}".
struct HollowResult {
  topology::Solid solid;
  double deviation = 0.0;
};
[[nodiscard]] std::expected<HollowResult, std::string> hollow_solid(std::span<const topology::Shell> shells,
                                                                    std::span<const std::uint32_t> open_faces,
                                                                    std::span<const BoundaryTriangle> triangles,
                                                                    double thickness, double scale, bool widen);

// Whether a start vertex of the wire's edges sits where one derivative of
// the surface vanishes beside the other (a sphere's pole, a cone's apex).
[[nodiscard]] bool face_has_pole(const geometry::Surface& surface, const topology::Wire& wire);

// A face on a copy of the surface whose boundaries, read in the face's
// orientation, are the wires (stored inverted when the orientation is false).
[[nodiscard]] topology::Face face_on_surface(bool orientation, const geometry::Surface& surface,
                                             std::vector<topology::Wire> wires);

// The parameter box of a kept face for its offset: face_parameter_box,
// pushed beyond the domain's ends by a margin where a free-form surface is
// open there (so that the offset covers the meeting with its neighbours).
[[nodiscard]] std::optional<ParameterBox> widened_parameter_box(const topology::Face& face, double thickness);

}  // namespace lv::adapter
