/*
 * Builds the JSON answers for status, the model list and the material search, and turns the raw
 * parameters of a view request into those to be forwarded. Nothing is kept between calls: the
 * answers are made from the arguments, and the document registry is only read, to see whether a
 * named model is open. prepare_view_request picks the checks by method name and leaves
 * render_views to render_views_params, which assembles a new object. Refusals come back as a
 * WireError, either made here as bad_request or converted by control_error_from from the error of
 * a called check.
 */
#include "bindings/desktop-plugin/control/control_answers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <utility>

#include "bindings/desktop-plugin/control/ui_param_checks.hpp"
#include "bindings/desktop-plugin/control/structured_args.hpp"
#include "bindings/desktop-plugin/control/view_checks.hpp"
#include "core/document/summaries.hpp"
#include "core/part/values/material.hpp"

namespace lv::desktop_plugin::control {

namespace {

// A missing value becomes a JSON null, so the member is still present in the answer.
json::JsonValue null_or(const std::optional<std::uint64_t>& value) {
  return value ? json::JsonValue(*value) : json::JsonValue();
}

}  // namespace

// Makes one pass over the summaries that fills three lists at once: every model, the dirty ones,
// and the dirty ones without a snapshot of their present revision. The recovery part is put
// together afterwards from the last list.
json::JsonValue status_result_value(const std::vector<part::ModelSummary>& summaries,
                                    const std::optional<std::vector<document::RecoveryEntry>>& snapshots,
                                    std::string_view app_version, std::string_view kernel, bool ui_ready,
                                    const std::vector<document::RecoveryEntry>& earlier) {
  json::JsonArray models;
  json::JsonArray unsaved;
  json::JsonArray without_snapshot;
  for (const part::ModelSummary& summary : summaries) {
    json::JsonValue model = part::model_summary_object(summary);
    // An unset dirty flag counts as clean: such a model gets no `autosave` and is not listed as
    // unsaved.
    if (summary.dirty.value_or(false)) {
      unsaved.emplace_back(summary.model_id);
      const document::RecoveryEntry* snapshot = nullptr;
      // Without a snapshot list the pointer stays null, so each dirty model reports null times and
      // counts as having no current snapshot.
      if (snapshots) {
        for (const auto& entry : *snapshots) {
          if (entry.model_id == summary.model_id) {
            snapshot = &entry;
            break;
          }
        }
      }
      // Only an equal revision counts. A dirty model at revision 7 with a snapshot of revision 5
      // reports autosavedRevision 5 and upToDate false, and its id goes into
      // unsavedWithoutCurrentSnapshot.
      const bool up_to_date = snapshot != nullptr && summary.revision == snapshot->revision;
      json::JsonObject autosave;
      autosave.insert("lastAutosavedAt", null_or(snapshot ? std::optional(snapshot->saved_at) : std::nullopt));
      autosave.insert("autosavedRevision", null_or(snapshot ? std::optional(snapshot->revision) : std::nullopt));
      autosave.insert("upToDate", up_to_date);
      if (!up_to_date) without_snapshot.emplace_back(summary.model_id);
      if (json::JsonObject* object = model.as_object()) object->insert("autosave", std::move(autosave));
    }
    models.push_back(std::move(model));
  }
  json::JsonObject recovery;
  // The count below is 0 both when recovery is off and when nothing has been saved yet; this flag
  // tells the two apart.
  recovery.insert("available", snapshots.has_value());
  recovery.insert("snapshots", snapshots ? snapshots->size() : std::size_t{0});
  recovery.insert("unsavedWithoutCurrentSnapshot", std::move(without_snapshot));
  recovery.insert("note", kRecoveryNote);
  // With no earlier entries both members are left out altogether, rather than sent as an empty
  // array.
  if (!earlier.empty()) {
    json::JsonArray runs;
    for (const document::RecoveryEntry& entry : earlier) {
      json::JsonObject e;
      e.insert("id", entry.id);
      e.insert("modelId", entry.model_id);
      e.insert("name", entry.name);
      e.insert("kind", entry.kind);
      e.insert("revision", entry.revision);
      e.insert("savedAt", entry.saved_at);
      if (entry.source_path) e.insert("sourcePath", *entry.source_path);
      runs.push_back(std::move(e));
    }
    recovery.insert("earlierRuns", std::move(runs));
    recovery.insert("earlierRunsNote", kEarlierRunsNote);
  }
  json::JsonObject out;
  out.insert("appVersion", app_version);
  out.insert("kernel", kernel);
  out.insert("uiReady", ui_ready);
  out.insert("models", std::move(models));
  out.insert("unsavedModels", std::move(unsaved));
  out.insert("recovery", std::move(recovery));
  return out;
}

json::JsonValue list_models_value(const std::vector<part::ModelSummary>& summaries) {
  json::JsonArray out;
  for (const part::ModelSummary& summary : summaries) out.push_back(part::model_summary_object(summary));
  return out;
}

// A category or query that is not a string is ignored as if absent. A string category must pass
// check_listing_category before the search runs, and its refusal text becomes the bad_request
// message.
Outcome list_materials_value(const json::JsonValue& params) {
  std::optional<std::string> category;
  if (const json::JsonValue* value = params.find("category"); value != nullptr && value->is_string()) {
    if (auto refused = part::check_listing_category(*value->as_string())) {
      return std::unexpected(wire_error("bad_request", std::move(*refused)));
    }
    category = *value->as_string();
  }
  std::optional<std::string> query;
  if (const json::JsonValue* value = params.find("query"); value != nullptr && value->is_string()) {
    query = *value->as_string();
  }
  return part::material_listing_to_value(part::material_listing(query, category));
}

// Absent, null and wrongly typed members all get the same message. An empty string is accepted.
std::expected<std::string, WireError> required_string_param(const json::JsonValue& params, std::string_view key) {
  const json::JsonValue* value = params.find(key);
  if (value == nullptr || !value->is_string()) {
    return std::unexpected(wire_error("bad_request", fmt::format("missing string parameter '{}'", key)));
  }
  return *value->as_string();
}

namespace {

// fit and get_selection have no branch in prepare_view_request, so they pass through unchecked. A
// name added here behaves the same way until it gets a branch there.
constexpr std::array<std::string_view, 7> kViewRequests{"fit",     "get_selection", "set_display_mode", "set_selection",
                                                        "set_view", "close_model",   "render_views"};
constexpr std::uint64_t kMinRenderSize = 64;
constexpr std::uint64_t kMaxRenderSize = 2048;

// The model a string `modelId` names must be open.
std::expected<void, WireError> named_model_is_open(const json::JsonValue& params,
                                                   const document::DocumentRegistry& registry) {
  // The model is optional at this point: an absent or non-string modelId passes, and only a string
  // is looked up.
  const json::JsonValue* id = params.find("modelId");
  if (id == nullptr || !id->is_string()) return {};
  if (auto found = document::model_by_id(registry, *id->as_string()); !found) {
    return std::unexpected(control_error_from(found.error()));
  }
  return {};
}

// A member present and not null: the value; otherwise none.
const json::JsonValue* given(const json::JsonValue& params, std::string_view key) {
  const json::JsonValue* value = params.find(key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

// Copies an optional word into `out` if it matches an allowed one exactly, case included. When
// absent or null nothing is inserted, so the receiver can tell that no choice was made; a value
// that is not a string is refused like an unknown word.
template <std::size_t N>
std::expected<void, WireError> copy_word(const json::JsonValue& params, json::JsonObject& out, std::string_view key,
                                         const std::array<std::string_view, N>& allowed) {
  const json::JsonValue* value = given(params, key);
  if (value == nullptr) return {};
  if (const std::string* text = value->as_string()) {
    for (std::string_view word : allowed) {
      if (*text == word) {
        out.insert(std::string(key), *value);
        return {};
      }
    }
  }
  return std::unexpected(wire_error("bad_request", fmt::format("{} must be one of {}", key, fmt::join(allowed, ", "))));
}

// Starts from an empty object, so members not named here are dropped rather than forwarded. The
// checks run in a fixed order and the first failure ends the reading, which decides the message
// when several members are wrong.
std::expected<json::JsonValue, WireError> render_views_params(const json::JsonValue& params,
                                                              const document::DocumentRegistry& registry) {
  json::JsonObject out;
  // The four default views apply only when the member is absent. An explicit null replaces them
  // and is then refused, because it is not an array.
  json::JsonValue views = json::JsonArray{"iso", "front", "top", "right"};
  if (const json::JsonValue* given_views = params.find("views")) views = *given_views;
  const json::JsonArray* list = views.as_array();
  if (list == nullptr || list->empty() || list->size() > 8) {
    return std::unexpected(wire_error("bad_request", "views must list 1 to 8 view names"));
  }
  for (const json::JsonValue& view : *list) {
    if (auto checked = validate_view_spec(view); !checked) return std::unexpected(control_error_from(checked.error()));
  }
  // `list` points into `views`, so the move has to come after the loop that checks the entries.
  out.insert("views", std::move(views));
  out.insert("width", clamped_size_param(params, "width", 800));
  out.insert("height", clamped_size_param(params, "height", 600));
  const json::JsonValue* background = params.find("background");
  // A background that is not a string falls back to gradient, whereas an unknown string such as
  // "blue" is refused further down.
  const std::string background_text =
      background != nullptr && background->is_string() ? *background->as_string() : std::string("gradient");
  if (auto ok = copy_word(params, out, "quality", std::array<std::string_view, 2>{"standard", "render"}); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = copy_word(params, out, "projection", std::array<std::string_view, 2>{"ortho", "persp"}); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = copy_word(params, out, "environment", std::array<std::string_view, 3>{"studio", "outdoor", "warehouse"});
      !ok) {
    return std::unexpected(ok.error());
  }
  if (background_text != "gradient" && background_text != "white" && background_text != "transparent" &&
      background_text != "environment") {
    return std::unexpected(
        wire_error("bad_request", "background must be gradient, white, transparent or environment"));
  }
  out.insert("background", background_text);
  for (std::string_view key : {"includeReferences", "includeSelection"}) {
    if (const json::JsonValue* flag = given(params, key)) {
      if (!flag->is_bool()) return std::unexpected(wire_error("bad_request", fmt::format("{} must be a boolean", key)));
      out.insert(std::string(key), *flag);
    }
  }
  if (const json::JsonValue* section = given(params, "section")) {
    if (auto ok = validate_section(*section); !ok) return std::unexpected(control_error_from(ok.error()));
    out.insert("section", *section);
  }
  if (auto ok = check_render_scope(params); !ok) return std::unexpected(control_error_from(ok.error()));
  // These are copied as given, after check_render_scope has looked at them in `params`; null
  // members are left out.
  for (std::string_view key : {"modelId", "scene", "isolate", "hide"}) {
    if (const json::JsonValue* value = given(params, key)) out.insert(std::string(key), *value);
  }
  // The model is looked up last, so a malformed request is reported as such even if its model is
  // not open either.
  if (auto open = named_model_is_open(params, registry); !open) return std::unexpected(open.error());
  return json::JsonValue(std::move(out));
}

}  // namespace

bool is_view_request(std::string_view method) noexcept {
  for (std::string_view name : kViewRequests) {
    if (name == method) return true;
  }
  return false;
}

// Only a number held as an unsigned 64-bit integer is clamped: 10 gives 64, 5000 gives 2048, and
// 800.5 or a string gives the fallback. The fallback itself is returned without clamping.
std::uint64_t clamped_size_param(const json::JsonValue& params, std::string_view key, std::uint64_t fallback) {
  const json::JsonValue* value = params.find(key);
  if (value == nullptr) return fallback;
  const json::JsonNumber* number = value->as_number();
  if (number == nullptr) return fallback;
  const auto* whole = std::get_if<std::uint64_t>(number);
  if (whole == nullptr) return fallback;
  return std::clamp(*whole, kMinRenderSize, kMaxRenderSize);
}

// An unknown method is not refused: it falls to the end and gets its parameters back unchanged.
// Use is_view_request to test the name.
std::expected<json::JsonValue, WireError> prepare_view_request(std::string_view method, const json::JsonValue& params,
                                                               const document::DocumentRegistry& registry) {
  if (method == "set_selection") {
    if (auto ok = check_selection_items(params); !ok) return std::unexpected(control_error_from(ok.error()));
  } else if (method == "set_view") {
    if (auto ok = validate_set_view_params(params); !ok) return std::unexpected(control_error_from(ok.error()));
    // Runs after the view's own checks, so an invalid view is reported before a model that is not
    // open.
    if (auto open = named_model_is_open(params, registry); !open) return std::unexpected(open.error());
  } else if (method == "close_model") {
    auto id = required_string_param(params, "modelId");
    if (!id) return std::unexpected(id.error());
    if (auto found = document::model_by_id(registry, *id); !found) {
      return std::unexpected(control_error_from(found.error()));
    }
    // Rebuilt from the checked id alone, so other members of the request do not travel on. Unlike
    // for the other view requests, the id is mandatory here.
    json::JsonObject out;
    out.insert("modelId", std::move(*id));
    return json::JsonValue(std::move(out));
  } else if (method == "render_views") {
    return render_views_params(params, registry);
  } else if (method == "set_display_mode") {
    if (auto open = named_model_is_open(params, registry); !open) return std::unexpected(open.error());
  }
  return params;
}

}  // namespace lv::desktop_plugin::control
