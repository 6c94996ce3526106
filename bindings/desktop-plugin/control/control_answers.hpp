#pragma once
// The control methods answered from shared data (status, list_models,
// list_materials) and the checks and parameters of the view requests that
// travel to the page through the UI bridge.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/control/control_wire.hpp"
#include "core/document/registry.hpp"
#include "core/document/values/recovery.hpp"
#include "core/part/regen/model_summary.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

inline constexpr std::string_view kRecoveryNote =
    "lastAutosavedAt is Unix time in milliseconds; the Lumovessa window writes snapshots periodically while a model "
    "has unsaved changes";

inline constexpr std::string_view kEarlierRunsNote =
    "unsaved work of earlier runs that ended without saving it; the user restores or discards it in the Lumovessa "
    "window (Recover unsaved work), restored models get new ids";

// The result of `status` before `busy` is added: appVersion, kernel,
// uiReady, models (each summary, with `autosave` when dirty), unsavedModels
// and recovery. `snapshots` (this run's) is none when crash recovery is
// off; `earlier` are the snapshots earlier runs left, listed in recovery's
// `earlierRuns` (id, modelId, name, kind, revision, savedAt, sourcePath)
// with `earlierRunsNote` when there are any.
json::JsonValue status_result_value(const std::vector<part::ModelSummary>& summaries,
                                    const std::optional<std::vector<document::RecoveryEntry>>& snapshots,
                                    std::string_view app_version, std::string_view kernel, bool ui_ready,
                                    const std::vector<document::RecoveryEntry>& earlier = {});

// The summaries of the open models as an array.
json::JsonValue list_models_value(const std::vector<part::ModelSummary>& summaries);

// The material library searched by `query` within `category`.
Outcome list_materials_value(const json::JsonValue& params);

// `bad_request` "missing string parameter '{}'".
std::expected<std::string, WireError> required_string_param(const json::JsonValue& params, std::string_view key);

// The parameters a view request forwards to the page after its checks:
// `params` unchanged for fit, get_selection, set_display_mode (whose
// modelId must be open), set_selection and set_view, {modelId} for
// close_model, the built object for render_views. The first failed check
// is the reply.
std::expected<json::JsonValue, WireError> prepare_view_request(std::string_view method, const json::JsonValue& params,
                                                               const document::DocumentRegistry& registry);
// Whether the method is one of the seven view requests.
bool is_view_request(std::string_view method) noexcept;

// A size member of render_views: a whole number raised to 64 or lowered to
// 2048, anything else the default.
std::uint64_t clamped_size_param(const json::JsonValue& params, std::string_view key, std::uint64_t fallback);

}  // namespace lv::desktop_plugin::control
