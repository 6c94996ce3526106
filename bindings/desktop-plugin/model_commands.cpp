/*
 * Carries out the page's commands on open models and on running operations. Each command reads its
 * arguments first and returns early when that fails. Look-ups are answered at once, while longer
 * work goes to run_page_operation or run_blocking as a job with a callback for its result. Jobs
 * capture the shared state and their own copies of the arguments, because the command's locals are
 * gone once it returns. The callbacks turn a failure into a rejection and a success into JSON
 * text, and commands that change a model emit model-changed before that reply. Saving, exporting
 * and opening test the path's grant before any job starts.
 */
#include "bindings/desktop-plugin/model_commands.hpp"

#include "core/document/drawing_save.hpp"

#include <fmt/format.h>

#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/page_operation.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "core/assembly/regen/assembly_report.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/drawings/drawing_open.hpp"
#include "core/document/document_save.hpp"
#include "core/document/drawing_save.hpp"
#include "core/document/model_export.hpp"
#include "core/document/model_open.hpp"
#include "core/document/part_edit.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/replies.hpp"
#include "core/operations/record_access.hpp"
#include "core/operations/operation_context.hpp"
#include "core/operations/operation_record.hpp"
#include "core/operations/operation_registry.hpp"
#include "core/part/regen/model_summary.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using document::LumovessaState;
using document::PartStateReply;

// An empty result tells the caller to return without a reply of its own.
std::optional<std::string> model_id_arg(const CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return std::nullopt;
  return read_or_reject(request, Args(request.name, *object).text("modelId"));
}

// "[" + each item's text, separated by "," + "]".
template <class Items, class Text>
std::string json_array_text(const Items& items, Text text) {
  // The size exceeds 1 once an item has been written, so no comma precedes the first: no items
  // give "[]", and items 1 and 2 give "[1,2]". `text` must return finished JSON, as nothing is
  // quoted or escaped here.
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out += ',';
    out += text(item);
  }
  out += ']';
  return out;
}

// Expects the caller to have opened the object and to close it afterwards, which lets
// new_part_text put the model id in front.
void write_part_state_members(json::JsonWriter& w, const PartStateReply& reply) {
  w.key("document");
  document::write_part_document(w, reply.document);
  w.key("report");
  document::write_part_report(w, reply.report);
}

// The finished record of a part command that installed a new revision.
operations::OperationOutcome committed_part_state(const PartStateReply& reply) {
  // Only the revision is recorded; the record of an opened file also carries the model's summary.
  return operations::OperationOutcome::committed(reply.report.revision, std::nullopt);
}

// The end of a part command's job: the failure, or the model-changed event
// and then the reply.
void answer_part_change(const std::shared_ptr<App>& app, const CommandRequest& request, std::string_view model_id,
                        std::expected<PartStateReply, CommandError> result) {
  // A failure is answered without an event, so the other pages hear only of changes that took
  // place.
  if (!result) {
    request.reply.reject(std::move(result.error()));
    return;
  }
  emit_model_changed(*app, model_id);
  request.reply.resolve(part_state_text(*result));
}

}  // namespace

namespace {

// An optional flag with its default.
std::optional<std::string> read_flag(const Args& args, std::string_view key, bool fallback, bool& field) {
  // The return value is the error, so nullopt means success, and callers test it with `if (auto e
  // = ...)`. A flag that is absent gets the fallback; after an error `field` keeps its old value.
  auto read = args.optional_bool(key);
  if (!read) return std::move(read).error();
  field = read->value_or(fallback);
  return std::nullopt;
}

}  // namespace

// Arguments are read in a fixed order and the first error ends the reading, so with a bad `ops`
// and a bad `strict` only `ops` is reported. The readers below work in the same way.
std::expected<ApplyOperationsArgs, std::string> read_apply_operations_args(const Args& args) {
  ApplyOperationsArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.array("ops"), out.ops)) return std::unexpected(std::move(*e));
  // `document` is read and checked as a value; the transaction takes the
  // document from the operations, so it is not used further.
  if (auto document = args.optional_value("document"); !document) return std::unexpected(document.error());
  if (auto e = read_flag(args, "dryRun", false, out.dry_run)) return std::unexpected(std::move(*e));
  // The defaults differ: a call with only modelId and ops is strict and is not a dry run.
  if (auto e = read_flag(args, "strict", true, out.strict)) return std::unexpected(std::move(*e));
  return out;
}

