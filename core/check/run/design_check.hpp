#pragma once
// The design check of an open model: the one operation behind the front-end
// command and the control method `check_design`. It resolves the request,
// snapshots the bodies of the part or imported model under the registry's
// lock, asks the kernel what it knows of each exact body (face
// measurements, edges, validity, pieces) without any document lock, and
// runs the rules over the bodies. A crash anywhere in the rules is
// contained and becomes a "panic" error.

#include <exception>
#include <expected>
#include <string_view>

#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"
#include "core/check/check_rules.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"

namespace lv::check {

// The error of a crash caught in the rules: panic, "design check crashed:
// {}" with the crash's text ("unknown panic" when it carries none).
[[nodiscard]] document::CommandError design_check_crash(const std::exception_ptr& crash);

// The report of the model, or: the request's own message (bad_request,
// before the model is looked up); "no open model with id '{}'"
// (not_found); a drawing (bad_request) or an assembly (unsupported, with a
// hint); a display mesh that does not decode (internal, "mesh: {}"); a
// named body the model lacks (not_found); a kernel without modeller
// (unsupported); nothing to check (bad_request, with a hint); "design check
// crashed: {}" (panic).
[[nodiscard]] std::expected<DesignCheckReport, document::CommandError> run_design_check(
    document::LumovessaState& state, std::string_view model_id, const CheckRequest& request,
    const RuleEngineOptions& options = {});

}  // namespace lv::check
