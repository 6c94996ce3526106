/*
 * Looks the method name up in a constant table and hands the command to that row's handler, which
 * passes the members it needs to the core. The template `answer` then turns the core's reply into
 * an ExecOutput or passes its error on, using a result builder and, where a model is reported as
 * changed, a function that names it. The assembly methods share one handler that branches on the
 * method name a second time, and undo and redo join it when the model is an assembly. No state is
 * kept here between calls: documents live in the LumovessaState passed in, and the command belongs
 * to the call, so handlers may move values out of it.
 */
#include "bindings/desktop-plugin/control/executor.hpp"

#include <fmt/format.h>

#include <exception>
#include <iterator>
#include <type_traits>
#include <utility>

#include "bindings/desktop-plugin/control/control_results.hpp"
#include "core/document/assembly_analysis.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/assembly_replies.hpp"
#include "core/document/assembly_transaction.hpp"
#include "core/document/document_save.hpp"
#include "core/document/dxf_import.hpp"
#include "core/document/mass_properties.hpp"
#include "core/document/model_export.hpp"
#include "core/document/model_open.hpp"
#include "core/document/part_edit.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/part_transaction.hpp"
#include "core/document/sketch_session.hpp"
#include "core/document/summaries.hpp"
#include "core/dxf/inspect.hpp"
#include "core/part/recognize/recognize_features.hpp"

