/*
 * Sends a request to the desktop program and waits for its reply, connecting first when needed.
 * control_call takes the shared connection from ensure_connected and passes it to send_request,
 * whose error kind decides what follows: a failed send is repeated once on a new connection, a
 * connection lost after sending is not. The connection slot is used only under the client's
 * connection lock, while requests run outside it and can overlap on one connection.
 */
#include "ai/mcp-server/src/control/control_call.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>
#include <utility>

#include "ai/mcp-server/src/control/clock.hpp"
#include "ai/mcp-server/src/control/framing.hpp"
#include "ai/mcp-server/src/control/launcher.hpp"
#include "ai/mcp-server/src/log/log.hpp"
#include "core/app_paths/app_paths.hpp"

namespace lv::mcp::control {

namespace {

using asio::experimental::awaitable_operators::operator||;
using CallResult = std::expected<json::JsonValue, ControlCallError>;

struct MethodTimeout {
  std::string_view method;
  std::uint64_t seconds;
};

// Seconds for a method without a row below. The table shortens as well as lengthens: status gets
// 20, undo 180.
constexpr std::uint64_t kDefaultReplyTimeout = 25;
constexpr std::array<MethodTimeout, 32> kReplyTimeouts = {{
    {"undo", 180},           {"redo", 180},          {"new_part", 180},
    {"new_assembly", 180},   {"import_dxf", 180},    {"export_model", 180},
    {"rebuild_part", 180},   {"apply_operations", 180}, {"apply_assembly_operations", 180},
    {"operation_status", 150}, {"analyze_surfaces", 120}, {"open_file", 75},
    {"render_views", 75},    {"set_display_mode", 75},
    {"measure", 60},         {"save_part", 60},      {"edit_sketch", 60},
    {"inspect_dxf", 60},     {"solve_sketch", 60},   {"mass_properties", 60},
    {"export_sketch_dxf", 60}, {"check_design", 60}, {"check_interference", 60},
    {"mate_options", 60},    {"assembly_bom", 60},   {"solve_assembly", 60},
    {"status", 20},          {"list_models", 20},    {"get_model", 20},
    {"get_document", 20},    {"get_assembly", 20},
}};

bool kind_is(const ConnectionResult& r, ControlErrorKind kind) { return !r && r.error().kind == kind; }

// The launch and the wait for the desktop program to accept a connection.
asio::awaitable<ConnectionResult> launch_and_wait(ControlClient& client) {
  log::info(log::Target::Control, "Lumovessa not running; launching it (LUMOVESSA_MCP_AUTOLAUNCH=1)");
  DesktopLauncher& launcher = client.launcher();
  const LaunchOutcome launched = launcher.launch();
  if (const auto* not_started = std::get_if<LaunchNotStarted>(&launched)) {
    log::warn(log::Target::Control, fmt::format("cannot run `{}`: {}", launcher.program(), not_started->error));
    co_return std::unexpected(ControlCallError::app_not_running());
  }
  // Once the not-started case is gone the outcome must hold LaunchExited, or std::get throws.
  // Status 0 says only that the command succeeded, not that the program accepts connections, hence
  // the polling below.
  if (const int status = std::get<LaunchExited>(launched).status; status != 0) {
    log::warn(log::Target::Control, fmt::format("`{}` failed: exit status: {}", launcher.command(), status));
    co_return std::unexpected(ControlCallError::app_not_running());
  }
  ControlClock& clock = client.clock();
  const ControlClock::TimePoint deadline = clock.now() + kLaunchWait;
  for (;;) {
    // The pause comes first and the deadline is tested after an attempt, so at least one attempt
    // is made and the last may end past the deadline. Its own error is then what the caller gets.
    co_await clock.sleep(kLaunchPollInterval);
    ConnectionResult attempt = co_await connect_app(client);
    if (attempt) co_return attempt;
    // These two kinds are expected while the program starts: no socket yet, or a hello cut short.
    // Any other error ends the wait at once.
    const bool waiting = attempt.error().kind == ControlErrorKind::AppNotRunning ||
                         attempt.error().kind == ControlErrorKind::Unauthorized;
    if (!waiting || clock.now() >= deadline) co_return attempt;
  }
}

}  // namespace

std::uint64_t reply_timeout_seconds(std::string_view method) noexcept {
  for (const MethodTimeout& t : kReplyTimeouts) {
    if (t.method == method) return t.seconds;
  }
  return kDefaultReplyTimeout;
}

// The lock is held through the connecting, the retry pause and the launch. Callers arriving
// meanwhile wait and then find the filled slot, instead of connecting or launching a second time.
asio::awaitable<ConnectionResult> ensure_connected(ControlClient& client) {
  AsyncLock held = co_await client.connection_lock().lock();
  std::shared_ptr<ControlConnection>& slot = client.connection_slot();
  if (slot) {
    if (slot->is_alive()) co_return slot;
    log::info(log::Target::Control, "previous connection to Lumovessa is gone; reconnecting");
    // The dead connection is dropped first, so the slot is empty if the new attempt fails.
    slot.reset();
  }
  ConnectionResult made = co_await connect_app(client);
  // connect_app reads the control file again, so the second attempt picks up a token written by a
  // program that has just restarted. Its result is final: even when it finds the program not
  // running, no launch follows, because that is the other branch.
  if (kind_is(made, ControlErrorKind::Unauthorized)) {
    log::info(log::Target::Control,
              fmt::format("hello rejected ({}); re-reading control file and retrying once", made.error().detail));
    co_await client.clock().sleep(kRetryHelloDelay);
    made = co_await connect_app(client);
  } else if (kind_is(made, ControlErrorKind::AppNotRunning) && client.autolaunch()) {
    made = co_await launch_and_wait(client);
  }
  if (made) {
    slot = *made;
    client.reached(slot->run);
  }
  co_return made;
}

asio::awaitable<void> invalidate_connection(ControlClient& client, const ControlConnection* connection) {
  AsyncLock held = co_await client.connection_lock().lock();
  // Another caller may already have put a new connection in the slot; the comparison keeps that
  // one. The pointer is only compared, not followed.
  if (client.connection_slot().get() == connection) client.connection_slot().reset();
}

asio::awaitable<CallResult> send_request(ControlConnection& connection, ControlClock& clock, std::string method,
                                         json::JsonValue params, std::chrono::seconds timeout) {
  // Nothing has been written at this point, so SendFailed tells control_call that the request may
  // be sent again.
  if (!connection.is_alive()) {
    co_return std::unexpected(ControlCallError::with(ControlErrorKind::SendFailed, "connection already closed"));
  }
  // The counter is atomic and starts at 1, so overlapping requests on one connection get different
  // ids.
  const std::uint64_t id = connection.next_id.fetch_add(1);
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto slot = std::make_shared<ReplySlot>(executor, 1);
  // The slot is registered before the line is written; a reply that comes at once would otherwise
  // find no entry.
  connection.pending->insert(id, slot);
  // The entry goes whenever this request ends: reply, failure, time-out or
  // the caller abandoning it.
  struct RemoveEntry {
    PendingRequests& pending;
    std::uint64_t id;
    const ReplySlot* slot;
    ~RemoveEntry() { pending.remove(id, slot); }
  } remove_entry{*connection.pending, id, slot.get()};

  json::JsonObject request;
  request.insert("id", id);
  request.insert("method", std::string(method));
  request.insert("params", std::move(params));
  std::string line = encode_line(json::JsonValue(std::move(request)));

  // The line is written by a task of its own, which is not cancelled with
  // this call: a line once begun is finished.
  using Written = std::expected<void, std::string>;
  // With room for one result, the writer's try_send does not depend on a receiver. The lambda
  // holds its own reference, so the channel outlives a call that was abandoned.
  auto done = std::make_shared<asio::experimental::concurrent_channel<void(asio::error_code, Written)>>(executor, 1);
  asio::co_spawn(executor, write_message_line(connection.writer, std::move(line)),
                 [done](std::exception_ptr failure, Written written) {
                   if (failure) {
                     std::string what = "the writer task failed";
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       what = e.what();
                     } catch (...) {
                     }
                     written = std::unexpected(std::move(what));
                   }
                   done->try_send(asio::error_code{}, std::move(written));
                 });
  auto [wait_error, written] = co_await done->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (wait_error) throw asio::system_error(wait_error);
  if (!written) {
    // Clearing the flag makes later requests on this connection fail early and ensure_connected
    // replace it.
    connection.alive->store(false);
    co_return std::unexpected(ControlCallError::with(ControlErrorKind::SendFailed, written.error()));
  }
  log::debug(log::Target::Control, "request sent",
             {log::Field::plain("id", std::to_string(id)), log::Field::text("method", method)});

