#pragma once
// The design-check and feature-recognition commands: each reads its
// arguments, runs its core as one job and answers with the core's report
// written as JSON. Neither edits a document or emits an event.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin {

// check_design's request object built from its arguments: "modelId", then
// "process", "params", "buildDirection", "heatmap" and "bodyId", each null
// when not given. Only "modelId" (a string) and "bodyId" (a string) are
// checked here; the rest is decode_check_args' to judge.
std::expected<json::JsonValue, std::string> read_check_design_args(const Args& args);

struct RecognizeFeaturesArgs {
  std::string model_id;
  std::optional<std::string> body_id;
};
std::expected<RecognizeFeaturesArgs, std::string> read_recognize_features_args(const Args& args);

void check_design_command(const std::shared_ptr<App>& app, CommandRequest& request);
void recognize_features_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
