/*
 * Offers lofts, sweeps and drafted extrusions as checked bodies. Each operation prepares a skin
 * input from its profiles, builds the skin from it and hands out the body if the validity check
 * passes. Preparation and skin building both run under the crash guard, with a label naming the
 * operation. Lofts with end conditions take a separate path that also resolves a specification for
 * each end; the other operations pass none. Failures come back as a KernelError, and a later stage
 * does not run once an earlier one has failed.
 */
#include "kernel/modeling/swept_solid.hpp"

#include <cmath>
#include <functional>

#include <fmt/core.h>

#include "kernel/adapter/validity.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/sections/loft_sections.hpp"
#include "kernel/modeling/sections/taper_sections.hpp"
#include "kernel/modeling/skin.hpp"

namespace lv::modeling {

namespace {

using SkinResult = std::expected<sections::SkinInput, std::string>;

// The skin of the input under the guard, then the validity check: the
// invalid solid is refused with the message and hint of its caller.
std::expected<api::BodyHandle, api::KernelError> skin_and_check(std::string_view label,
                                                                const sections::SkinInput& input,
                                                                const LoftEndSpec* start, const LoftEndSpec* end,
                                                                std::string_view invalid_format,
                                                                std::string_view hint) {
  // The input and both specs are captured by reference and used during this call, so they need to
  // live no longer than it.
  auto solid = api::run_guarded(label, [&] { return build_skin(input, start, end); });
  if (!solid) return std::unexpected(std::move(solid.error()));
  api::BodyHandle body = solid_handle(std::move(*solid));
  const adapter::ValidityReport report = adapter::check_validity(body);
  if (report.valid) return body;
  // The format text is a parameter, so it is parsed at run time and the compiler cannot check it.
  // It must hold a single placeholder, which receives the reported problem or nothing.
  return std::unexpected(api::KernelError::invalid(
      fmt::format(fmt::runtime(invalid_format), report.problem.value_or("")), std::string(hint)));
}

// The preparation under the guard (no internal fault escapes it), its text
// after the operation's prefix.
std::expected<sections::SkinInput, api::KernelError> prepared(std::string_view label, std::string_view prefix,
                                                             const std::function<SkinResult()>& prepare) {
  // The prefix is joined to the preparation's own text, so a bad range in a drafted extrusion
  // reads "tapered extrude: invalid extrude range 5..5".
  auto input = api::run_guarded(label, [&]() -> std::expected<sections::SkinInput, api::KernelError> {
    auto r = prepare();
    if (!r) return std::unexpected(api::KernelError::invalid(fmt::format("{}{}", prefix, r.error())));
    return std::move(*r);
  });
  return input;
}

}  // namespace

std::expected<api::BodyHandle, api::KernelError> check_swept_solid(const sections::SkinInput& input) {
  return skin_and_check(kLoftSweepLabel, input, nullptr, nullptr, "the swept/lofted solid is invalid: {}",
                        kSweptSolidHint);
}

std::expected<api::BodyHandle, api::KernelError> loft(const std::vector<sections::PlanarProfile>& sections, bool ruled) {
  auto input = prepared(kLoftSweepLabel, "loft: ", [&] { return sections::build_loft(sections, ruled); });
  if (!input) return std::unexpected(std::move(input.error()));
  return check_swept_solid(*input);
}

std::optional<api::KernelError> condition_weight_error(std::string_view label, double weight) {
  // Zero, negative, infinite and NaN weights are all refused.
  if (std::isfinite(weight) && weight > 0.0) return std::nullopt;
  return api::KernelError::invalid(fmt::format("loft {} condition: weight must be a positive number (got {})", label,
                                               core::format_display(weight)));
}

// There are three outcomes: an error, an empty optional for an end without a condition, or a
// filled spec. The weight is tested before the kind, so a bad weight is refused even when no
// condition is asked for.
std::expected<std::optional<LoftEndSpec>, api::KernelError> loft_end_spec(std::uint8_t kind,
                                                                         const std::vector<api::BodyHandle>& bodies,
                                                                         const std::string& label, double weight) {
  if (auto e = condition_weight_error(label, weight)) return std::unexpected(std::move(*e));
  // The kind arrives as a raw byte. A value that matches no case leaves the switch and reaches the
  // error at the end.
  switch (static_cast<LoftConditionKind>(kind)) {
    case LoftConditionKind::None:
      return std::nullopt;
    case LoftConditionKind::Normal:
      // A normal condition needs no reference geometry, so the bodies are not looked at.
      return LoftEndSpec{std::nullopt, label, weight, false};
    case LoftConditionKind::Tangent:
    case LoftConditionKind::Curvature: {
      auto reference = build_loft_end_reference(bodies, label);
      if (!reference) return std::unexpected(std::move(reference.error()));
      // Tangent and curvature share the reference; the last field is what tells them apart.
      return LoftEndSpec{std::move(*reference), label, weight, kind == static_cast<std::uint8_t>(LoftConditionKind::Curvature)};
    }
  }
  return std::unexpected(
      api::KernelError::invalid(fmt::format("loft {} condition: unknown condition kind {}", label, kind)));
}

std::expected<api::BodyHandle, api::KernelError> loft_with_conditions(
    const std::vector<sections::PlanarProfile>& sections, bool ruled, std::uint8_t start_kind, double start_weight,
    std::uint8_t end_kind, double end_weight, const std::vector<api::BodyHandle>& bodies) {
  // With both kinds zero the call is a plain loft: weights and bodies are ignored and ruled is
  // allowed.
  const bool none = start_kind == 0 && end_kind == 0;
  if (none) return loft(sections, ruled);
  if (ruled) return std::unexpected(api::KernelError::invalid("loft: start/end conditions need a smooth loft (ruled is off)"));
  // The order of the steps decides which error a caller sees when several inputs are bad: the
  // profiles first, then the weights, then the start reference, then the end reference.
  auto input = prepared(kLoftLabel, "loft: ", [&] { return sections::build_loft(sections, false); });
  if (!input) return std::unexpected(std::move(input.error()));
  // Both weights are tested before either end looks at the bodies.
  if (auto e = condition_weight_error("start", start_weight)) return std::unexpected(std::move(*e));
  if (auto e = condition_weight_error("end", end_weight)) return std::unexpected(std::move(*e));
  auto start = api::run_guarded(kLoftLabel, [&] { return loft_end_spec(start_kind, bodies, "start", start_weight); });
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = api::run_guarded(kLoftLabel, [&] { return loft_end_spec(end_kind, bodies, "end", end_weight); });
  if (!end) return std::unexpected(std::move(end.error()));
  // The first dereference opens the expected, the second the optional inside it. An end without a
  // condition becomes a null pointer. The pointers refer to the local start and end, which outlive
  // the call.
  return check_lofted_solid(*input, *start ? &**start : nullptr, *end ? &**end : nullptr);
}

std::expected<api::BodyHandle, api::KernelError> check_lofted_solid(const sections::SkinInput& input,
                                                                  const LoftEndSpec* start, const LoftEndSpec* end) {
  // This differs from check_swept_solid in its label, message and hint, and in passing the end
  // specs on.
  return skin_and_check(kLoftLabel, input, start, end, "the lofted solid is invalid: {}", kLoftedSolidHint);
}

std::expected<api::BodyHandle, api::KernelError> sweep(const sections::PlanarProfile& profile,
                                                     const sections::SweepPath3& path, bool fixed) {
  // The lambda captures the arguments by reference, which holds because prepared runs it before
  // returning.
  auto input = prepared(kLoftSweepLabel, "sweep: ", [&] { return sections::build_sweep(profile, path, fixed); });
  if (!input) return std::unexpected(std::move(input.error()));
  return check_swept_solid(*input);
}

std::expected<api::BodyHandle, api::KernelError> extrude_with_draft(const sections::PlanarProfile& profile,
                                                                  double start, double end, double draft_degrees) {
  // The range is measured from the profile plane and the draft is in degrees; a positive draft
  // shrinks the outline away from that plane and widens holes.
  auto input = prepared(kLoftSweepLabel, "tapered extrude: ",
                        [&] { return sections::build_tapered_extrusion(profile, start, end, draft_degrees); });
  if (!input) return std::unexpected(std::move(input.error()));
  return check_swept_solid(*input);
}

}  // namespace lv::modeling
