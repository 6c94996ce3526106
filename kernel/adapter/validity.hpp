#pragma once
// The kernel's verdict on whether a body is a usable closed solid, run on
// every body a regeneration produces and by the operations that build new
// solids before they hand them back; and the outward orientation of a
// solid's faces. The check never fails: every outcome, a crash and a
// cancellation included, is a report.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kernel/adapter/wire_check.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/topology/elements.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::adapter {

inline constexpr std::string_view kValidityCheckLabel = "validity check";

struct ValidityReport {
  std::optional<std::string> problem;   // the first fatal finding
  std::optional<std::string> warnings;  // non-fatal findings of a valid solid, joined by "; "
  std::uint64_t shells = 0;
  std::uint64_t faces = 0;
  std::uint64_t edges = 0;  // distinct edges per shell, summed over the shells
  // Face boundaries that cross themselves or another boundary of their face
  // (counted in the warnings): such a face bounds no region, and the solid
  // is valid only as far as the other checks go.
  std::uint64_t crossings = 0;
  bool valid = false;
  friend bool operator==(const ValidityReport&, const ValidityReport&) = default;
};

// The condition's name: "Irregular", "Regular", "Oriented" or "Closed".
[[nodiscard]] std::string_view shell_condition_name(topology::ShellCondition condition);

// The warnings of the face wire issues of one body: the crossings counted
// with the first one's text, then the slivers likewise, joined by "; "; gaps
// give none. None when nothing is to be said.
[[nodiscard]] std::optional<std::string> validity_warnings(std::span<const WireIssue> issues);

// The verdict on a body: a mesh-only body by its triangle count; a solid by
// emptiness, closed shells, positive volume, and warnings from the face wire
// check.
[[nodiscard]] ValidityReport check_validity(const api::BodyHandle& body);

// The same for a solid the caller holds.
[[nodiscard]] ValidityReport check_solid_validity(const topology::Solid& solid);

// The verdict check_solid_validity gives a newly made body's solid, its
// exact integrals kept in the body's memo, where its mass properties read
// them: a solid is measured once, whether it is checked or measured first.
// Only a solid the memo's volume does not pass (next to no volume, turned
// inside out, faces the exact path left to meshes) is measured again as
// check_solid_validity measures it, so the two verdicts and reports agree.
[[nodiscard]] ValidityReport check_new_body_validity(const api::BodyHandle& body);

// The solid with every face turned inside out when its shells enclose a
// negative volume (sampled at 0.01 of their size, at least 0.001).
[[nodiscard]] topology::Solid orient_outward(topology::Solid solid);

}  // namespace lv::adapter
