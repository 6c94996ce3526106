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
// check. The volume is the one its mass properties read from its memo,
// unless the body's memo keeps that its sign was settled by meshes when it
// was made (check_new_body_validity): the check then takes that verdict.
[[nodiscard]] ValidityReport check_validity(const api::BodyHandle& body);

// The same for a solid the caller holds.
[[nodiscard]] ValidityReport check_solid_validity(const topology::Solid& solid);

// The verdict check_solid_validity gives a newly made body's solid. A solid
// with free-form faces or faces on intersection curves has its volume's sign
// settled where it can by those faces' meshes with the other faces' exact
// integrals (clear of zero by more than the meshes' chord error); the memo
// keeps that it was, and the costly integrals are taken when its mass
// properties are first asked for. Otherwise its exact integrals are kept in
// the body's memo, where its mass properties read them: a solid is measured
// once, whether it is checked or measured first. Only a solid neither passes (next to no volume, turned
// inside out, faces the exact path left to meshes) is measured again as
// check_solid_validity measures it, so the two verdicts and reports agree.
// With `display_tolerance` (the chord tolerance its display mesh is asked
// for, its faces already meshed so: prepare_closed_shell), the meshes that
// settle its sign are those display meshes, found in the face mesh memo.
[[nodiscard]] ValidityReport check_new_body_validity(const api::BodyHandle& body,
                                                     std::optional<double> display_tolerance = std::nullopt);

// The solid with every face turned inside out when its shells enclose a
// negative volume (sampled at 0.01 of their size, at least 0.001).
[[nodiscard]] topology::Solid orient_outward(topology::Solid solid);

}  // namespace lv::adapter
