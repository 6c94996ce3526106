/*
 * Builds the JSON texts of the model-changed and drawing-changed events and hands them to the
 * app's event callback. The payload functions look the model up by id and return either the text
 * or a message; the emit functions log that message instead of passing it on. For assemblies and
 * parts the state is read under the document's shared lock. Changes reported by the core state's
 * notifier take the same emit path as those of the commands.
 */
#include "bindings/desktop-plugin/model_changed.hpp"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "core/assembly/regen/assembly_report.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/part_edit.hpp"
#include "core/document/summaries.hpp"
#include "core/part/regen/model_summary.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {

std::expected<std::string, std::string> model_changed_payload(const document::LumovessaState& state,
                                                              std::string_view model_id,
                                                              const std::optional<ChangeSource>& source) {
  json::JsonObject payload;
  // Assemblies are tried first and a failed look-up is not reported; the part look-up below then
  // decides, so an unknown id yields that look-up's message.
  if (auto open = document::assembly_document_by_id(state.registry, model_id)) {
    // Keeps document, report and summary from one and the same state, as a writer holding the
    // mutex exclusively has to wait.
    const std::shared_lock lock((*open)->state_mutex);
    const document::AssemblyState& s = (*open)->state;
    assembly::AssemblyReport report;
    if (s.regen) report = assembly::assembly_state_value((*open)->model_id, s.revision, *s.regen);
    // Set outside the condition, so an assembly with no regeneration result still reports its
    // current revision in an otherwise default report.
    report.revision = s.revision;
    payload = part::assembly_changed_payload((*open)->model_id, assembly::assembly_document_json(s.document),
                                             assembly::assembly_report_json(report),
                                             document::assembly_summary((*open)->model_id, s));
    if (source) payload.insert("source", source->label ? *source->label : std::string(kDefaultChangeSource));
    return json::to_compact_text(json::JsonValue(std::move(payload)));
  }
  auto part = document::part_document_by_id(state.registry, model_id);
  if (!part) return std::unexpected(part.error().message);
  {
    // The block releases the lock before the text is written, so an edit waits only while the
    // payload is gathered.
    const std::shared_lock lock((*part)->state_mutex);
    const document::PartState& s = (*part)->state;
    payload = part::part_changed_payload((*part)->model_id, s.document,
                                         document::refresh_part_state((*part)->model_id, s.revision, s.outcome),
                                         document::part_summary((*part)->model_id, s));
  }
  if (source) payload.insert("source", source->label ? *source->label : std::string(kDefaultChangeSource));
  return json::to_compact_text(json::JsonValue(std::move(payload)));
}

void emit_model_changed(const App& app, std::string_view model_id, const std::optional<ChangeSource>& source) {
  auto payload = model_changed_payload(*app.state, model_id, source);
  if (!payload) {
    log_line(app, fmt::format("[lumovessa] model-changed for {}: {}", model_id, payload.error()));
    return;
  }
  // The callback may be unset, in which case the finished payload is dropped. It is tested only
  // here, so a failed look-up is logged either way.
  if (app.events) app.events(kModelChangedEvent, std::move(*payload));
}

std::expected<std::string, std::string> drawing_changed_payload(const document::LumovessaState& state,
                                                                std::string_view model_id,
                                                                const std::optional<ChangeSource>& source) {
  // There is no fallback to another kind of model here, unlike in model_changed_payload.
  auto open = document::drawing_document_by_id(state.registry, model_id);
  if (!open) return std::unexpected(open.error().message);
  const std::uint64_t revision = (*open)->history.revision();
  const json::JsonValue summary = part::model_summary_object(document::document_summary(**open));
  // The members in the event's order.
  std::string text;
  // The writer appends to `text` as it goes, so the order of calls is the order of members and the
  // text is complete only after end_object.
  json::JsonWriter w(text);
  w.begin_object().member("modelId", (*open)->model_id).key("revision").unsigned_integer(revision);
  w.member("summary", summary);
  if (source) w.member("source", source->label ? *source->label : std::string(kDefaultChangeSource));
  w.end_object();
  return text;
}

void emit_drawing_changed(const App& app, std::string_view model_id, const std::optional<ChangeSource>& source) {
  auto payload = drawing_changed_payload(*app.state, model_id, source);
  if (!payload) {
    log_line(app, fmt::format("[lumovessa] drawing-changed for {}: {}", model_id, payload.error()));
    return;
  }
  if (app.events) app.events(kDrawingChangedEvent, std::move(*payload));
}

void install_model_changed_notifier(const std::shared_ptr<App>& app) {
  // The app holds the state and the state holds this callback, so a strong pointer would form a
  // cycle that keeps both alive. Jobs also share the state, so it can outlive the app; lock() then
  // gives null and nothing is emitted.
  app->state->install_notifier([weak = std::weak_ptr<App>(app)](const std::string& model_id) {
    if (auto held = weak.lock()) emit_model_changed(*held, model_id);
  });
}

}  // namespace lv::desktop_plugin
