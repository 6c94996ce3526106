#include "bindings/desktop-plugin/page_operation.hpp"

#include <variant>

#include "core/operations/record_access.hpp"

namespace lv::desktop_plugin {

std::shared_ptr<operations::OperationGuard> begin_page_operation(const App& app, std::string tool,
                                                                 const std::optional<std::string>& model_id) {
  // Without a model id or a request id the registry never answers busy or
  // duplicate; the model id is recorded once the operation is registered.
  auto begun = operations::begin_operation(app.state->operations, std::move(tool));
  auto* started = std::get_if<operations::OperationGuard>(&begun);
  if (started == nullptr) return nullptr;
  auto guard = std::make_shared<operations::OperationGuard>(std::move(*started));
  if (model_id) operations::set_operation_model_id(*guard->operation(), *model_id);
  return guard;
}

operations::OperationOutcome failed_outcome(const document::CommandError& error) {
  return error.kind == document::ErrorKind::Cancelled ? operations::OperationOutcome::cancelled(error.message)
                                                      : operations::OperationOutcome::failed(error.message);
}

}  // namespace lv::desktop_plugin
