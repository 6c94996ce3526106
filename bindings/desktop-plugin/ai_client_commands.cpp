/*
 * Answers the requests to show AI client status and to connect or disconnect one client. Each
 * command fetches the service from the shell state and makes its checks first, so a refusal is
 * answered before any job starts. What remains goes to run_blocking as two functions: the first
 * does the work and returns a value or an error, the second turns that result into the reply. The
 * completion functions copy the request, because the command has returned by the time they run.
 */
#include "bindings/desktop-plugin/ai_client_commands.hpp"

#include <string>

#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/ai_clients/jobs.hpp"
#include "bindings/desktop-plugin/services/ai_clients/status.hpp"
#include "bindings/desktop-plugin/shell_state.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
constexpr std::string_view kServiceType = "AiClientsService";

// The service error value: code, message, then hint when there is one.
void reject_service_error(const CommandRequest& request, const CommandError& error) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("code", document::error_code(error.kind)).member("message", error.message);
  if (error.hint) w.member("hint", *error.hint);
  w.end_object();
  request.reply.reject(std::move(out));
}

// The catalogue record named by the request's `id`; null after answering.
const ai_clients::AiClient* requested_client(const CommandRequest& request) {
  // Each early return below yields null with the request already answered, so a caller must return
  // on null without replying again.
  auto object = take_args(request);
  if (!object) return nullptr;
  auto id = read_or_reject(request, Args(request.name, *object).text("id"));
  if (!id) return nullptr;
  const ai_clients::AiClient* client = ai_clients::find_ai_client(*id);
  if (client == nullptr) reject_service_error(request, ai_clients::unknown_ai_client_error(*id));
  return client;
}

// Shared ending of connecting and disconnecting, which both finish with an ActionReply or a
// CommandError.
void answer_action(const CommandRequest& request, std::expected<ai_clients::ActionReply, CommandError> done) {
  if (!done) return reject_service_error(request, done.error());
  request.reply.resolve(ai_clients::action_reply_json(*done));
}

}  // namespace

void ai_clients_status_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto service = require_shell_state<ai_clients::AiClientsService>(*app, request, kServiceType);
  if (!service) return;
  auto env = ai_clients::ai_client_environment();
  if (!env) return reject_service_error(request, env.error());
  app->runtime->run_blocking<std::string>(
      [service, env = std::move(*env)]() -> std::expected<std::string, CommandError> {
        // The search for the server runs inside the job here, and its result is passed on
        // unchecked: a server that isn't found doesn't refuse a status request, as it does when
        // connecting.
        const auto status =
            ai_clients::ai_clients_status_job(env, service->locate_mcp_server(), service->program_deadline());
        return ai_clients::ai_clients_status_json(status);
      },
      [request](std::expected<std::string, CommandError> done) {
        if (!done) return reject_service_error(request, done.error());
        request.reply.resolve(std::move(*done));
      });
}

// The order of the checks decides which error is reported when several apply: the id, then the
// server, then its translocation, then the environment.
void connect_ai_client_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto service = require_shell_state<ai_clients::AiClientsService>(*app, request, kServiceType);
  if (!service) return;
  const ai_clients::AiClient* client = requested_client(request);
  if (client == nullptr) return;
  auto located = service->locate_mcp_server();
  if (!located) return reject_service_error(request, ai_clients::server_not_found_error());
  if (auto refused = ai_clients::translocation_error(*located)) return reject_service_error(request, *refused);
  auto env = ai_clients::ai_client_environment();
  if (!env) return reject_service_error(request, env.error());
  // The job holds the client as a plain pointer and dereferences it later, so the catalogue record
  // must outlive the job. The deadline is read now, not when the job starts.
  app->runtime->run_blocking<ai_clients::ActionReply>(
      [client, env = std::move(*env), located = std::move(*located), deadline = service->program_deadline()] {
        return ai_clients::connect_ai_client_job(*client, env, located, deadline);
      },
      [request](auto done) { answer_action(request, std::move(done)); });
}

// Disconnecting never looks for the server, so it still works when the server can't be found.
void disconnect_ai_client_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto service = require_shell_state<ai_clients::AiClientsService>(*app, request, kServiceType);
  if (!service) return;
  const ai_clients::AiClient* client = requested_client(request);
  if (client == nullptr) return;
  auto env = ai_clients::ai_client_environment();
  if (!env) return reject_service_error(request, env.error());
  app->runtime->run_blocking<ai_clients::ActionReply>(
      [client, env = std::move(*env), deadline = service->program_deadline()] {
        return ai_clients::disconnect_ai_client_job(*client, env, deadline);
      },
      [request](auto done) { answer_action(request, std::move(done)); });
}

}  // namespace lv::desktop_plugin
