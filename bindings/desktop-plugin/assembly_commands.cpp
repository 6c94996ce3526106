#include "bindings/desktop-plugin/assembly_commands.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "bindings/desktop-plugin/request_args.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/assembly_replies.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using document::LumovessaState;

std::expected<core::Point3, std::string> point_member(const Args& args, const json::JsonObject& drag,
                                                      std::string_view key) {
  const json::JsonValue* value = drag.find(key);
  const json::JsonArray* items = value != nullptr ? value->as_array() : nullptr;
  if (items == nullptr || items->size() != 3) {
    return std::unexpected(args.invalid("drag", fmt::format("`{}` must be an array of three numbers", key)));
  }
  std::array<double, 3> xyz{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::JsonNumber* n = (*items)[i].as_number();
    if (n == nullptr) {
      return std::unexpected(args.invalid("drag", fmt::format("`{}` must be an array of three numbers", key)));
    }
    xyz[i] = json::number_to_f64(*n);
  }
  return core::Point3{xyz[0], xyz[1], xyz[2]};
}

std::expected<assembly::MateRef, std::string> mate_ref_member(const Args& args, std::string_view key) {
  auto value = args.value(key);
  if (!value) return std::unexpected(std::move(value.error()));
  auto ref = assembly::mate_ref_from_value(*value);
  if (!ref) return std::unexpected(args.invalid(key, ref.error().message));
  return std::move(*ref);
}

}  // namespace

std::expected<NewAssemblyArgs, std::string> read_new_assembly_args(const Args& args) {
  NewAssemblyArgs out;
  if (auto e = read_into(args.optional_text("name"), out.name)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_value("document"), out.document)) return std::unexpected(std::move(*e));
  return out;
}

std::expected<SolveAssemblyArgs, std::string> read_solve_assembly_args(const Args& args) {
  SolveAssemblyArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  auto drag = args.optional_value("drag");
  if (!drag) return std::unexpected(std::move(drag.error()));
  if (!*drag) return out;
  const json::JsonObject* object = (*drag)->as_object();
  if (object == nullptr) return std::unexpected(args.invalid("drag", "expected an object {component, grab, target}"));
  const json::JsonValue* component = object->find("component");
  if (component == nullptr || !component->is_string()) {
    return std::unexpected(args.invalid("drag", "`component` must be a component id"));
  }
  auto grab = point_member(args, *object, "grab");
  if (!grab) return std::unexpected(std::move(grab.error()));
  auto target = point_member(args, *object, "target");
  if (!target) return std::unexpected(std::move(target.error()));
  out.drag = assembly::DragSpec{*component->as_string(), *grab, *target};
  return out;
}

std::expected<MateOptionsArgs, std::string> read_mate_options_args(const Args& args) {
  MateOptionsArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(mate_ref_member(args, "a"), out.a)) return std::unexpected(std::move(*e));
  if (auto e = read_into(mate_ref_member(args, "b"), out.b)) return std::unexpected(std::move(*e));
  return out;
}

void get_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto model_id = read_or_reject(request, Args(request.name, *object).text("modelId"));
  if (!model_id) return;
  auto view = document::get_assembly_core(app->state->registry, *model_id);
  if (!view) return request.reply.reject(std::move(view.error()));
  request.reply.resolve(document::get_assembly_reply(*view));
}

void new_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<NewAssemblyArgs>(request, read_new_assembly_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    auto created =
        document::read_assembly_value(*state, args.name, args.document ? &*args.document : nullptr);
    if (!created) return std::unexpected(std::move(created.error()));
    return document::new_assembly_reply(*created);
  });
}

void solve_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<SolveAssemblyArgs>(request, read_solve_assembly_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    auto solved = document::solve_assembly_core(*state, args.model_id, args.drag);
    if (!solved) return std::unexpected(std::move(solved.error()));
    return document::solve_assembly_reply(*solved);
  });
}

void mate_options_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<MateOptionsArgs>(request, read_mate_options_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    auto options = document::mate_options_core(*state, args.model_id, args.a, args.b);
    if (!options) return std::unexpected(std::move(options.error()));
    return document::mate_options_reply(*options);
  });
}

}  // namespace lv::desktop_plugin