// Both members are optional, so an empty argument object is valid. What the document contains is
// not examined here but left to new_part_document.
std::expected<NewPartArgs, std::string> read_new_part_args(const Args& args) {
  NewPartArgs out;
  if (auto e = read_into(args.optional_text("name"), out.name)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_value("document"), out.document)) return std::unexpected(std::move(*e));
  return out;
}

std::expected<RebuildArgs, std::string> read_rebuild_args(const Args& args) {
  RebuildArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_flag(args, "force", false, out.force)) return std::unexpected(std::move(*e));
  return out;
}

std::expected<SavePartArgs, std::string> read_save_part_args(const Args& args) {
  SavePartArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("path"), out.path)) return std::unexpected(std::move(*e));
  return out;
}

// The format stays plain text and is not matched against the known ones here, because
// export_model_command has to test the path before it reports an unknown format.
std::expected<ExportModelArgs, std::string> read_export_model_args(const Args& args) {
  ExportModelArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("path"), out.path)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.text("format"), out.format)) return std::unexpected(std::move(*e));
  return out;
}

// The reply of get_document and of a rebuild. The undo and redo replies come from other functions
// and have a different member order.
std::string part_state_text(const PartStateReply& reply) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  write_part_state_members(w, reply);
  w.end_object();
  return out;
}

// Serves the commands that yield a part under an id the page has to be told, a new part and a
// converted one.
std::string new_part_text(std::string_view model_id, const PartStateReply& reply) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.member("modelId", model_id);
  write_part_state_members(w, reply);
  w.end_object();
  return out;
}

// Document and report are written whether or not the transaction was committed, so the page has to
// read `committed` to know if the model changed.
std::string transaction_text(const document::PartTransactionResult& result) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("document");
  document::write_part_document(w, result.document);
  w.key("report");
  document::write_part_report(w, result.report);
  w.key("applied").unsigned_integer(result.applied);
  document::write_op_errors(w, result.op_errors);
  w.member("committed", result.committed);
  w.member("dryRun", result.dry_run);
  w.end_object();
  return out;
}

// Answered directly, with no job; when no model is open the reply is "[]".
void list_models_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  request.reply.resolve(
      json_array_text(document::list_model_summaries(app->state->registry), document::model_summary_text));
}

void get_model_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto model_id = model_id_arg(request);
  if (!model_id) return;
  auto summary = document::model_by_id(app->state->registry, *model_id);
  if (!summary) return request.reply.reject(std::move(summary.error()));
  request.reply.resolve(document::model_summary_text(*summary));
}

void close_model_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto model_id = model_id_arg(request);
  if (!model_id) return;
  // No event is emitted here for a closed model; the page that asked learns of it from the reply.
  auto closed = document::close_document(*app->state, *model_id);
  if (!closed) return request.reply.reject(std::move(closed.error()));
  request.reply.resolve("null");
}

// Changes nothing, so it starts no operation and emits no event. The look-up is for parts only,
// and its error becomes the rejection.
void get_document_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto model_id = model_id_arg(request);
  if (!model_id) return;
  auto reply = document::part_state_by_id(app->state->registry, *model_id);
  if (!reply) return request.reply.reject(std::move(reply.error()));
  request.reply.resolve(part_state_text(*reply));
}

void new_part_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto args = read_or_reject(request, read_new_part_args(Args(request.name, *object)));
  if (!args) return;
  // The job captures the state instead of the app, and this shared pointer keeps the state alive
  // until the job is done.
  std::shared_ptr<LumovessaState> state = app->state;
  // The callables are, in order, the job, the outcome recorded when it succeeds, and the answer to
  // the page. The model id is nullopt because there is none until the job has created the part.
  run_page_operation<document::NewPart>(
      app, request, std::nullopt,
      [state, args = std::move(*args)] {
        auto created = document::new_part_document(*state, args.name, args.document);
        // Puts the new id on the running operation's record as soon as it exists. The pointer is
        // dereferenced unchecked, so this job must run with a current operation in place.
        if (created) operations::set_operation_model_id(*operations::current_operation(), created->model_id);
        return created;
      },
      [](const document::NewPart& created) {
        return operations::OperationOutcome::committed(created.state.report.revision, std::nullopt);
      },
      [app, request](std::expected<document::NewPart, CommandError> created) {
        if (!created) return request.reply.reject(std::move(created.error()));
        emit_model_changed(*app, created->model_id);
        request.reply.resolve(new_part_text(created->model_id, created->state));
      });
}

