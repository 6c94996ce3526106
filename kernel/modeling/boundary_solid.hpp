#pragma once
// The boundary surface solid: two or more planar sections spanned by
// rational patches that pass through every section, pulled through optional
// guide curves, leaving the first and reaching the last section as the end
// conditions ask, closed by planar caps.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/modeling/sections/boundary_sections.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

inline constexpr std::string_view kBoundaryLabel = "boundary";
inline constexpr std::string_view kBoundaryHint = "check that the sections and guides do not intersect each other";

struct BoundaryArguments {
  std::uint64_t start_kind = 0;
  double start_weight = 1.0;
  std::uint64_t end_kind = 0;
  double end_weight = 1.0;
  std::vector<sections::PlanarProfile> sections;
  std::vector<sections::GuideCurve> guides;
};

// All stages without the guard and the validity check; every error of its
// own is kind 5 without hint.
[[nodiscard]] std::expected<topology::Solid, api::KernelError> build_boundary_solid(
    const BoundaryArguments& arguments, const std::optional<api::BodyHandle>& target);

// The stages after the preparation, on a prepared boundary (the sections
// and guides of `arguments` are not read).
[[nodiscard]] std::expected<topology::Solid, api::KernelError> boundary_solid_from(
    const sections::BoundarySkin& prepared, const BoundaryArguments& arguments,
    const std::optional<api::BodyHandle>& target);

// The operation: build_boundary_solid under the guard "boundary", then the
// validity check ("the boundary solid is invalid: {}" with its hint).
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> boundary_surface(
    std::uint64_t start_kind, double start_weight, std::uint64_t end_kind, double end_weight,
    const std::vector<sections::PlanarProfile>& sections, const std::vector<sections::GuideCurve>& guides,
    const std::optional<api::BodyHandle>& target);

// The solid in a new body when the validity check passes it; otherwise "the
// boundary solid is invalid: {}" with its hint.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> checked_boundary_body(topology::Solid solid);

}  // namespace lv::modeling
