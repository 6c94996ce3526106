#pragma once
// Draft: chosen planar faces of a solid tilted by an angle about their
// neutral line (where the face meets the plane through the neutral point
// square to the pull direction), so that the part leaves its mould, and the
// solid rebuilt around the tilted faces. The input body is never changed.
//
// Arguments come from users: every call ends in a body or a KernelError.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::adapter {

inline constexpr std::string_view kDraftLabel = "draft";
inline constexpr std::string_view kDraftHint = "use a smaller angle or draft fewer faces";
// Angles must stay strictly within this many degrees of zero.
inline constexpr double kMaxDraftAngle = 89.0;
// Pull directions shorter than this are refused.
inline constexpr double kMinPullLength = 1e-12;
// A face whose normal agrees with the pull direction beyond this is square
// to it.
inline constexpr double kSquareToPull = 0.999999;
inline constexpr double kDegreesToRadians = 0.017453292519943295;

// Tilts the faces (running ids over all boundary shells, shell after shell)
// by `angle` degrees; a positive angle leans each face's outward normal
// toward the pull direction. Everything after the argument checks runs under
// the crash guard "draft".
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> draft(const api::BodyHandle& body,
                                                                     std::span<const std::uint32_t> face_ids,
                                                                     const core::Vector3& pull, double angle,
                                                                     const core::Point3& neutral_point);

// The tilted plane of face `face` (running id, for messages): its outward
// normal turned about the hinge n x d by the angle, through the face's
// neutral line. "face {} is not planar; only planar faces can be drafted",
// "face {} is perpendicular to the pull direction and cannot be drafted".
[[nodiscard]] std::expected<geometry::Plane, std::string> drafted_plane(const geometry::Surface& surface,
                                                                        bool orientation, const core::Vector3& pull,
                                                                        double sine, double cosine,
                                                                        const core::Point3& neutral_point,
                                                                        std::uint64_t face);

}  // namespace lv::adapter