void apply_operations_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto args = read_or_reject(request, read_apply_operations_args(Args(request.name, *object)));
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // Copied before `args` is moved into the job, since the last callback still needs the id for the
  // event.
  const std::string model_id = args->model_id;
  run_page_operation<document::PartTransactionResult>(
      app, request, model_id,
      [state, args = std::move(*args)]() mutable {
        // The operations are moved out of the captured arguments, which is why the lambda is
        // mutable and why it can do its work only once.
        return document::apply_part_transaction(*state, args.model_id, std::move(args.ops), args.dry_run,
                                                args.strict);
      },
      [](const document::PartTransactionResult& result) {
        // A transaction can succeed without being committed. It is then recorded as no change and
        // the callback below sends no event, but the reply still holds the report and the errors
        // of the single operations.
        return result.committed ? operations::OperationOutcome::committed(result.report.revision, std::nullopt)
                                : operations::OperationOutcome::no_change(result.report.revision, std::nullopt);
      },
      [app, request, model_id](std::expected<document::PartTransactionResult, CommandError> result) {
        if (!result) return request.reply.reject(std::move(result.error()));
        if (result->committed) emit_model_changed(*app, model_id);
        request.reply.resolve(transaction_text(*result));
      });
}

void rebuild_part_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto args = read_or_reject(request, read_rebuild_args(Args(request.name, *object)));
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // `args` is copied into the job, not moved, because the other arguments of this call read
  // args->model_id too. The order in which call arguments are evaluated is unspecified, so a move
  // could leave them an empty id.
  run_page_operation<PartStateReply>(
      app, request, args->model_id,
      [state, args = *args] { return document::run_part_command(*state, args.model_id, args.force); },
      committed_part_state,
      [app, request, model_id = args->model_id](std::expected<PartStateReply, CommandError> result) {
        answer_part_change(app, request, model_id, std::move(result));
      });
}

namespace {

void undo_redo_command(const std::shared_ptr<App>& app, CommandRequest& request, bool undo) {
  auto model_id = model_id_arg(request);
  if (!model_id) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // The kind is settled before a job starts, since assemblies and parts differ in result type and
  // in reply. An unknown id counts as no assembly and goes the part's way, where undo_redo_part
  // has to deal with it.
  const bool is_assembly = state->registry
                               .with_entry(*model_id,
                                           [](const document::OpenDocument& entry) {
                                             return part::ModelKind::Assembly == document::kind_of(entry);
                                           })
                               .value_or(false);
  if (is_assembly) {
    run_page_operation<std::string>(
        app, request, *model_id,
        [state, model_id = *model_id, undo]() -> std::expected<std::string, CommandError> {
          // The reply text is made inside the job, so the later callbacks see only a string. That
          // is why the outcome below is recorded without a revision.
          auto view = document::undo_redo_assembly(*state, model_id, undo);
          if (!view) return std::unexpected(std::move(view.error()));
          // Built as values: members in name order.
          return part::assembly_undo_reply(assembly::assembly_document_json(view->document),
                                           assembly::assembly_report_json(view->report));
        },
        [](const std::string&) { return operations::OperationOutcome::committed(std::nullopt, std::nullopt); },
        [app, request, model_id = *model_id](std::expected<std::string, CommandError> result) {
          if (!result) return request.reply.reject(std::move(result.error()));
          emit_model_changed(*app, model_id);
          request.reply.resolve(std::move(*result));
        });
    return;
  }
  // A part's job returns the whole state reply, from which committed_part_state takes the revision
  // for the record.
  run_page_operation<PartStateReply>(
      app, request, *model_id,
      [state, model_id = *model_id, undo] { return document::undo_redo_part(state->registry, model_id, undo); },
      committed_part_state,
      [app, request, model_id = *model_id](std::expected<PartStateReply, CommandError> result) {
        // Follows the steps of answer_part_change but is written out, because the text of the
        // reply differs.
        if (!result) return request.reply.reject(std::move(result.error()));
        emit_model_changed(*app, model_id);
        // Built as a value: members in name order.
        request.reply.resolve(part::part_undo_reply(result->document, result->report));
      });
}

}  // namespace

void undo_command(const std::shared_ptr<App>& app, CommandRequest& request) { undo_redo_command(app, request, true); }
void redo_command(const std::shared_ptr<App>& app, CommandRequest& request) { undo_redo_command(app, request, false); }

namespace {

// The path a file command was given, when it names one: an empty text is
// no path, which the save and the export refuse with their Save-dialog hint
// before anything is written.
std::optional<std::string_view> given_path(const std::optional<std::string>& path) {
  // A missing path and "" both give nullopt, while "/a/p" gives a view of that text. The view
  // refers to the caller's string and must not outlive it.
  if (!path || path->empty()) return std::nullopt;
  return std::string_view(*path);
}

}  // namespace

