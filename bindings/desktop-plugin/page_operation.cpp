#include "bindings/desktop-plugin/page_operation.hpp"

#include <variant>


namespace lv::desktop_plugin {

std::shared_ptr<operations::OperationGuard> begin_page_operation(const App& app, std::string tool,
                                                                 const std::optional<std::string>& model_id) {
  // Without a request id, and with another operation of the model allowed,
  // the registry never answers duplicate or busy.
  auto begun = operations::begin_operation(app.state->operations, std::move(tool), model_id, std::nullopt,
                                           operations::BusyModel::Allow);
  auto* started = std::get_if<operations::OperationGuard>(&begun);
  if (started == nullptr) return nullptr;
  return std::make_shared<operations::OperationGuard>(std::move(*started));
}

operations::OperationOutcome failed_outcome(const document::CommandError& error) {
  return error.kind == document::ErrorKind::Cancelled ? operations::OperationOutcome::cancelled(error.message)
                                                      : operations::OperationOutcome::failed(error.message);
}

}  // namespace lv::desktop_plugin
