/*
 * Delivers a request's answer, success or error, to its sink at most once, and routes log lines to
 * the app's sink or standard error.
 */
#include "bindings/desktop-plugin/command.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {

void Responder::answer(bool ok, std::string json_text) const {
  // The exchange tests and sets in one step, so of two threads answering at once only one passes.
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(ok, std::move(json_text));
}

void Responder::reject(document::CommandError error) const {
  reject(json::to_compact_text(document::command_error_value(std::move(error))));
}

void Responder::reject_text(std::string_view text) const {
  std::string out;
  json::append_json_string(out, text);
  reject(std::move(out));
}

void log_line(const App& app, std::string_view line) {
  if (app.log) {
    app.log(line);
    return;
  }
  fmt::print(stderr, "{}\n", line);
}

}  // namespace lv::desktop_plugin