namespace lv::desktop_plugin::control {
namespace {

using document::LumovessaState;
using Outcome = std::expected<ExecOutput, ControlError>;

// The result value of a builder; null when it fails, and the call still
// succeeds.
template <class Build>
json::JsonValue build_value(Build&& build) noexcept {
  // The core has already done its work when a builder runs, so a failure here must not turn a
  // completed change into an error. The function is noexcept: a builder may throw only types
  // derived from std::exception, since anything else would end the process.
  try {
    return build();
  } catch (const std::exception&) {
    return json::JsonValue();
  }
}

// The core's answer: its error unchanged, or the built value and the model
// the call changed.
template <class T>
using ChangedModel = std::optional<std::string> (*)(const T&, const ControlCommand&);

// `type_identity_t` keeps `changed` out of template deduction, so T comes from `core` alone. That
// is what lets callers pass nullptr or a lambda for it.
template <class T, class Build>
Outcome answer(std::expected<T, ControlError> core, Build&& build, std::type_identity_t<ChangedModel<T>> changed,
               const ControlCommand& command) {
  // On an error neither the builder nor `changed` runs, so both may rely on a valid reply.
  if (!core) return std::unexpected(std::move(core.error()));
  ExecOutput out;
  // The builder gets the reply as an lvalue and should leave it intact, because `changed` reads
  // the same object afterwards.
  out.value = build_value([&] { return build(*core); });
  // This call stands outside the guard of `build_value`, so an exception from it reaches the
  // caller. With a null pointer `changed_model` stays empty, which marks a call that reports no
  // change.
  if (changed != nullptr) out.changed_model = changed(*core, command);
  return out;
}

// Absent members as the core receives them.
std::string_view text_or_empty(const std::optional<std::string>& text) {
  // The view points into the command's own string, so it holds only while the command lives and
  // that member is neither moved from nor reassigned.
  return text ? std::string_view(*text) : std::string_view();
}
// Copies the value, so the command keeps its member.
json::JsonValue value_or_null(const std::optional<json::JsonValue>& value) {
  return value ? *value : json::JsonValue();
}

// For calls whose changed model is the one the request named. A request for "m1" yields "m1"; an
// absent id yields a present but empty text, not an empty optional.
template <class T>
std::optional<std::string> request_model(const T&, const ControlCommand& command) {
  return command.model_id.value_or(std::string());
}

// Declared ahead because undo and redo branch into it before its definition.
Outcome run_assembly_method(LumovessaState& state, ControlCommand& command);

// Chooses the part or the assembly core by the kind of the open document. When the registry lookup
// gives no value, the command takes the part path, and that core call decides the answer.
Outcome undo_or_redo(LumovessaState& state, ControlCommand& command, bool undo) {
  const bool is_assembly = state.registry
                               .with_entry(text_or_empty(command.model_id),
                                           [](const document::OpenDocument& entry) {
                                             return document::kind_of(entry) == part::ModelKind::Assembly;
                                           })
                               .value_or(false);
  // The `undo` flag is not passed on: the assembly handler derives the direction from
  // `command.method` again, so that member must still read "undo" or "redo" here.
  if (is_assembly) return run_assembly_method(state, command);
  return answer(document::undo_redo_part(state.registry, text_or_empty(command.model_id), undo),
                part_state_result, request_model<document::PartStateReply>, command);
}

Outcome run_undo(LumovessaState& state, ControlCommand& command) { return undo_or_redo(state, command, true); }
Outcome run_redo(LumovessaState& state, ControlCommand& command) { return undo_or_redo(state, command, false); }

// The model does not exist when the request is made, so its id is taken from the reply. The unary
// plus turns the captureless lambda into the plain function pointer that ChangedModel stands for.
Outcome run_new_part(LumovessaState& state, ControlCommand& command) {
  return answer(
      document::new_part_document(state, command.name, command.document),
      [](const document::NewPart& created) { return new_part_result(created.model_id, created.state); },
      +[](const document::NewPart& created, const ControlCommand&) -> std::optional<std::string> {
        return created.model_id;
      },
      command);
}

Outcome run_save_part(LumovessaState& state, ControlCommand& command) {
  // Unlike the other handlers, this one keeps an absent path apart from an empty one: the core
  // receives no value instead of "".
  const std::optional<std::string_view> path =
      command.path ? std::optional<std::string_view>(*command.path) : std::nullopt;
  return answer(document::save_document(state, text_or_empty(command.model_id), path), saved_file_result,
                request_model<document::SavedFile>, command);
}

// The path travels as its own argument and is removed from the options. The changed model is read
// from the outcome, not from the command.
Outcome run_import_dxf(LumovessaState& state, ControlCommand& command) {
  return answer(
      document::import_dxf_into_part(state, text_or_empty(command.path), dxf_import_options(command.params)),
      dxf_import_result,
      +[](const document::DxfImportOutcome& imported, const ControlCommand&) -> std::optional<std::string> {
        return imported.model_id;
      },
      command);
}

Outcome run_edit_sketch(LumovessaState& state, ControlCommand& command) {
  return answer(document::edit_sketch_core(state, text_or_empty(command.model_id), value_or_null(command.sketch),
                                           value_or_null(command.edits)),
                sketch_edit_result, nullptr, command);
}

// The state parameter is unused but needed to fit the Handler signature. A member of the wrong
// type counts as absent: with {"units": 5} the core receives no units and no error is raised here.
// The `units` view points into `command.params`, which outlives the call.
Outcome run_inspect_dxf(LumovessaState&, ControlCommand& command) {
  std::optional<std::string_view> units;
  if (const json::JsonValue* value = command.params.find("units")) {
    if (const std::string* text = value->as_string()) units = *text;
  }
  std::optional<double> scale;
  if (const json::JsonValue* value = command.params.find("scale")) scale = value->as_f64();
  return answer(dxf::inspect_dxf_core(std::filesystem::path(text_or_empty(command.path)), units, scale),
                dxf_inspection_result, nullptr, command);
}

// A pure read, so no changed model is named.
Outcome run_get_document(LumovessaState& state, ControlCommand& command) {
  return answer(document::part_state_by_id(state.registry, text_or_empty(command.model_id)), part_state_result,
                nullptr, command);
}

Outcome run_rebuild_part(LumovessaState& state, ControlCommand& command) {
  return answer(document::run_part_command(state, text_or_empty(command.model_id), command.force),
                part_state_result, request_model<document::PartStateReply>, command);
}

Outcome run_export_model(LumovessaState& state, ControlCommand& command) {
  // The format first: an unknown one ends the call before anything is written.
  auto format = document::export_format_by_name(text_or_empty(command.format));
  // Returned directly, since there is no export reply yet for `answer` to convert.
  if (!format) return std::unexpected(std::move(format.error()));
  return answer(document::export_model_file(state, text_or_empty(command.model_id), text_or_empty(command.path),
                                            *format),
                export_result, nullptr, command);
}

Outcome run_solve_sketch(LumovessaState& state, ControlCommand& command) {
  return answer(document::solve_sketch_core(state, text_or_empty(command.model_id), value_or_null(command.sketch),
                                            command.dragged),
                sketch_solve_result, nullptr, command);
}

Outcome run_mass_properties(LumovessaState& state, ControlCommand& command) {
  return answer(document::body_mass_properties(state, text_or_empty(command.model_id), command.body_id),
                mass_properties_result, nullptr, command);
}

// The id reported as changed is that of the part in the reply, not the id the request named.
Outcome run_convert_to_part(LumovessaState& state, ControlCommand& command) {
  return answer(
      document::convert_step_to_part(state, text_or_empty(command.model_id)),
      [](const document::ConvertedPart& converted) { return new_part_result(converted.model_id, converted.state); },
      +[](const document::ConvertedPart& converted, const ControlCommand&) -> std::optional<std::string> {
        return converted.model_id;
      },
      command);
}

Outcome run_apply_operations(LumovessaState& state, ControlCommand& command) {
  // Moving the list leaves `command.model_id` untouched, which the function naming the changed
  // model still reads. Absent operations become an empty list.
  std::vector<json::JsonValue> ops = command.ops ? std::move(*command.ops) : std::vector<json::JsonValue>();
  return answer(
      document::apply_part_transaction(state, text_or_empty(command.model_id), std::move(ops), command.dry_run,
                                       command.strict),
      transaction_result,
      +[](const document::PartTransactionResult& result, const ControlCommand& c) -> std::optional<std::string> {
        // A transaction that did not commit is still a successful call with a result, but it must
        // name no model, or a change that never took place would be announced.
        if (!result.committed) return std::nullopt;
        return c.model_id.value_or(std::string());
      },
      command);
}

Outcome run_export_sketch_dxf(LumovessaState& state, ControlCommand& command) {
  return answer(document::export_sketch_dxf_file(state, text_or_empty(command.model_id),
                                                 text_or_empty(command.sketch_id), text_or_empty(command.path)),
                export_result, nullptr, command);
}

Outcome run_recognize_features(LumovessaState& state, ControlCommand& command) {
  return answer(part::recognize::recognize_features_in_analysis(state, text_or_empty(command.model_id),
                                                                command.body_id),
                recognition_result, nullptr, command);
}

// The assembly methods and the assembly branch of undo and redo. Results are
// the page's reply texts read back, so both roads carry one shape.
Outcome run_assembly_method(LumovessaState& state, ControlCommand& command) {
  // Both views point into the command. Moving `command.ops` out further down does not disturb
  // them.
  const std::string_view method = command.method;
  const std::string_view model_id = text_or_empty(command.model_id);
  // Shared by undo, redo and get_assembly, so the three return the same shape.
  const auto view_result = [](const document::AssemblyView& view) {
    return value_of_text(document::get_assembly_reply(view));
  };
  if (method == "undo" || method == "redo") {
    return answer(document::undo_redo_assembly(state, model_id, method == "undo"), view_result,
                  request_model<document::AssemblyView>, command);
  }
  if (method == "new_assembly") {
    // A null pointer tells the core that no document was given. Otherwise it points into the
    // command, which outlives the call.
    const json::JsonValue* doc = command.document ? &*command.document : nullptr;
    return answer(
        document::read_assembly_value(state, command.name, doc),
        [](const document::NewAssembly& created) { return value_of_text(document::new_assembly_reply(created)); },
        +[](const document::NewAssembly& created, const ControlCommand&) -> std::optional<std::string> {
          return created.model_id;
        },
        command);
  }
  if (method == "get_assembly") {
    return answer(document::get_assembly_core(state.registry, model_id), view_result, nullptr, command);
  }
  if (method == "assembly_bom") {
    return answer(
        document::assembly_bom_in_assembly(state.registry, model_id, command.density, command.structure),
        [](const assembly::BillOfMaterials& bom) {
          // The writer fills `text`, so the string is declared before it and read back only after
          // the whole bill is written.
          std::string text;
          json::JsonWriter w(text);
          document::write_bill_of_materials(w, bom);
          return value_of_text(text);
        },
        nullptr, command);
  }
  if (method == "mate_options") {
    // Tested before the two are dereferenced. The message names the first one missing: with only
    // `a` given it says 'b', with neither given it says 'a'.
    if (!command.a || !command.b) {
      return std::unexpected(
          bad_request_error(fmt::format("missing object parameter '{}' (a mate reference)", command.a ? "b" : "a")));
    }
    return answer(document::mate_options_core(state, model_id, *command.a, *command.b),
                  [](const document::MateOptions& options) {
                    return value_of_text(document::mate_options_reply(options));
                  },
                  nullptr, command);
  }
  if (method == "solve_assembly") {
    std::optional<assembly::DragSpec> drag;
    // The members are matched by position, so their order must follow the declaration of DragSpec.
    if (command.drag) drag = assembly::DragSpec{command.drag->component, command.drag->grab, command.drag->target};
    return answer(document::solve_assembly_core(state, model_id, drag),
                  [](const document::SolveAssemblyResult& result) {
                    return value_of_text(document::solve_assembly_reply(result));
                  },
                  nullptr, command);
  }
  if (method == "check_interference") {
    return answer(document::check_interference_core(state, model_id, command.components),
                  [](const assembly::InterferenceResult& result) {
                    std::string text;
                    json::JsonWriter w(text);
                    document::write_interference_result(w, result);
                    return value_of_text(text);
                  },
                  nullptr, command);
  }
  // Follows the same commit rule as the part transaction: only a committed result names the
  // request's model.
  if (method == "apply_assembly_operations") {
    std::vector<json::JsonValue> ops = command.ops ? std::move(*command.ops) : std::vector<json::JsonValue>();
    return answer(
        document::apply_assembly_transaction(state, model_id, std::move(ops), command.dry_run, command.strict),
        [](const document::AssemblyTransactionResult& result) {
          return value_of_text(document::assembly_transaction_reply(result));
        },
        +[](const document::AssemblyTransactionResult& result, const ControlCommand& c) -> std::optional<std::string> {
          if (!result.committed) return std::nullopt;
          return c.model_id.value_or(std::string());
        },
        command);
  }
  // The table rows that point to this handler each have a branch above, so a new assembly row ends
  // here until its branch is added.
  return std::unexpected(not_available_yet_error(command.method));
}

using Handler = Outcome (*)(LumovessaState&, ControlCommand&);
// The handler takes the command by non-const reference, which is what allows it to move large
// members to the core.
struct ExecutorMethodRow {
  std::string_view name;
  Handler run;
};

// Names are unique and compared exactly. Order does not affect the result, as at most one row can
// match.
constexpr ExecutorMethodRow kMethodTable[] = {
    {"undo", run_undo},
    {"redo", run_redo},
    {"new_part", run_new_part},
    {"save_part", run_save_part},
    {"import_dxf", run_import_dxf},
    {"edit_sketch", run_edit_sketch},
    {"inspect_dxf", run_inspect_dxf},
    {"get_document", run_get_document},
    {"rebuild_part", run_rebuild_part},
    {"new_assembly", run_assembly_method},
    {"get_assembly", run_assembly_method},
    {"assembly_bom", run_assembly_method},
    {"mate_options", run_assembly_method},
    {"export_model", run_export_model},
    {"solve_sketch", run_solve_sketch},
    {"solve_assembly", run_assembly_method},
    {"mass_properties", run_mass_properties},
    {"convert_to_part", run_convert_to_part},
    {"apply_operations", run_apply_operations},
    {"export_sketch_dxf", run_export_sketch_dxf},
    {"check_interference", run_assembly_method},
    {"recognize_features", run_recognize_features},
    {"apply_assembly_operations", run_assembly_method},
};
// Compares only the counts. A misspelled name still compiles, and the correct method would then be
// refused at run time as not a part method.
static_assert(std::size(kMethodTable) == kModelMethods.size());

}  // namespace

ControlError not_a_part_method_error(std::string_view method) {
  return document::command_error(document::ErrorKind::Internal, fmt::format("not a part method: {}", method));
}

ControlError not_available_yet_error(std::string_view method) {
  return document::command_error(
      document::ErrorKind::Unsupported,
      fmt::format("{} is not available yet: assemblies are not regenerated in this build", method));
}

json::JsonValue dxf_import_options(const json::JsonValue& params) {
  // Works on a copy because `params` stays with the command. For example {"path": "/a.dxf",
  // "scale": 2} becomes {"scale": 2}.
  json::JsonValue options = params;
  if (json::JsonObject* object = options.as_object()) object->erase("path");
  return options;
}

// Taking the command by value gives it a lifetime that covers the whole call, so the views and
// pointers handlers make into it stay valid until the result is built.
std::expected<ExecOutput, ControlError> execute_control_command(document::LumovessaState& state,
                                                                ControlCommand command) {
  // Exact match, byte for byte (string_view compares the lengths first).
  for (const ExecutorMethodRow& row : kMethodTable) {
    if (row.name == command.method) return row.run(state, command);
  }
  return std::unexpected(not_a_part_method_error(command.method));
}

}  // namespace lv::desktop_plugin::control
