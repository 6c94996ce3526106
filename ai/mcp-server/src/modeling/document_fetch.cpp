/*
 * Wraps the model id in a parameter object and awaits one `get_document` call; `client` is held by
 * reference, so it must outlive the await.
 */
#include "ai/mcp-server/src/modeling/document_fetch.hpp"

#include "ai/mcp-server/src/control/control_call.hpp"

namespace lv::mcp::modeling {

asio::awaitable<std::expected<json::JsonValue, control::ControlCallError>> fetch_document(
    control::ControlClient& client, std::string model_id) {
  json::JsonObject params;
  params.insert("modelId", std::move(model_id));
  co_return co_await control::control_call(client, "get_document", json::JsonValue(std::move(params)));
}

}  // namespace lv::mcp::modeling
