/*
 * Each command here runs in two steps: a reader turns the arguments into a plain struct, then the
 * work runs on that struct and its outcome settles the reply. All but get_assembly_command hand
 * the work to a job, whose closure owns the arguments and a shared pointer to the state, because
 * the command returns before the job need be done. Creating an assembly and committing a
 * transaction also announce the changed model, before the reply is resolved. Argument errors end a
 * command before any work starts.
 */
#include "bindings/desktop-plugin/assembly_commands.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "bindings/desktop-plugin/assembly_drag.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/page_operation.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "core/document/assembly_analysis.hpp"
#include "core/document/assembly_transaction.hpp"
#include "kernel/json/writer.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/assembly_replies.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using document::LumovessaState;

// Goes through value(), so an absent key gives the missing-key text, while a present but unfit
// value gives the reference reader's reason under the same key.
std::expected<assembly::MateRef, std::string> mate_ref_member(const Args& args, std::string_view key) {
  auto value = args.value(key);
  if (!value) return std::unexpected(std::move(value.error()));
  auto ref = assembly::mate_ref_from_value(*value);
  if (!ref) return std::unexpected(args.invalid(key, ref.error().message));
  return std::move(*ref);
}

}  // namespace

// Both members are optional, so an empty argument object is a valid request.
std::expected<NewAssemblyArgs, std::string> read_new_assembly_args(const Args& args) {
  NewAssemblyArgs out;
  if (auto e = read_into(args.optional_text("name"), out.name)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_value("document"), out.document)) return std::unexpected(std::move(*e));
  return out;
}

// A failure inside the drag is reported under the key "drag", with the record reader's text as the
// reason.
std::expected<SolveAssemblyArgs, std::string> read_solve_assembly_args(const Args& args) {
  SolveAssemblyArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  auto drag = args.optional_value("drag");
  if (!drag) return std::unexpected(std::move(drag.error()));
  // The outer result was tested above; this tests the optional inside it. An absent or null drag
  // means a plain solve.
  if (!*drag) return out;
  auto read = read_assembly_drag(**drag);
  if (!read) return std::unexpected(args.invalid("drag", read.error()));
  out.drag = assembly::DragSpec{std::move(read->component), read->grab, read->target};
  return out;
}

// Stops at the first failure in the order modelId, a, b, so a request with several errors reports
// just one.
std::expected<MateOptionsArgs, std::string> read_mate_options_args(const Args& args) {
  MateOptionsArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(mate_ref_member(args, "a"), out.a)) return std::unexpected(std::move(*e));
  if (auto e = read_into(mate_ref_member(args, "b"), out.b)) return std::unexpected(std::move(*e));
  return out;
}

// Answers within the call, without a job: it looks the model up in the registry and writes the
// reply at once.
void get_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  // The argument object has to stay in a local here, because the temporary Args only refers to it.
  auto model_id = read_or_reject(request, Args(request.name, *object).text("modelId"));
  if (!model_id) return;
  auto view = document::get_assembly_core(app->state->registry, *model_id);
  if (!view) return request.reply.reject(std::move(view.error()));
  request.reply.resolve(document::get_assembly_reply(*view));
}

void new_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<NewAssemblyArgs>(request, read_new_assembly_args);
  if (!args) return;
  // The job captures this pointer of its own, which keeps the state alive however long the work
  // takes.
  std::shared_ptr<LumovessaState> state = app->state;
  app->runtime->run_blocking<document::NewAssembly>(
      [state, args = std::move(*args)] {
        // The pointer to the document leads into the closure's own arguments, so it is valid for
        // the whole call. Null tells the core that no document was given.
        return document::read_assembly_value(*state, args.name, args.document ? &*args.document : nullptr);
      },
      [app, request](std::expected<document::NewAssembly, CommandError> created) {
        // A failed creation leaves before the announcement, so the page hears of a new model only
        // when there is one.
        if (!created) return request.reply.reject(std::move(created.error()));
        emit_model_changed(*app, created->model_id);
        request.reply.resolve(document::new_assembly_reply(*created));
      });
}

void solve_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<SolveAssemblyArgs>(request, read_solve_assembly_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // The return type is spelled out because the two returns differ, an unexpected error and a
  // string, and the lambda could not deduce a common type. The reply text is built inside the job
  // as well, so answer_job receives a finished string.
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    auto solved = document::solve_assembly_core(*state, args.model_id, args.drag);
    if (!solved) return std::unexpected(std::move(solved.error()));
    return document::solve_assembly_reply(*solved);
  });
}

// Announces no model change: the job only computes options for the two references and writes them
// as the reply.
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

