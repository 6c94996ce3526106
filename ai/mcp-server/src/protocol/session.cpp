/*
 * Speaks JSON-RPC with one client: lines come in through on_line, and replies leave through the
 * sink. Each line is checked for form and then routed as a notification, as an answer to the
 * session's own roots request, or as a request. Before a successful initialize, only initialize,
 * ping and server/discover are served. Tool calls run as coroutines and are answered later from
 * finish_call, while other requests are answered before on_line returns. The mutex in State guards
 * the end flag and the table of running calls, and a call may be answered only while its entry is
 * in that table.
 */
#include "ai/mcp-server/src/protocol/session.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <map>
#include <mutex>

#include "ai/mcp-server/src/log/log.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::protocol {

namespace {

using json::JsonObject;
using json::JsonValue;
using json::JsonWriter;

// Stands in replies to messages whose own id is missing, unusable or could not be read.
const JsonValue kNullId{};

RpcError invalid_request(std::string_view detail) {
  return {kInvalidRequest, fmt::format("Invalid Request: {}", detail), std::nullopt};
}
RpcError invalid_params(std::string_view detail) {
  return {kInvalidParams, fmt::format("Invalid params: {}", detail), std::nullopt};
}

bool blank(std::string_view s) {
  for (char c : s) {
    // The carriage return counts as blank, so an empty line ending in CR LF is ignored instead of
    // being reported as a parse error.
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// A request id: a text or a number (MCP forbids null).
bool valid_id(const JsonValue& id) { return id.is_string() || id.is_number(); }

struct InitializeParams {
  std::string protocol_version;
  ClientIdentity client;
  bool offers_roots = false;
};

std::expected<ClientIdentity, json::JsonError> read_client_identity(const JsonValue& v) {
  static const json::RecordSpec spec{.name = "Implementation",
                                     .members = {{"name"}, {"title", false}, {"version"}},
                                     .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(v, spec);
  ClientIdentity c{.name = r.field<std::string>("name"),
                   .title = r.optional<std::string>("title"),
                   .version = r.field<std::string>("version")};
  return r.finish(std::move(c));
}

std::expected<InitializeParams, json::JsonError> read_initialize_params(const JsonValue& v) {
  static const json::RecordSpec spec{.name = "InitializeRequestParams",
                                     .members = {{"protocolVersion"}, {"capabilities", false}, {"clientInfo"}},
                                     .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(v, spec);
  InitializeParams p{.protocol_version = r.field<std::string>("protocolVersion"), .client = {}};
  const std::optional<JsonValue> capabilities = r.optional<JsonValue>("capabilities");
  if (capabilities && capabilities->is_object()) {
    const JsonValue* roots = capabilities->find("roots");
    // Only an object counts as an offer: {"roots": {}} does, {"roots": true} does not. Malformed
    // capabilities are treated as no offer and do not fail the handshake.
    p.offers_roots = roots != nullptr && roots->is_object();
  }
  p.client = r.field_with<ClientIdentity>("clientInfo", read_client_identity);
  return r.finish(std::move(p));
}

struct CallParams {
  std::string name;
  std::optional<JsonValue> arguments;
};

std::expected<CallParams, json::JsonError> read_call_params(const JsonValue& v) {
  static const json::RecordSpec spec{.name = "CallToolRequestParams",
                                     .members = {{"name"}, {"arguments", false}},
                                     .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(v, spec);
  CallParams p{.name = r.field<std::string>("name"), .arguments = r.optional<JsonValue>("arguments")};
  // The wrong type is reported through the reader, so finish returns it like its own errors and
  // call_tool can take the arguments as an object without another check.
  if (p.arguments && !p.arguments->is_object()) {
    r.report("arguments", json::json_error(json::invalid_type(json::describe_value(*p.arguments), "a map")));
  }
  return r.finish(std::move(p));
}

std::expected<std::string, json::JsonError> read_uri_param(const JsonValue& v) {
  static const json::RecordSpec spec{
      .name = "ReadResourceRequestParams", .members = {{"uri"}}, .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(v, spec);
  std::string uri = r.field<std::string>("uri");
  return r.finish(std::move(uri));
}

void write_description_body(JsonWriter& w, const ServerDescription& d) {
  w.key("capabilities");
  write_capabilities(w, d);
  w.key("serverInfo");
  write_server_info(w, d);
  if (!d.instructions.empty()) w.member("instructions", d.instructions);
}

}  // namespace

// Held by shared pointer because the completion handler of a running call keeps its own reference;
// the state therefore lives on when the Session is destroyed before its calls have wound down.
struct Session::State : std::enable_shared_from_this<Session::State> {
  struct Call {
    JsonValue id;
    // Shared, because a posted cancellation can still hold the signal after the call's entry has
    // left the table.
    std::shared_ptr<asio::cancellation_signal> signal;
    // The call's coroutine and its cancellation both run here, so they can't overlap even when the
    // executor has several threads.
    asio::strand<asio::any_io_executor> strand;
  };

  asio::any_io_executor executor;
  std::shared_ptr<ServerHandler> handler;
  std::shared_ptr<MessageSink> sink;
  std::shared_ptr<ClientRoots> roots;
  // Atomic, so that it can be read without the mutex, as Session::initialized does.
  std::atomic<bool> initialized{false};
  std::atomic<std::uint64_t> roots_requests{0};

  mutable std::mutex mutex;
  bool ended = false;
  // Calls in flight by the compact text of their id.
  std::map<std::string, Call, std::less<>> calls;

  State(asio::any_io_executor ex, std::shared_ptr<ServerHandler> h, std::shared_ptr<MessageSink> s)
      : executor(std::move(ex)), handler(std::move(h)), sink(std::move(s)), roots(handler->client_roots()) {}

  // Takes the mutex itself, so it must not be called with the mutex held: std::mutex can't be
  // locked twice by one thread. The lock is released before the sink is called.
  void send(std::string message) {
    {
      std::lock_guard lock(mutex);
      if (ended) return;
    }
    sink->send(std::move(message));
  }
  void send_error(const JsonValue& id, const RpcError& e) { send(error_text(id, e)); }
  void send_result(const JsonValue& id, std::string_view result) { send(response_text(id, result)); }

  static void cancel(Call& call) {
    // A cancellation signal is not thread-safe, so emitting is posted to the call's strand. The
    // post returns at once and never runs the handler inside this call, which makes cancelling
    // possible under the mutex.
    asio::post(call.strand, [signal = call.signal] { signal->emit(asio::cancellation_type::terminal); });
  }

  void on_line(std::string_view line) {
    if (blank(line)) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Checked before parsing, so that the reader and everything behind it get valid text.
    if (!core::valid_utf8(line)) {
      send_error(kNullId, {kParseError, "Parse error: the line is not valid UTF-8", std::nullopt});
      return;
    }
    auto parsed = json::read_raw_json_value(line);
    if (!parsed) {
      send_error(kNullId, {kParseError, fmt::format("Parse error: {}", json::to_string(parsed.error())), std::nullopt});
      return;
    }
    if (parsed->is_array()) {
      send_error(kNullId, invalid_request("batches are not supported; send one message per line"));
      return;
    }
    const JsonObject* message = parsed->as_object();
    if (message == nullptr) {
      send_error(kNullId, invalid_request("a message must be a JSON object"));
      return;
    }
    const JsonValue* id = message->find("id");
    const bool has_valid_id = id != nullptr && valid_id(*id);
    // From here on, an error carries the request's id when that is usable, so the client can match
    // it even if the rest of the message is wrong.
    const JsonValue& reply_id = has_valid_id ? *id : kNullId;
    const JsonValue* version = message->find("jsonrpc");
    if (version == nullptr || !version->is_string() || *version->as_string() != "2.0") {
      send_error(reply_id, invalid_request("`jsonrpc` must be \"2.0\""));
      return;
    }
    if (id != nullptr && !has_valid_id) {
      send_error(kNullId, invalid_request("`id` must be a string or a number"));
      return;
    }
    const JsonValue* method = message->find("method");
    if (method == nullptr) {
      // A response to a request of ours (roots/list); any other is dropped.
      if (id != nullptr && (message->contains("result") || message->contains("error"))) {
        on_response(*id, *message);
        return;
      }
      send_error(reply_id, invalid_request("a message needs a `method`"));
      return;
    }
    if (!method->is_string()) {
      send_error(reply_id, invalid_request("`method` must be a string"));
      return;
    }
    const JsonValue* params = message->find("params");
    // An explicit null is treated like missing params, so methods without parameters accept both
    // forms.
    if (params != nullptr && params->is_null()) params = nullptr;
    // Notifications leave before the check on params below, because JSON-RPC allows no reply to
    // them, not even an error.
    if (id == nullptr) {
      on_notification(*method->as_string(), params);
      return;
    }
    if (params != nullptr && !params->is_object()) {
      send_error(*id, invalid_params("`params` must be an object"));
      return;
    }
    on_request(*id, *method->as_string(), params);
  }

  void on_notification(std::string_view method, const JsonValue* params) {
    if (method == "notifications/cancelled") {
      const JsonValue* request = params != nullptr ? params->find("requestId") : nullptr;
      if (request == nullptr || !valid_id(*request)) return;
      // The compact text keeps the types apart: the number 7 gives the key 7, the text "7" a key
      // with its quotes. call_tool builds its keys the same way.
      const std::string key = json::to_compact_text(*request);
      std::lock_guard lock(mutex);
      auto it = calls.find(key);
      if (it == calls.end()) return;
      log::debug(log::Target::Protocol, "tool call cancelled by the client", {log::Field::plain("id", key)});
      cancel(it->second);
      // With the entry gone, finish_call finds nothing and stays silent, so a cancelled call gets
      // no response. Its id is also free again at once.
      calls.erase(it);
      return;
    }
    if (method == "notifications/initialized" || method == "notifications/roots/list_changed") {
      request_roots();
      return;
    }
    // Every other notification: nothing to do.
  }

  // Asks a client that offers roots for them; the answer replaces the
  // folders kept.
  void request_roots() {
    if (!roots || !initialized.load() || !roots->state().offered) return;
    // fetch_add returns the old value, so the first request ends in 1. A fresh id each time lets
    // ClientRoots tell a late answer from the current one.
    const std::string request_id = fmt::format("lumovessa-roots-{}", roots_requests.fetch_add(1) + 1);
    // Noted before sending: an answer that came in before the id was recorded would be ignored.
    roots->request_sent(request_id);
    std::string out;
    JsonWriter w(out);
    w.begin_object().member("jsonrpc", "2.0").member("id", request_id).member("method", "roots/list").end_object();
    send(std::move(out));
  }

  void on_response(const JsonValue& id, const JsonObject& message) {
    if (!roots || !id.is_string()) return;
    const JsonValue* result = message.find("result");
    if (result != nullptr && result->is_object()) {
      roots->answered(*id.as_string(), root_folders(*result));
    } else {
      // An error, or a result that is not an object, still has to be passed on; otherwise the
      // request would stay pending and readers would wait out their limit.
      roots->answered(*id.as_string(), std::nullopt);
    }
  }

  void on_request(const JsonValue& id, std::string_view method, const JsonValue* params) {
    static const JsonValue kEmptyParams{JsonObject{}};
    // Absent params become an empty object, so the readers report a missing required member in the
    // usual way.
    const JsonValue& p = params != nullptr ? *params : kEmptyParams;
    if (method == "initialize") return initialize(id, p);
    if (method == "ping") return send_result(id, "{}");
    if (method == "server/discover") return discover(id);
    // The order of the tests is the rule: methods above this check work at any time, those below
    // only after initialize. An unknown method sent too early is therefore answered with this
    // error, not with "Method not found".
    if (!initialized.load()) {
      send_error(id, invalid_request("the session is not initialized; send `initialize` first"));
      return;
    }
    if (method == "tools/list") return list_tools(id);
    if (method == "tools/call") return call_tool(id, p);
    if (method == "resources/list") return list_resources(id);
    if (method == "resources/read") return read_resource(id, p);
    send_error(id, {kMethodNotFound, fmt::format("Method not found: {}", method), std::nullopt});
  }

  void initialize(const JsonValue& id, const JsonValue& params) {
    auto p = read_initialize_params(params);
    // A failed read changes nothing: the handler is not told, the flag stays as it was, and the
    // client can send initialize again.
    if (!p) {
      send_error(id, invalid_params(p.error().message));
      return;
    }
    handler->client_initialized(p->client);
    if (roots) roots->set_offered(p->offers_roots);
    const ServerDescription d = handler->description();
    std::string out;
    JsonWriter w(out);
    w.begin_object().member("protocolVersion", negotiate_protocol_version(p->protocol_version));
    write_description_body(w, d);
    w.end_object();
    // Set before the reply goes out, because the client may send its next request as soon as it
    // has the reply.
    initialized.store(true);
    send_result(id, out);
  }

  void discover(const JsonValue& id) {
    const ServerDescription d = handler->description();
    std::string out;
    JsonWriter w(out);
    w.begin_object().key("supportedVersions").begin_array();
    for (std::string_view v : kProtocolVersions) w.string(v);
    w.end_array();
    write_description_body(w, d);
    w.end_object();
    send_result(id, out);
  }

  void list_tools(const JsonValue& id) {
    std::string out;
    JsonWriter w(out);
    w.begin_object().key("tools").begin_array();
    for (const ToolDefinition& t : handler->list_tools()) write_tool_definition(w, t);
    w.end_array().end_object();
    send_result(id, out);
  }

  void list_resources(const JsonValue& id) {
    std::string out;
    JsonWriter w(out);
    w.begin_object().key("resources").begin_array();
    for (const Resource& r : handler->list_resources()) write_resource(w, r);
    w.end_array().end_object();
    send_result(id, out);
  }

  void read_resource(const JsonValue& id, const JsonValue& params) {
    auto uri = read_uri_param(params);
    if (!uri) {
      send_error(id, invalid_params(uri.error().message));
      return;
    }
    auto text = handler->read_resource(*uri);
    if (!text) {
      send_error(id, text.error());
      return;
    }
    // The whole answer is built in one buffer: the result is written after
    // the envelope's head, so that a long text is copied once.
    std::string out;
    // Leaves a sixteenth for escapes and 256 bytes for the envelope: a text of 16000 bytes
    // reserves 16000 + 1000 + 256 = 17256. It is only an estimate; the buffer grows if escapes
    // need more.
    out.reserve(text->text.size() + text->text.size() / 16 + 256);
    JsonWriter w(out);
    w.begin_object().member("jsonrpc", "2.0").member("id", id).key("result").begin_object();
    w.key("contents").begin_array().begin_object();
    w.member("uri", text->uri).member("mimeType", text->mime_type).member("text", text->text);
    w.end_object().end_array().end_object().end_object();
    send(std::move(out));
  }

  void call_tool(const JsonValue& id, const JsonValue& params) {
    auto p = read_call_params(params);
    if (!p) {
      send_error(id, invalid_params(p.error().message));
      return;
    }
    ToolCall call{std::move(p->name), {}};
    // Without arguments the tool gets an empty object.
    if (p->arguments) call.arguments = std::move(*p->arguments->as_object());
    const std::string key = json::to_compact_text(id);
    auto strand = asio::make_strand(executor);
    auto signal = std::make_shared<asio::cancellation_signal>();
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      // Two running calls under one id could not be told apart when cancelled or answered, so the
      // second is refused and the first runs on. Once a call has finished, its id may be used
      // again.
      if (calls.contains(key)) {
        send_error_locked(id, invalid_request(fmt::format("request id {} is already in use", key)));
        return;
      }
      // The entry must exist before the coroutine starts: a call that finished at once would find
      // no entry in finish_call, and its answer would be lost.
      calls.emplace(key, Call{id, signal, strand});
    }
    // The completion handler holds the signal because its slot must outlive the coroutine bound to
    // it, and holds the state because the Session may be gone by then.
    asio::co_spawn(
        strand, handler->call_tool(std::move(call)),
        asio::bind_cancellation_slot(
            signal->slot(), [self = shared_from_this(), key, signal](std::exception_ptr failure,
                                                                     ToolOutcome outcome) {
              self->finish_call(key, failure, std::move(outcome));
            }));
  }

  // Called with the mutex held: the lock guards `ended`, which send() reads.
  void send_error_locked(const JsonValue& id, const RpcError& e) { sink->send(error_text(id, e)); }

  void finish_call(const std::string& key, std::exception_ptr failure, ToolOutcome outcome) {
    JsonValue id;
    {
      std::lock_guard lock(mutex);
      auto it = calls.find(key);
      // Finding and erasing happen under one lock, so a completion and a cancellation can't both
      // claim the call: whichever removes the entry first decides whether a reply is sent.
      if (it == calls.end()) return;  // cancelled or the session ended
      id = std::move(it->second.id);
      calls.erase(it);
    }
    // An exception is tested first, since the outcome then carries no answer of the tool. It is
    // logged and becomes an internal error, whereas an error returned in the outcome is passed on
    // with its own code.
    if (failure) {
      std::string what = "unknown failure";
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      log::error(log::Target::Protocol, fmt::format("tool call failed: {}", what));
      send_error(id, {kInternalError, fmt::format("the tool call failed: {}", what), std::nullopt});
      return;
    }
    if (!outcome) {
      send_error(id, outcome.error());
      return;
    }
    std::string out;
    JsonWriter w(out);
    write_tool_result(w, *outcome);
    send_result(id, out);
  }

  void end() {
    std::lock_guard lock(mutex);
    // Set under the same lock that call_tool takes to register, so no call can slip into the table
    // after it has been emptied. A second end finds no calls and does nothing more, which is why
    // the destructor may follow an explicit end.
    ended = true;
    for (auto& [key, call] : calls) cancel(call);
    calls.clear();
  }
};

Session::Session(asio::any_io_executor executor, std::shared_ptr<ServerHandler> handler,
                 std::shared_ptr<MessageSink> sink)
    : state_(std::make_shared<State>(std::move(executor), std::move(handler), std::move(sink))) {}

Session::~Session() { state_->end(); }

void Session::on_line(std::string_view line) { state_->on_line(line); }

void Session::on_oversized_line() {
  // The line's content was dropped, so its id is unknown and the error goes out with a null id.
  state_->send_error(kNullId, {kParseError,
                               fmt::format("Parse error: the line is longer than {} bytes", kMaxLineBytes),
                               std::nullopt});
}

void Session::end() { state_->end(); }

bool Session::initialized() const { return state_->initialized.load(); }

std::size_t Session::calls_in_flight() const {
  std::lock_guard lock(state_->mutex);
  // Counts calls still owed an answer. A cancelled call is not included, even if its coroutine is
  // still winding down.
  return state_->calls.size();
}

}  // namespace lv::mcp::protocol