  // The time-out starts once the line has been written, so time spent connecting or writing is not
  // counted. When it runs out, only this request ends; the connection stays marked alive for
  // others.
  auto reply = co_await (slot->async_receive(asio::experimental::as_tuple(asio::use_awaitable)) ||
                         clock.sleep(std::chrono::duration_cast<ControlClock::Duration>(timeout)));
  if (reply.index() == 1) {
    co_return std::unexpected(
        ControlCallError::timeout(std::string(method), static_cast<std::uint64_t>(timeout.count())));
  }
  auto& [slot_error, outcome] = std::get<0>(reply);
  // An error on the slot, rather than an outcome, means no reply will come. The request had been
  // sent, so it is reported as ConnectionLost and not as SendFailed.
  if (slot_error) {
    co_return std::unexpected(
        ControlCallError::with(ControlErrorKind::ConnectionLost, "Lumovessa closed the connection"));
  }
  co_return std::move(outcome);
}

asio::awaitable<CallResult> control_call(ControlClient& client, std::string method, json::JsonValue params) {
  const std::chrono::seconds timeout(reply_timeout_seconds(method));
  ConnectionResult connection = co_await ensure_connected(client);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  // method and params are copied here because the second attempt below may need them.
  CallResult first = co_await send_request(**connection, client.clock(), method, params, timeout);
  // Success and errors such as a time-out are returned as they are; only the two connection
  // failures go further.
  if (first || (first.error().kind != ControlErrorKind::SendFailed &&
                first.error().kind != ControlErrorKind::ConnectionLost)) {
    co_return first;
  }
  if (first.error().kind == ControlErrorKind::SendFailed) {
    log::info(log::Target::Control, fmt::format("connection was stale ({}); reconnecting", first.error().message()));
    co_await invalidate_connection(client, connection->get());
    ConnectionResult again = co_await ensure_connected(client);
    if (!again) co_return std::unexpected(std::move(again.error()));
    // This is the last attempt: a second SendFailed goes back to the caller.
    co_return co_await send_request(**again, client.clock(), method, std::move(params), timeout);
  }
  // The request may have been carried out: never sent again. Only learn
  // whether the desktop program is still there.
  co_await invalidate_connection(client, connection->get());
  // This can also launch the program when autolaunch is on. A successful reconnection still
  // returns the first error, since the outcome of the request is unknown, but leaves the slot
  // ready for the next call.
  ConnectionResult check = co_await ensure_connected(client);
  if (kind_is(check, ControlErrorKind::AppNotRunning)) co_return std::unexpected(ControlCallError::app_not_running());
  co_return first;
}

}  // namespace lv::mcp::control