void save_part_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto args = read_or_reject(request, read_save_part_args(Args(request.name, *object)));
  if (!args) return;
  // Without a path there is nothing to test here, and the job passes nullopt on to save_document.
  if (const auto path = given_path(args->path)) {
    // The grant is tested on the file the save writes, which depends on
    // what the model is.
    const bool assembly = document::assembly_document_by_id(app->state->registry, args->model_id).has_value();
    // Looked up only when the model is not an assembly. An id that is neither, an unknown one
    // included, has its path tested as that of a part file.
    const bool drawing = !assembly && document::drawing_document_by_id(app->state->registry, args->model_id).has_value();
    auto granted = assembly  ? check_path_access(*app->paths, app->state->registry,
                                                 document::assembly_save_target(*path).string())
                   : drawing ? check_path_access(*app->paths, app->state->registry,
                                                 document::drawing_save_target(*path).string())
                             : check_write_access(*app->paths, app->state->registry, *path,
                                                  document::kPartFileExtension);
    // Returning here keeps a refused path from ever reaching the job that writes.
    if (!granted) return request.reply.reject(std::move(granted.error()));
  }
  std::shared_ptr<LumovessaState> state = app->state;
  // Runs as a plain blocking job: this command starts no operation record and emits no
  // model-changed event.
  app->runtime->run_blocking<document::SavedFile>(
      [state, args = std::move(*args)] {
        // The view is taken afresh from the captured arguments, because one made before the move
        // could point into a string that no longer holds the text.
        return document::save_document(*state, args.model_id, given_path(args.path));
      },
      [request](std::expected<document::SavedFile, CommandError> saved) {
        if (!saved) return request.reply.reject(std::move(saved.error()));
        std::string out;
        json::JsonWriter w(out);
        document::write_saved_file(w, *saved);
        request.reply.resolve(std::move(out));
      });
}

void export_model_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto args = read_or_reject(request, read_export_model_args(Args(request.name, *object)));
  if (!args) return;
  // The grant comes first; with a format it does not know the command tests
  // the path as given, so that a refused path is still the error reported.
  const auto format = document::export_format_by_name(args->format);
  if (const auto path = given_path(args->path)) {
    // A known format has the path tested together with its default extension. Both checks return
    // the same kind of result, so one refusal below serves for either.
    auto granted = format ? check_write_access(*app->paths, app->state->registry, *path,
                                               mesh_export::default_extension(*format))
                          : check_path_access(*app->paths, app->state->registry, *path);
    if (!granted) {
      return request.reply.reject(std::move(granted.error()));
    }
  }
  // Reported only after the path has passed: a call with a refused path and an unknown format gets
  // the path's error.
  if (!format) return request.reply.reject(format.error());
  std::shared_ptr<LumovessaState> state = app->state;
  app->runtime->run_blocking<document::ExportResult>(
      [state, args = std::move(*args), format = *format] {
        // A missing path becomes an empty text here, so the export sees the same value whether the
        // page left the path out or sent "".
        return document::export_model_file(*state, args.model_id, args.path.value_or(std::string()), format);
      },
      [request](std::expected<document::ExportResult, CommandError> exported) {
        if (!exported) return request.reply.reject(std::move(exported.error()));
        std::string out;
        json::JsonWriter w(out);
        document::write_export_result(w, *exported);
        request.reply.resolve(std::move(out));
      });
}

void convert_to_part_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto model_id = model_id_arg(request);
  if (!model_id) return;
  std::shared_ptr<LumovessaState> state = app->state;
  app->runtime->run_blocking<document::ConvertedPart>(
      [state, model_id = *model_id] { return document::convert_step_to_part(*state, model_id); },
      [app, request](std::expected<document::ConvertedPart, CommandError> converted) {
        if (!converted) return request.reply.reject(std::move(converted.error()));
        // Event and reply use the id found in the result, not the one the page sent.
        emit_model_changed(*app, converted->model_id);
        request.reply.resolve(new_part_text(converted->model_id, converted->state));
      });
}

