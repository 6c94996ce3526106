#pragma once
// The model-changed event: every page is told that a part changed, with
// its id, a copy of its document, its current report and its summary. The
// commands emit it after a committed change and before their reply; the
// core state's change notifier emits it for changes found by background
// regenerations. It never fails towards its caller: a failure is one log
// line and no event.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

inline constexpr std::string_view kDefaultChangeSource = "AI assistant";

// Who made a change: absent for the page's own commands; present without a
// label for an AI client, written as kDefaultChangeSource.
struct ChangeSource {
  std::optional<std::string> label;
};

// The payload text, or the failure's message.
std::expected<std::string, std::string> model_changed_payload(const document::LumovessaState& state,
                                                              std::string_view model_id,
                                                              const std::optional<ChangeSource>& source);

// Emits kModelChangedEvent; on failure logs
// "[lumovessa] model-changed for {id}: {message}".
void emit_model_changed(const App& app, std::string_view model_id, const std::optional<ChangeSource>& source = {});

inline constexpr std::string_view kDrawingChangedEvent = "lumovessa://drawing-changed";

// The drawing-changed payload: {"modelId", "revision", "summary"} and
// "source" only when a source is given; or the look-up's message.
std::expected<std::string, std::string> drawing_changed_payload(const document::LumovessaState& state,
                                                                std::string_view model_id,
                                                                const std::optional<ChangeSource>& source);

// Emits kDrawingChangedEvent; on failure logs
// "[lumovessa] drawing-changed for {id}: {message}". Never fails its caller.
void emit_drawing_changed(const App& app, std::string_view model_id, const std::optional<ChangeSource>& source = {});

// Installs, as the core state's change notifier, a callback that emits the
// event with no source while the application still exists.
void install_model_changed_notifier(const std::shared_ptr<App>& app);

}  // namespace lv::desktop_plugin
