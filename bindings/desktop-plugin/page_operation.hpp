#pragma once
// The model work of a page command that can run long (an edit, a rebuild, an
// undo), run as a registered operation, as the control server runs its long
// methods and open_file its open: while it runs, running_operations lists it
// under the command's name and the model it works on, with the stage texts
// its work reports, and cancel_operation stops it: its job runs inside the
// operation, whose cancel token is then the current token of the job's
// thread, so that the kernel's check points and the regeneration's commit
// see the request. The job's end finishes the record with its outcome; a job
// that crashes ends it as failed (the guard's own rule), never leaving it
// listed as running.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "core/document/values/command_error.hpp"
#include "core/operations/operation_context.hpp"
#include "core/operations/operation_registry.hpp"

namespace lv::desktop_plugin {

inline constexpr std::string_view kCannotStartOperation = "cannot start the operation";

// Registers the operation `tool` for `model_id` (none for a model that does
// not exist yet), past the registry's one-operation-per-model rule: a page
// edit is never refused because another operation works on the model (it
// waits for the part's edit lock, as it always did), while a control
// client's long method on the model is answered busy as long as the page's
// operation runs. Null when the registry refuses.
std::shared_ptr<operations::OperationGuard> begin_page_operation(const App& app, std::string tool,
                                                                 const std::optional<std::string>& model_id);

// The finished record of a job that failed: cancelled for the cancelled
// kind, failed otherwise, with the error's message.
operations::OperationOutcome failed_outcome(const document::CommandError& error);

// Runs `job` on the blocking pool as the operation `request.name` for
// `model_id`, then `then` with its result. `succeeded` turns a result into
// the finished record (committed or unchanged, with the revision).
template <class T>
void run_page_operation(const std::shared_ptr<App>& app, const CommandRequest& request,
                        const std::optional<std::string>& model_id,
                        std::function<std::expected<T, document::CommandError>()> job,
                        std::function<operations::OperationOutcome(const T&)> succeeded,
                        std::function<void(std::expected<T, document::CommandError>)> then, bool keep_awake = true) {
  std::shared_ptr<operations::OperationGuard> guard = begin_page_operation(*app, request.name, model_id);
  if (!guard) {
    return request.reply.reject(
        document::command_error(document::ErrorKind::Internal, std::string(kCannotStartOperation)));
  }
  app->runtime->run_blocking<T>(
      [guard, job = std::move(job), succeeded = std::move(succeeded)]() -> std::expected<T, document::CommandError> {
        std::expected<T, document::CommandError> result = [&] {
          const operations::OperationScope scope(guard->operation());
          return job();
        }();
        guard->finish(result ? succeeded(*result) : failed_outcome(result.error()));
        return result;
      },
      std::move(then), keep_awake);
}

}  // namespace lv::desktop_plugin
