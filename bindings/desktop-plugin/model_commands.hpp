#pragma once
// The model, part and operation commands of the page: list, fetch and
// close models; create, edit, rebuild, undo, redo, save and export parts;
// open files and convert imported models into parts; list and cancel long
// operations.
// Each body reads its arguments, runs its model work as one job on the
// blocking pool and answers once; a change that committed is announced by
// the model-changed event before the reply.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "core/document/part_transaction.hpp"
#include "core/document/summaries.hpp"
#include "core/operations/operation_registry.hpp"

namespace lv::desktop_plugin {

inline constexpr std::string_view kOpenFileTool = "open_file";
inline constexpr std::string_view kOpenFileStage = "reading the file";
inline constexpr std::string_view kCannotStartOpen = "cannot start the open operation";

// Arguments of the commands that take more than a model id.
struct ApplyOperationsArgs {
  std::string model_id;
  std::vector<json::JsonValue> ops;
  bool dry_run = false;
  bool strict = true;
};
struct NewPartArgs {
  std::optional<std::string> name;
  std::optional<json::JsonValue> document;
};
struct RebuildArgs {
  std::string model_id;
  bool force = false;
};
struct SavePartArgs {
  std::string model_id;
  std::optional<std::string> path;
};
struct ExportModelArgs {
  std::string model_id;
  std::optional<std::string> path;
  std::string format;
};
std::expected<ApplyOperationsArgs, std::string> read_apply_operations_args(const Args& args);
std::expected<NewPartArgs, std::string> read_new_part_args(const Args& args);
std::expected<RebuildArgs, std::string> read_rebuild_args(const Args& args);
std::expected<SavePartArgs, std::string> read_save_part_args(const Args& args);
std::expected<ExportModelArgs, std::string> read_export_model_args(const Args& args);

// Reply texts: {"document", "report"}; the same after "modelId"; and the
// transaction's {"document", "report", "applied", "opErrors", "committed",
// "dryRun"}.
std::string part_state_text(const document::PartStateReply& reply);
std::string new_part_text(std::string_view model_id, const document::PartStateReply& reply);
std::string transaction_text(const document::PartTransactionResult& result);

void list_models_command(const std::shared_ptr<App>& app, CommandRequest& request);
void get_model_command(const std::shared_ptr<App>& app, CommandRequest& request);
void close_model_command(const std::shared_ptr<App>& app, CommandRequest& request);
void get_document_command(const std::shared_ptr<App>& app, CommandRequest& request);
void new_part_command(const std::shared_ptr<App>& app, CommandRequest& request);
void apply_operations_command(const std::shared_ptr<App>& app, CommandRequest& request);
void rebuild_part_command(const std::shared_ptr<App>& app, CommandRequest& request);
void undo_command(const std::shared_ptr<App>& app, CommandRequest& request);
void redo_command(const std::shared_ptr<App>& app, CommandRequest& request);
// The file commands test the grant on the path they will write, which
// carries the format's extension: a grant for /a/x does not let the page
// replace /a/x.lvcad.
void save_part_command(const std::shared_ptr<App>& app, CommandRequest& request);
void export_model_command(const std::shared_ptr<App>& app, CommandRequest& request);
void convert_to_part_command(const std::shared_ptr<App>& app, CommandRequest& request);
void open_file_command(const std::shared_ptr<App>& app, CommandRequest& request);

// Opens a file inside its registered operation, on the calling thread (a
// blocking-pool job): the stage "reading the file", the open, the new model
// closed again when the cancel request came after it opened, and the record
// finished (committed with the summary, cancelled or failed). Shared by the
// page's command and the control server.
std::expected<part::ModelSummary, document::CommandError> open_file_in_operation(document::LumovessaState& state,
                                                                       operations::OperationGuard& guard,
                                                                       const std::string& path);
void running_operations_command(const std::shared_ptr<App>& app, CommandRequest& request);
void cancel_operation_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