void open_file_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto path = read_or_reject(request, Args(request.name, *object).text("path"));
  if (!path) return;
  // Comes before the look-up of files already open, so a path without a grant is refused even if
  // its file is open.
  if (auto granted = check_path_access(*app->paths, app->state->registry, *path); !granted) {
    return request.reply.reject(std::move(granted.error()));
  }
  // A file the window has open already is not read again: the reply is the
  // open model's summary, which the page brings forward instead of loading
  // a second copy over the first.
  if (auto open = document::open_model_of_file(*app->state, *path)) {
    // If the model was closed between the two look-ups there is no summary, and the file is opened
    // in the ordinary way.
    if (auto summary = document::model_by_id(app->state->registry, *open)) {
      return request.reply.resolve(document::model_summary_text(*summary));
    }
  }
  // The result is a variant: anything but a guard means that no operation was started, and the
  // page gets an internal error. Unlike the edits above, the record is started by hand, because
  // open_file_in_operation finishes it itself.
  auto begun = operations::begin_operation(app->state->operations, std::string(kOpenFileTool));
  auto* started = std::get_if<operations::OperationGuard>(&begun);
  if (started == nullptr) {
    return request.reply.reject(document::command_error(document::ErrorKind::Internal, std::string(kCannotStartOpen)));
  }
  // Shared with the job; a guard dropped unfinished (a crashed job) ends
  // the record as failed, so it never stays listed as running.
  auto guard = std::make_shared<operations::OperationGuard>(std::move(*started));
  std::shared_ptr<LumovessaState> state = app->state;
  app->runtime->run_blocking<std::string>(
      [state, guard, path = *path]() -> std::expected<std::string, CommandError> {
        // Only the summary's text leaves the job. The guard has been finished by then on either
        // outcome.
        auto opened = open_file_in_operation(*state, *guard, path);
        if (!opened) return std::unexpected(std::move(opened.error()));
        return document::model_summary_text(*opened);
      },
      [request](std::expected<std::string, CommandError> result) {
        if (!result) return request.reply.reject(std::move(result.error()));
        // No model-changed event is emitted here; the summary in the reply is what tells the page
        // of the opened model.
        request.reply.resolve(std::move(*result));
      },
      /*keep_awake=*/false);
}

// Opens the file within an operation the caller has already begun. Both ways out finish the guard
// first, with an outcome that matches the result returned, so the caller must not finish it again.
std::expected<part::ModelSummary, CommandError> open_file_in_operation(LumovessaState& state,
                                                                       operations::OperationGuard& guard,
                                                                       const std::string& path) {
  const operations::OperationHandle operation = guard.operation();
  std::expected<part::ModelSummary, CommandError> opened;
  {
    // Makes the operation the current one for the calls in this block; report_stage gets no handle
    // and depends on it. The scope ends before the record is finished.
    const operations::OperationScope scope(operation);
    operations::report_stage(std::string(kOpenFileStage));
    opened = document::open_model_file(state, path, document::kImportChordTolerance,
                                       {.assembly = {}, .drawing = document::drawing_file_opener()});
  }
  // A cancellation may arrive too late for the opening itself to notice. The model is then closed
  // again and the success replaced by the cancelled error, so the page is not left with a model it
  // gave up. The close's own result is dropped because the cancellation is reported in any case.
  if (opened && operation->cancel.is_cancelled()) {
    (void)document::close_document(state, opened->model_id);
    opened = std::unexpected(document::cancelled_before_commit());
  }
  if (!opened) {
    const CommandError& e = opened.error();
    // The error's kind decides between cancelled and failed, so a cancellation noticed during the
    // opening ends the record just like one found by the test above.
    guard.finish(e.kind == document::ErrorKind::Cancelled ? operations::OperationOutcome::cancelled(e.message)
                                                          : operations::OperationOutcome::failed(e.message));
    return opened;
  }
  // Set before finish, so that the finished record already names the model it produced.
  operations::set_operation_model_id(*operation, opened->model_id);
  guard.finish(operations::OperationOutcome::committed(opened->revision, part::model_summary_object(*opened)));
  return opened;
}

// Answered directly from the list of operations, each written as its record's JSON; an empty list
// gives "[]".
void running_operations_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  request.reply.resolve(
      json_array_text(operations::list_operations(*app->state->operations), operations::operation_record_json));
}

void cancel_operation_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto id = read_or_reject(request, Args(request.name, *object).text("operationId"));
  if (!id) return;
  // An id for which no record comes back is answered with `null` and not with an error, so the
  // page must be ready for either. The reply does not wait for the job to stop; an opening, for
  // example, looks at its cancel flag once the file has been read.
  auto record = operations::cancel_operation(*app->state->operations, *id);
  request.reply.resolve(record ? operations::operation_record_json(*record) : std::string("null"));
}

}  // namespace lv::desktop_plugin