// The operations stay raw JSON values here; only the array around them is checked, so a malformed
// operation is not an argument error of this reader.
std::expected<AssemblyOpsArgs, std::string> read_assembly_ops_args(const Args& args) {
  AssemblyOpsArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.array("ops"), out.ops)) return std::unexpected(std::move(*e));
  std::optional<bool> flag;
  if (auto e = read_into(args.optional_bool("dryRun"), flag)) return std::unexpected(std::move(*e));
  out.dry_run = flag.value_or(false);
  // One optional serves both flags. It is cleared so that nothing of dryRun can carry over into
  // strict, whose default is the opposite: with neither key given, dry_run is false and strict is
  // true.
  flag.reset();
  if (auto e = read_into(args.optional_bool("strict"), flag)) return std::unexpected(std::move(*e));
  out.strict = flag.value_or(true);
  return out;
}

std::expected<CheckInterferenceArgs, std::string> read_check_interference_args(const Args& args) {
  CheckInterferenceArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  auto given = args.optional_value("components");
  if (!given) return std::unexpected(std::move(given.error()));
  // Absent or null leaves the optional empty, which stands for every component. An empty array is
  // different: it gives a list that is present and has no ids.
  if (!*given) return out;
  auto ids = json::read_sequence<std::string>(**given, [](const json::JsonValue& e) { return json::read_string(e); });
  if (!ids) return std::unexpected(args.invalid("components", ids.error().message));
  out.components = std::move(*ids);
  return out;
}

std::expected<AssemblyBomArgs, std::string> read_assembly_bom_args(const Args& args) {
  AssemblyBomArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_number("density"), out.density)) return std::unexpected(std::move(*e));
  std::optional<std::string> structure;
  if (auto e = read_into(args.optional_text("structure"), structure)) return std::unexpected(std::move(*e));
  // Without the word, the struct's own default, Top, stays in force.
  if (!structure) return out;
  // Matched exactly: the page writes the words in lower case.
  for (const assembly::BomStructure known :
       {assembly::BomStructure::Top, assembly::BomStructure::Indented, assembly::BomStructure::Flat}) {
    if (*structure == assembly::bom_structure_word(known)) {
      out.structure = known;
      return out;
    }
  }
  // Reached when none of the three words matched, so "Flat" ends here while "flat" does not. The
  // refusal quotes the word as it was given.
  return std::unexpected(
      args.invalid("structure", fmt::format(R"(unknown structure "{}", expected "top", "indented" or "flat")", *structure)));
}

void apply_assembly_operations_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<AssemblyOpsArgs>(request, read_assembly_ops_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // The id is copied into shared storage before the arguments are moved into the work closure.
  // Both the call's own id argument and the completion read this copy, so neither depends on the
  // order in which the call's arguments are evaluated.
  auto model_id = std::make_shared<const std::string>(args->model_id);
  run_page_operation<document::AssemblyTransactionResult>(
      app, request, *model_id,
      [state, args = std::move(*args)]() mutable {
        // The operations are moved out of the closure, which is why it is mutable and can do its
        // work only once.
        return document::apply_assembly_transaction(*state, args.model_id, std::move(args.ops), args.dry_run,
                                                    args.strict);
      },
      [](const document::AssemblyTransactionResult& result) {
        // A result that was not committed counts as an operation without change, not as a failure.
        return result.committed ? operations::OperationOutcome::committed(std::nullopt, std::nullopt)
                                : operations::OperationOutcome::no_change(std::nullopt, std::nullopt);
      },
      [app, request, model_id](std::expected<document::AssemblyTransactionResult, CommandError> result) {
        if (!result) return request.reply.reject(std::move(result.error()));
        // Only a committed transaction changed the assembly.
        if (result->committed) emit_model_changed(*app, *model_id);
        // An uncommitted result is resolved too, so the page gets the transaction's report in both
        // cases; only an error from the core rejects.
        request.reply.resolve(document::assembly_transaction_reply(*result));
      });
}

void check_interference_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<CheckInterferenceArgs>(request, read_check_interference_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    auto result = document::check_interference_core(*state, args.model_id, args.components);
    if (!result) return std::unexpected(std::move(result.error()));
    std::string out;
    // The writer fills the string it was given, so the string is declared first and returned once
    // the result is written.
    json::JsonWriter w(out);
    document::write_interference_result(w, *result);
    return out;
  });
}

void assembly_bom_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<AssemblyBomArgs>(request, read_assembly_bom_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    // Needs just the registry from the state. An absent density is passed on as an empty optional
    // for the core to deal with.
    auto bom = document::assembly_bom_in_assembly(state->registry, args.model_id, args.density, args.structure);
    if (!bom) return std::unexpected(std::move(bom.error()));
    std::string out;
    json::JsonWriter w(out);
    document::write_bill_of_materials(w, *bom);
    return out;
  });
}

}  // namespace lv::desktop_plugin
