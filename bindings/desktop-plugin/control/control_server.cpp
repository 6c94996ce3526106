/*
 * Accepts local socket connections, runs their requests as asio coroutines and writes back
 * newline-terminated replies. Each connection has a reader and a writer task on one strand; after
 * the token line the reader starts a separate task per request, and these hand their replies to
 * the writer. dispatch looks the method up in kMethods, then answers directly, asks the window, or
 * sends blocking work to the runtime's pool and awaits a OneShot. Long operations are registered,
 * so their outcome stays available after a wait has timed out. Shutdown joins the threads before
 * destroying the io_context.
 */
#include "bindings/desktop-plugin/control/control_server.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/desktop-plugin/control/control_answers.hpp"
#include "bindings/desktop-plugin/control/control_command.hpp"
#include "bindings/desktop-plugin/control/control_operations.hpp"
#include "bindings/desktop-plugin/control/drawing_methods.hpp"
#include "bindings/desktop-plugin/analysis_requests.hpp"
#include "bindings/desktop-plugin/control/control_results.hpp"
#include "bindings/desktop-plugin/control/entity_refs.hpp"
#include "bindings/desktop-plugin/control/executor.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/model_commands.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/bug_report/bug_report_request.hpp"
#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "bindings/desktop-plugin/shell/control_clients.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "core/document/pick_resolution.hpp"
#include "core/document/summaries.hpp"
#include "bindings/desktop-plugin/services/version/version_policy.hpp"
#include "core/document/values/recovery.hpp"
#include "core/measure/measure_report.hpp"
#include "core/operations/operation_context.hpp"
#include "core/surface_analysis/analyze_surfaces.hpp"
#include "core/surface_analysis/report_json.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::control {

namespace {

using asio::awaitable;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;
using Socket = asio::local::stream_protocol::socket;
using ClientName = std::shared_ptr<const std::optional<std::string>>;

// ---- The table of methods --------------------------------------------------

enum class Route { Direct, View, OperationStatus, BugReport, Analysis, Executor, Drawing, OpenFile };
// How long the request waits for its work.
enum class Wait { None, View, OpenFile, LongOperation, StatusWait };

// The row steers a request: edit is read by the version gate, route picks the branch in dispatch,
// and long_op makes tracked_work register the operation, limit the wait and add operationId to the
// reply. A new method needs a row here and, for a shared route, a branch in the code that route
// leads to.
struct MethodRow {
  std::string_view name;
  Route route;
  bool edit;    // refused while the version policy blocks editing
  bool long_op;  // registered in the operation registry
  Wait wait;
  bool served;  // its work exists in this build
};

// Every method of protocol version 1. A row not served answers as an
// unknown method until its work lands.
constexpr std::array<MethodRow, 44> kMethods{{
    {"status", Route::Direct, false, false, Wait::None, true},
    {"list_models", Route::Direct, false, false, Wait::None, true},
    {"get_model", Route::Direct, false, false, Wait::None, true},
    {"list_materials", Route::Direct, false, false, Wait::None, true},
    {"open_file", Route::OpenFile, false, true, Wait::OpenFile, true},
    {"operation_status", Route::OperationStatus, false, false, Wait::StatusWait, true},
    {"prepare_bug_report", Route::BugReport, false, false, Wait::None, true},
    {"fit", Route::View, false, false, Wait::View, true},
    {"get_selection", Route::View, false, false, Wait::View, true},
    {"set_display_mode", Route::View, false, false, Wait::View, true},
    {"set_selection", Route::View, false, false, Wait::View, true},
    {"set_view", Route::View, false, false, Wait::View, true},
    {"close_model", Route::View, false, false, Wait::View, true},
    {"render_views", Route::View, false, false, Wait::View, true},
    {"check_design", Route::Analysis, false, false, Wait::None, true},
    {"analyze_surfaces", Route::Analysis, false, false, Wait::None, true},
    {"measure", Route::Analysis, false, false, Wait::None, true},
    {"new_part", Route::Executor, true, true, Wait::LongOperation, true},
    {"new_assembly", Route::Executor, true, true, Wait::LongOperation, true},
    {"convert_to_part", Route::Executor, true, true, Wait::LongOperation, true},
    {"apply_operations", Route::Executor, true, true, Wait::LongOperation, true},
    {"apply_assembly_operations", Route::Executor, true, true, Wait::LongOperation, true},
    {"undo", Route::Executor, true, true, Wait::LongOperation, true},
    {"redo", Route::Executor, true, true, Wait::LongOperation, true},
    {"rebuild_part", Route::Executor, false, true, Wait::LongOperation, true},
    {"import_dxf", Route::Executor, false, true, Wait::LongOperation, true},
    {"inspect_dxf", Route::Executor, false, false, Wait::None, true},
    {"save_part", Route::Executor, false, false, Wait::None, true},
    {"export_model", Route::Executor, false, false, Wait::None, true},
    {"export_sketch_dxf", Route::Executor, false, false, Wait::None, true},
    {"get_document", Route::Executor, false, false, Wait::None, true},
    {"solve_sketch", Route::Executor, false, false, Wait::None, true},
    {"edit_sketch", Route::Executor, false, false, Wait::None, true},
    {"mass_properties", Route::Executor, false, false, Wait::None, true},
    {"recognize_features", Route::Executor, false, false, Wait::None, true},
    {"get_assembly", Route::Executor, false, false, Wait::None, true},
    {"solve_assembly", Route::Executor, false, false, Wait::None, true},
    {"assembly_bom", Route::Executor, false, false, Wait::None, true},
    {"check_interference", Route::Executor, false, false, Wait::None, true},
    {"mate_options", Route::Executor, false, false, Wait::None, true},
    {"new_drawing", Route::Drawing, true, true, Wait::LongOperation, true},
    {"apply_drawing_operations", Route::Drawing, true, true, Wait::LongOperation, true},
    {"get_drawing", Route::Drawing, false, false, Wait::None, true},
    {"export_drawing", Route::Drawing, false, false, Wait::None, true},
}};

// The nine editing methods, served or not: the version gate refuses them
// by name while this version is blocked.
bool is_edit_method(std::string_view name) noexcept {
  for (const MethodRow& row : kMethods) {
    if (row.name == name) return row.edit;
  }
  // A name outside the table is not an edit, so it passes the version gate and is refused as an
  // unknown method afterwards.
  return false;
}

// The pointer leads into a constant table with static lifetime, so coroutines may keep a reference
// to the row across their suspensions.
const MethodRow* find_method(std::string_view name) noexcept {
  for (const MethodRow& row : kMethods) {
    if (row.served && row.name == name) return &row;
  }
  return nullptr;
}

// ---- One-shot answers awaited by a task ------------------------------------

// An answer that another thread hands over once, awaited by a task on the
// strand the slot belongs to, with or without a deadline. Everything but
// deliver() and close() runs on that strand.
template <class T>
class OneShot : public std::enable_shared_from_this<OneShot<T>> {
 public:
  // The timer runs on the slot's strand and serves as the wake-up signal: cancelling it resumes a
  // waiting task.
  explicit OneShot(const asio::any_io_executor& strand) : strand_(strand), timer_(strand) {}

  // May be called from any thread, since the work is posted to the strand. The first value wins
  // and one that comes after close is dropped. The shared pointer in the handler keeps the slot
  // alive when the waiting task has already timed out and gone.
  void deliver(T value) {
    asio::post(strand_, [self = this->shared_from_this(), value = std::move(value)]() mutable {
      if (!self->value_ && !self->closed_) self->value_ = std::move(value);
      self->timer_.cancel();
    });
  }
  // Ends a wait that can no longer be answered. A value delivered earlier is kept, and wait looks
  // at the value first, so closing afterwards does not hide an answer.
  void close() {
    asio::post(strand_, [self = this->shared_from_this()] {
      self->closed_ = true;
      self->timer_.cancel();
    });
  }

  enum class End { Answered, Closed, TimedOut };
  // Waits for the answer, the close or the deadline, whichever comes first.
  awaitable<End> wait(std::optional<Clock::time_point> deadline) {
    // There is no suspension between the tests and the timer wait, and deliver and close change
    // the state on the same strand, so a wake-up cannot slip in between unseen. The value is
    // tested before the deadline, so an answer that is already there counts even when the time is
    // up.
    for (;;) {
      if (value_) co_return End::Answered;
      if (closed_) co_return End::Closed;
      if (deadline && Clock::now() >= *deadline) co_return End::TimedOut;
      // Without a deadline the timer is set to the far end of the clock and ends only by being
      // cancelled.
      timer_.expires_at(deadline.value_or(Clock::time_point::max()));
      std::error_code ec;
      // A cancelled timer reports an error code; it is caught in ec instead of being thrown, and
      // ignored because the next round judges by the state alone.
      co_await timer_.async_wait(asio::redirect_error(use_awaitable, ec));
    }
  }
  // Valid only after wait has returned Answered; before that the optional is empty.
  T& value() { return *value_; }

 private:
  asio::any_io_executor strand_;
  asio::steady_timer timer_;
  std::optional<T> value_;
  bool closed_ = false;
};

// The sending side: closes the slot when it goes unused.
template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShot<T>> slot) : slot_(std::move(slot)) {}
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  // If the callback that holds the sender is dropped without being called, the waiting task ends
  // with Closed instead of sleeping until its deadline, or for ever when it has none.
  ~OneShotSender() {
    if (!sent_) slot_->close();
  }
  void send(T value) {
    if (sent_) return;
    sent_ = true;
    slot_->deliver(std::move(value));
  }

 private:
  std::shared_ptr<OneShot<T>> slot_;
  bool sent_ = false;
};

// Rounds down to whole seconds: 1500 ms gives "1" and 120000 ms gives "120".
std::string seconds_text(std::chrono::milliseconds limit) {
  return fmt::format("{}", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

// ---- The server's state ----------------------------------------------------

struct ControlServer::Impl : std::enable_shared_from_this<ControlServer::Impl> {
  std::shared_ptr<App> app;
  ControlLimits limits;
  // Owned so that the destructor can end it while the state lives on: its
  // suspended tasks are destroyed with it and let go of the state.
  std::unique_ptr<asio::io_context> io_owner = std::make_unique<asio::io_context>();
  // Refers into io_owner and so must be declared after it. Once stop has reset the owner this
  // reference must not be used.
  asio::io_context& io = *io_owner;
  // Keeps io.run() from returning while no task is pending, as before the first connection; stop
  // releases it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::vector<std::thread> threads;
  std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor;
  bool stopped = false;  // by the owner's thread alone

  Impl(std::shared_ptr<App> a, ControlLimits l) : app(std::move(a)), limits(l) {}

  void log(std::string_view line) const { log_line(*app, line); }
  std::shared_ptr<shell::UiBridge> bridge() const {
    return app->host ? app->host->state().try_get<shell::UiBridge>() : nullptr;
  }
  // Emits through the shell when there is one (so that a failure is seen),
  // else through the application's event sink.
  std::expected<void, std::string> emit(std::string_view event, std::string payload) const {
    if (app->host) return app->host->emit(event, std::move(payload));
    // With neither a shell nor a sink the event is dropped and the call still counts as a success.
    if (app->events) app->events(event, std::move(payload));
    return {};
  }

  awaitable<void> accept_loop(std::string token);
  void start_connection(Socket socket, std::string token);

  // Starts a job on the blocking pool; its answer arrives in the slot,
  // which the calling task awaits without blocking. (Kept out of the
  // coroutines: a callable built inside a co_await expression is a
  // temporary that g++ 12 may destroy twice.)
  template <class T>
  std::shared_ptr<OneShot<std::expected<T, document::CommandError>>> start_job(
      const asio::any_io_executor& strand, std::function<std::expected<T, document::CommandError>()> job) {
    using Result = std::expected<T, document::CommandError>;
    // The slot is shared by the waiting task and the pool's callback, so either may go first. The
    // callback delivers without a OneShotSender, so nothing closes this slot and a wait without a
    // deadline ends with Answered.
    auto slot = std::make_shared<OneShot<Result>>(strand);
    app->runtime->run_blocking<T>(
        std::move(job), [slot](Result result) { slot->deliver(std::move(result)); }, /*keep_awake=*/false);
    return slot;
  }

  awaitable<Outcome> dispatch(std::string method, json::JsonValue params, ClientName client_name);
  awaitable<Outcome> ui_bridge_request(std::string method, json::JsonValue params, std::chrono::milliseconds timeout);
  awaitable<Outcome> executor_path(const MethodRow& row, json::JsonValue params, ClientName client_name);
  // The drawing methods (and undo and redo of a drawing), and check_design.
  awaitable<Outcome> drawing_path(const MethodRow& row, json::JsonValue params, ClientName client_name);
  awaitable<Outcome> check_design(json::JsonValue params);
  // The registration, job, announcement and bounded wait every model
  // method shares once its parameters are read: `work` runs on the blocking
  // pool; a committed change is announced as a drawing change when
  // `drawing` is set, else as a model change.
  using WorkAnswer = std::expected<ExecOutput, document::CommandError>;
  awaitable<Outcome> tracked_work(const MethodRow& row, std::string method, std::optional<std::string> registry_model,
                                  std::optional<std::string> request_id, std::function<WorkAnswer()> work,
                                  bool drawing, ClientName client_name, std::optional<std::string> granted_path);
  awaitable<Outcome> open_file(json::JsonValue params);
  awaitable<Outcome> operation_status(json::JsonValue params);
  // Runs a job that gives a value on the blocking pool, awaited without a
  // time limit; its command error is the reply. The job is taken from the
  // caller's named local (see start_job).
  awaitable<Outcome> value_job(std::function<std::expected<json::JsonValue, document::CommandError>()>& job);
  awaitable<Outcome> analysis_job(std::string method, json::JsonValue params);
  awaitable<Outcome> prepare_bug_report(json::JsonValue params);
  Outcome status() const;
  Outcome get_model(const json::JsonValue& params) const;
};

// ---- Connections -----------------------------------------------------------

namespace {

// One client connection. Its members are touched only on its strand.
struct Connection : std::enable_shared_from_this<Connection> {
  Connection(Socket s, const asio::any_io_executor& strand, std::function<void(std::string_view)> log_to)
      : socket(std::move(s)), wake(strand), strand(strand), log(std::move(log_to)) {}
  Socket socket;
  asio::steady_timer wake;
  asio::any_io_executor strand;
  std::deque<std::string> queue;  // reply texts, unbounded
  // Raised by the reader before it starts a request task and lowered together with the push of the
  // reply. The writer uses it to know that more replies are coming after the input has ended.
  std::size_t requests = 0;       // request tasks not yet answered
  bool input_done = false;        // the reader has stopped: no more requests
  bool writer_gone = false;       // a write failed: replies are dropped
  // The server's log: a connection that ends otherwise than by its
  // client's end of input says why there before it closes.
  std::function<void(std::string_view)> log;

  void push(std::string text) {
    if (!writer_gone) queue.push_back(std::move(text));
    // Wakes the writer if it is asleep. If it is in the middle of a write there is nothing to
    // cancel, and it finds the new text when it tests the queue again.
    wake.cancel();
  }
  void finish_input() {
    input_done = true;
    wake.cancel();
  }

  // Writes queued replies until the input has ended, every request has
  // answered and the queue is empty, or a write fails.
  awaitable<void> writer() {
    // The coroutine holds only a plain this, so this pointer keeps the connection alive until the
    // writer has closed the socket.
    auto self = shared_from_this();
    for (;;) {
      // The queue is tested again after each write, because replies can be pushed while the write
      // is suspended. The text is moved out to a local first, so the buffer being sent does not
      // depend on the queue.
      while (!queue.empty() && !writer_gone) {
        std::string text = std::move(queue.front());
        queue.pop_front();
        text.push_back('\n');
        std::error_code ec;
        co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(use_awaitable, ec));
        if (ec) {
          log(fmt::format("[control] a reply could not be sent ({}); the connection takes no more replies",
                          ec.message()));
          writer_gone = true;
          queue.clear();
          std::error_code ignored;
          // Only the sending half is shut down. The reader goes on until the client's input ends,
          // and later replies are discarded in push.
          socket.shutdown(Socket::shutdown_send, ignored);
        }
      }
      // Tested only when the queue is drained. If the input ends with two requests still open, the
      // writer sleeps, sends each reply as it is pushed, and leaves after the second.
      if (input_done && requests == 0) break;
      wake.expires_at(Clock::time_point::max());
      std::error_code ec;
      co_await wake.async_wait(asio::redirect_error(use_awaitable, ec));
    }
    std::error_code ignored;
    socket.shutdown(Socket::shutdown_both, ignored);
    socket.close(ignored);
  }
};

// Reads the next line; false when the connection has ended (end of input,
// a read error, an over-long line or one that is not UTF-8). An end other
// than the end of input is logged.
awaitable<bool> read_control_line(Connection& connection, LineReader& reader, std::string& line) {
  std::array<char, kReadBufferBytes> buffer{};
  for (;;) {
    // Buffered text is tried before the socket is read, because one read can bring several lines;
    // reading first could wait for input while a complete line is already there.
    switch (reader.next(line)) {
      case LineReader::Next::Line: co_return true;
      case LineReader::Next::Close:
        connection.log(fmt::format("[control] a connection is closed: it sent {}", reader.fault()));
        co_return false;
      case LineReader::Next::NeedMore: break;
    }
    std::error_code ec;
    const std::size_t got =
        co_await connection.socket.async_read_some(asio::buffer(buffer), asio::redirect_error(use_awaitable, ec));
    if (ec && ec != asio::error::eof) {
      connection.log(fmt::format("[control] a connection is closed: reading from it failed ({})", ec.message()));
    }
    // End of input and read errors both end the connection here, and an unfinished last line is
    // not handed out.
    if (ec || got == 0) co_return false;
    reader.feed(std::string_view(buffer.data(), got));
  }
}

// The peer's user must be this process's user.
bool peer_is_this_user(Socket& socket) {
  // SO_PEERCRED makes the kernel report the user of the process at the other end, so the answer
  // does not rest on anything the client sends. A failed query or an unexpected length counts as a
  // different user.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == ::geteuid();
}

}  // namespace

namespace {

// Runs on a strand of its own, so a slow request does not hold up later ones on the same
// connection. Replies can therefore leave in another order than the requests came, and the id ties
// each to its request.
awaitable<void> handle_control_request(std::shared_ptr<ControlServer::Impl> server, std::shared_ptr<Connection> connection,
                                       std::string line, ClientName client_name) {
  std::string text;
  try {
    auto request = parse_control_request(line);
    if (!request) {
      text = reply_text(nullptr, std::unexpected(std::move(request.error())));
    } else {
      json::JsonValue id = std::move(request->id);
      Outcome outcome = co_await server->dispatch(std::move(request->method), std::move(request->params), client_name);
      text = reply_text(std::move(id), std::move(outcome));
    }
  } catch (const std::exception& e) {
    // An exception becomes a reply with a null id, so the request is still answered and the
    // connection's count still falls.
    text = reply_text(nullptr, std::unexpected(wire_error("internal", fmt::format("worker failed: {}", e.what()))));
  }
  // The connection belongs to another strand, so the reply is posted there. Lowering the count and
  // queueing the text in one handler keeps the writer from seeing zero open requests before the
  // last reply is in the queue.
  asio::post(connection->strand, [connection, text = std::move(text)]() mutable {
    --connection->requests;
    connection->push(std::move(text));
  });
}

// Ties the entry in the client list to a scope. It cannot be copied, since a second destructor
// would remove the same id again. In the connection task the scope closes before the second
// clients event, so that payload no longer counts the client that left.
struct ClientTicket {
  explicit ClientTicket(std::uint64_t ticket) : id(ticket) {}
  ClientTicket(const ClientTicket&) = delete;
  ClientTicket& operator=(const ClientTicket&) = delete;
  ~ClientTicket() { shell::remove_control_client(id); }
  const std::uint64_t id;
};

// The first line must carry the token; until it matches, no line is treated as a request. Every
// way out calls finish_input, without which the writer would wait for ever and the socket would
// stay open.
awaitable<void> handle_control_connection(std::shared_ptr<ControlServer::Impl> server,
                                          std::shared_ptr<Connection> connection, std::string token) {
  LineReader reader;
  std::string line;
  if (!co_await read_control_line(*connection, reader, line)) {
    connection->finish_input();
    co_return;
  }
  if (!tokens_match(presented_token(line), token)) {
    // The refusal is queued before the input is finished, so the writer sends it and then closes
    // the connection.
    connection->push(hello_refusal_text());
    connection->finish_input();
    co_return;
  }
  connection->push(hello_reply_text(shell::app_version(), server->app->state->kernel->kernel_name()));
  // Shared and constant, because request tasks on other strands and callbacks of the pool read the
  // name without a lock, possibly after the connection has gone.
  auto client_name = std::make_shared<const std::optional<std::string>>(hello_client_name(line));
  {
    // The client counts for as long as this task lives, also when the
    // server goes first and the task is destroyed while it waits.
    const ClientTicket ticket{shell::add_control_client(*client_name)};
    (void)server->emit(kControlClientsEvent, control_clients_payload());
    while (co_await read_control_line(*connection, reader, line)) {
      // Counted before the task starts: were it counted inside the task, the writer could see zero
      // after the end of input and close with a request still on its way.
      ++connection->requests;
      asio::co_spawn(asio::make_strand(server->io),
                     handle_control_request(server, connection, std::move(line), client_name),
                     [](const std::exception_ptr&) {});
    }
  }
  (void)server->emit(kControlClientsEvent, control_clients_payload());
  connection->finish_input();
}

}  // namespace

void ControlServer::Impl::start_connection(Socket socket, std::string token) {
  // The socket must have been created on a strand, as accept_loop and serve_connection do. Reader
  // and writer are both started on it, which is why the connection's members need no mutex.
  auto strand = socket.get_executor();
  // The log callback holds the application weakly, so the connection does not prolong its life; a
  // line logged after its end is dropped.
  auto connection = std::make_shared<Connection>(std::move(socket), strand,
                                                 [app = std::weak_ptr<App>(app)](std::string_view line) {
                                                   if (const auto held = app.lock()) log_line(*held, line);
                                                 });
  asio::co_spawn(strand, connection->writer(), [](const std::exception_ptr&) {});
  asio::co_spawn(strand, handle_control_connection(shared_from_this(), connection, std::move(token)),
                 [connection](const std::exception_ptr& failure) {
                   // The reader stopped by a fault: end as at the end of input.
                   if (!failure) return;
                   // Kept when something other than a std::exception was thrown, since the empty
                   // catch below leaves it as it is.
                   std::string why = "not a standard exception";
                   try {
                     std::rethrow_exception(failure);
                   } catch (const std::exception& e) {
                     why = e.what();
                   } catch (...) {
                   }
                   connection->log(fmt::format("[control] a connection is closed: its reader failed ({})", why));
                   connection->finish_input();
                 });
}

awaitable<void> ControlServer::Impl::accept_loop(std::string token) {
  auto self = shared_from_this();
  for (;;) {
    // A new strand for each socket lets connections run in parallel on the server's threads while
    // each stays serial in itself.
    Socket socket(asio::make_strand(io));
    std::error_code ec;
    co_await acceptor->async_accept(socket, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      // Aborted means the acceptor was closed or cancelled, which ends the loop. Other errors are
      // retried after a pause, so a lasting one, such as having no free descriptors, does not turn
      // into a busy loop.
      if (ec == asio::error::operation_aborted) co_return;
      log(fmt::format("[control] accept failed: {}", ec.message()));
      asio::steady_timer pause(io, kAcceptRetry);
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    // Another user's process never gets an answer.
    if (!peer_is_this_user(socket)) {
      socket.close(ec);
      continue;
    }
    start_connection(std::move(socket), token);
  }
}

// ---- The UI bridge ---------------------------------------------------------

awaitable<Outcome> ControlServer::Impl::ui_bridge_request(std::string method, json::JsonValue params,
                                                          std::chrono::milliseconds timeout) {
  const auto bridge = this->bridge();
  // Refused at once when there is no bridge or it is not ready, rather than after the full
  // timeout.
  if (!bridge || !bridge->ready()) {
    co_return std::unexpected(wire_error("ui_unavailable", "the Lumovessa window is not ready yet"));
  }
  using Slot = OneShot<shell::UiOutcome>;
  auto slot = std::make_shared<Slot>(co_await asio::this_coro::executor);
  // The callback given to the bridge must be copyable, so the sender, which is not, sits behind a
  // shared pointer. When the last copy of the callback goes, the sender's destructor closes the
  // slot.
  auto sender = std::make_shared<OneShotSender<shell::UiOutcome>>(slot);
  const std::uint64_t request_id =
      bridge->begin_request([sender](shell::UiOutcome outcome) { sender->send(std::move(outcome)); });
  sender.reset();  // the bridge's entry holds the only sender now
  json::JsonObject payload;
  payload.insert("requestId", request_id);
  payload.insert("method", method);
  payload.insert("params", std::move(params));
  if (auto sent = emit(kUiRequestEvent, json::to_compact_text(payload)); !sent) {
    // The question never reached the window, so its entry is taken back instead of waiting for an
    // answer.
    bridge->abandon_request(request_id);
    co_return std::unexpected(wire_error("ui_unavailable", fmt::format("cannot reach the window: {}", sent.error())));
  }
  switch (co_await slot->wait(Clock::now() + timeout)) {
    case Slot::End::Answered: co_return std::move(slot->value());
    case Slot::End::Closed: co_return std::unexpected(wire_error("internal", "UI request dropped"));
    case Slot::End::TimedOut: break;
  }
  // Gives up the entry after the timeout. Should an answer still come through the sender, it lands
  // in a slot that nobody reads.
  bridge->abandon_request(request_id);
  co_return std::unexpected(
      wire_error("timeout", fmt::format("the window did not answer '{}' in {}s", method, seconds_text(timeout))));
}

// ---- Direct answers --------------------------------------------------------

Outcome ControlServer::Impl::status() const {
  document::LumovessaState& state = *app->state;
  // An empty optional means that there is no recovery location, which differs from a location
  // whose list of snapshots is empty.
  std::optional<std::vector<document::RecoveryEntry>> snapshots;
  std::vector<document::RecoveryEntry> earlier;
  if (app->host) {
    if (const auto recovery = app->host->state().try_get<document::RecoveryState>()) {
      // The location is tested and both lists are built under the one lock, so they describe the
      // same location.
      const std::lock_guard lock(recovery->mutex);
      if (recovery->location) {
        snapshots = document::list_current_snapshots(*recovery->location);
        earlier = document::list_earlier_snapshots(*recovery->location);
      }
    }
  }
  const auto bridge = this->bridge();
  json::JsonValue result = status_result_value(document::list_model_summaries(state.registry), snapshots,
                                               shell::app_version(), state.kernel->kernel_name(),
                                               bridge && bridge->ready(), earlier);
  json::JsonArray busy;
  for (const auto& record : operations::list_operations(*state.operations)) {
    busy.push_back(running_operation_value(record));
  }
  if (json::JsonObject* object = result.as_object()) object->insert("busy", std::move(busy));
  return result;
}

Outcome ControlServer::Impl::get_model(const json::JsonValue& params) const {
  auto id = required_string_param(params, "modelId");
  if (!id) return std::unexpected(id.error());
  auto summary = document::model_by_id(app->state->registry, *id);
  if (!summary) return std::unexpected(control_error_from(summary.error()));
  json::JsonValue result = part::model_summary_object(*summary);
  const auto running = operations::list_operations(*app->state->operations, *id);
  // The member is added only while an operation runs on this model, so its absence tells the
  // client that the model is free.
  if (json::JsonObject* object = result.as_object(); object != nullptr && !running.empty()) {
    object->insert("busy", running_operation_value(running.front()));
  }
  return result;
}

// ---- operation_status ------------------------------------------------------

awaitable<Outcome> ControlServer::Impl::operation_status(json::JsonValue params) {
  const OperationStatusArgs args = read_operation_status_args(params);
  auto registry = app->state->operations;
  if (!args.key) co_return operations_list_value(*registry);
  // The cancel request goes out before the wait, so one call with cancel and wait can already
  // return the cancelled record. Its result is ignored, because the record found afterwards tells
  // the client how things stand.
  if (args.cancel) (void)operations::cancel_operation(*registry, *args.key);
  // wait_for_operation blocks its thread on a condition variable, so it runs on the pool; on an io
  // thread it would hold up the other connections. The key is copied into the job, and the
  // registry is held by its shared pointer.
  std::function<std::expected<std::optional<operations::OperationRecord>, document::CommandError>()> job =
      [registry, key = *args.key, wait = args.wait] { return wait_for_operation(*registry, key, wait); };
  const asio::any_io_executor strand = co_await asio::this_coro::executor;
  auto slot = start_job(strand, std::move(job));
  (void)co_await slot->wait(std::nullopt);
  auto& found = slot->value();
  if (!found) co_return std::unexpected(control_error_from(found.error()));
  co_return operation_status_reply(*found);
}

// ---- Analysis jobs -------------------------------------------------------------

awaitable<Outcome> ControlServer::Impl::value_job(
    std::function<std::expected<json::JsonValue, document::CommandError>()>& job) {
  // The job is a reference into the calling coroutine's frame, which stays alive while that
  // coroutine awaits this one. It is moved from here and must not be used again by the caller.
  const asio::any_io_executor strand = co_await asio::this_coro::executor;
  auto slot = start_job(strand, std::move(job));
  (void)co_await slot->wait(std::nullopt);
  auto& answer = slot->value();
  if (!answer) co_return std::unexpected(control_error_from(answer.error()));
  co_return std::move(*answer);
}

awaitable<Outcome> ControlServer::Impl::analysis_job(std::string method, json::JsonValue params) {
  using Answer = std::expected<json::JsonValue, document::CommandError>;
  std::shared_ptr<document::LumovessaState> state = app->state;
  std::function<Answer()> job;
  if (method == "measure") {
    // Parameters are read before a job exists, so a malformed request is refused without using a
    // pool thread. The job then owns the read request and needs nothing from this frame.
    auto read = read_measure_params(params);
    if (!read) co_return std::unexpected(control_error_from(read.error()));
    job = [state, request = std::move(*read)]() -> Answer {
      auto result = document::measure_picks(*state, request.model_id, request.a, request.b);
      if (!result) return std::unexpected(std::move(result.error()));
      return value_of_text(measure::measure_result_text(*result));
    };
  } else {
    auto read = read_analyze_request(params);
    if (!read) co_return std::unexpected(control_error_from(read.error()));
    job = [state, request = std::move(*read)]() -> Answer {
      auto report = surface_analysis::analyze_surface_continuity(*state, request.first, request.second);
      if (!report) return std::unexpected(std::move(report.error()));
      return surface_analysis::report_value(*report);
    };
  }
  co_return co_await value_job(job);
}

// ---- prepare_bug_report ------------------------------------------------------

awaitable<Outcome> ControlServer::Impl::prepare_bug_report(json::JsonValue params) {
  auto request = bug_report::read_bug_report_request(params);
  if (!request) co_return std::unexpected(control_error_from(request.error()));
  // Stays empty when no model information is wanted or when none can be chosen; the report is then
  // written without it.
  std::optional<document::BugReportModelInfo> model;
  if (request->input.include_model_info) {
    // The models open when the page is asked; any failure of the question
    // leaves the choice to the open models.
    const auto summaries = document::list_model_summaries(app->state->registry);
    std::string method(bug_report::kActiveModelMethod);
    json::JsonValue question = json::JsonObject();
    Outcome answer = co_await ui_bridge_request(std::move(method), std::move(question), limits.active_model);
    std::optional<json::JsonValue> page;
    // A refusal or a timeout leaves page empty, so a missing window delays the report by at most
    // the limit and does not make it fail.
    if (answer) page = std::move(*answer);
    if (const auto id = bug_report::chosen_bug_report_model(page, summaries)) {
      model = bug_report::bug_report_model_info(app->state->registry, summaries, *id);
    }
  }
  using Answer = std::expected<json::JsonValue, document::CommandError>;
  std::function<Answer()> job = [app = app, input = std::move(request->input), model,
                                 open_mail = request->open_mail_app]() -> Answer {
    if (!app->host) {
      return std::unexpected(
          document::command_error(document::ErrorKind::Io, "no app data folder: the shell is not available"));
    }
    auto saved = bug_report::write_bug_report(*app->host, app->state->kernel->kernel_name(), input, model, open_mail);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return bug_report::prepared_bug_report_value(*saved, model.has_value());
  };
  co_return co_await value_job(job);
}

// ---- The executor path -----------------------------------------------------

namespace {

// Translates the answer of a job into the way its record is closed. An error is cancelled or
// failed by its kind; a success is committed when the output names a changed model and no_change
// otherwise. Both successes store the value, which is what a repeated request id gets back.
operations::OperationOutcome outcome_of(const std::expected<ExecOutput, document::CommandError>& answer) {
  if (!answer) {
    return answer.error().kind == document::ErrorKind::Cancelled
               ? operations::OperationOutcome::cancelled(answer.error().message)
               : operations::OperationOutcome::failed(answer.error().message);
  }
  const auto revision = result_revision(answer->value);
  return answer->changed_model ? operations::OperationOutcome::committed(revision, answer->value)
                               : operations::OperationOutcome::no_change(revision, answer->value);
}

}  // namespace

awaitable<Outcome> ControlServer::Impl::executor_path(const MethodRow& row, json::JsonValue params,
                                                      ClientName client_name) {
  const std::string method(row.name);
  std::optional<std::string> granted_path;
  // These members are picked out while params is still whole, since reading the command moves it
  // away. Only the path of save_part is remembered, and it is granted after the save has
  // succeeded.
  if (method == "save_part") {
    if (const json::JsonValue* path = params.find("path"); path != nullptr && path->is_string()) {
      granted_path = *path->as_string();
    }
  }
  std::optional<std::string> registry_model;
  if (const json::JsonValue* id = params.find("modelId"); id != nullptr && id->is_string()) {
    registry_model = *id->as_string();
  }
  // Only registered methods look at requestId; for the others the default stands for no id, and a
  // malformed one is ignored.
  auto request_id = row.long_op ? request_id_param(params) : std::expected<std::optional<std::string>, WireError>{};
  auto command = read_control_command(method, std::move(params));
  // When both the command and the request id are bad, the command's error is the one reported.
  if (!command) co_return std::unexpected(control_error_from(command.error()));
  if (!request_id) co_return std::unexpected(request_id.error());
  std::shared_ptr<document::LumovessaState> state = app->state;
  // std::function needs a copyable callable, hence the shared pointer. The work moves the command
  // out, so it may run only once.
  auto command_copy = std::make_shared<ControlCommand>(std::move(*command));
  // Named arguments, no temporaries across the suspension.
  std::function<WorkAnswer()> work = [state, command_copy] {
    return execute_control_command(*state, std::move(*command_copy));
  };
  std::optional<std::string> id = std::move(*request_id);
  Outcome outcome = co_await tracked_work(row, method, std::move(registry_model), std::move(id), std::move(work),
                                          /*drawing=*/false, std::move(client_name), std::move(granted_path));
  co_return outcome;
}

// Differs from executor_path in reading the call without consuming params, in passing no path to
// grant, and in having changes announced as drawing changes. undo and redo come here with their
// own rows, so they stay registered operations.
awaitable<Outcome> ControlServer::Impl::drawing_path(const MethodRow& row, json::JsonValue params,
                                                     ClientName client_name) {
  auto call = read_drawing_call(row.name, params);
  if (!call) co_return std::unexpected(control_error_from(call.error()));
  auto request_id = row.long_op ? request_id_param(params) : std::expected<std::optional<std::string>, WireError>{};
  if (!request_id) co_return std::unexpected(request_id.error());
  std::optional<std::string> registry_model;
  if (const json::JsonValue* id = params.find("modelId"); id != nullptr && id->is_string()) {
    registry_model = *id->as_string();
  }
  std::shared_ptr<document::LumovessaState> state = app->state;
  auto prepared = std::make_shared<const DrawingCall>(std::move(*call));
  std::function<WorkAnswer()> work = [state, prepared] { return run_drawing_call(*state, *prepared); };
  std::optional<std::string> id = std::move(*request_id);
  std::string method(row.name);
  Outcome outcome = co_await tracked_work(row, std::move(method), std::move(registry_model), std::move(id),
                                          std::move(work), /*drawing=*/true, std::move(client_name), std::nullopt);
  co_return outcome;
}

awaitable<Outcome> ControlServer::Impl::check_design(json::JsonValue params) {
  // The page's reader: both roads accept and refuse alike.
  auto request = decode_check_args(params);
  if (!request) co_return std::unexpected(control_error_from(request.error()));
  // Static because tracked_work keeps a reference to the row across its suspension. As long_op is
  // false, the check is not registered, its reply has no operationId and its wait has no deadline.
  static const MethodRow kCheckRow{"check_design", Route::Analysis, false, false, Wait::None, true};
  std::shared_ptr<document::LumovessaState> state = app->state;
  auto prepared = std::make_shared<const check::CheckRequest>(std::move(*request));
  std::function<WorkAnswer()> work = [state, prepared] { return run_check_design(*state, *prepared); };
  ClientName no_client = std::make_shared<const std::optional<std::string>>();
  Outcome outcome = co_await tracked_work(kCheckRow, std::string("check_design"), std::nullopt, std::nullopt,
                                          std::move(work), /*drawing=*/false, std::move(no_client), std::nullopt);
  co_return outcome;
}

awaitable<Outcome> ControlServer::Impl::tracked_work(const MethodRow& row, std::string method,
                                                     std::optional<std::string> registry_model,
                                                     std::optional<std::string> request_id,
                                                     std::function<WorkAnswer()> work, bool drawing,
                                                     ClientName client_name, std::optional<std::string> granted_path) {
  std::shared_ptr<operations::OperationGuard> guard;
  std::string operation_id;
  if (row.long_op) {
    // Registering is the gate for long operations. A known request id returns the earlier outcome
    // and a busy model is refused, both before any work starts. Otherwise the guard stands for the
    // new record and is shared with the job, so it outlives this coroutine's wait.
    auto begun = operations::begin_operation(app->state->operations, method, registry_model, request_id);
    if (auto* known = std::get_if<operations::DuplicateRequest>(&begun)) {
      co_return operation_outcome_reply(std::move(known->record));
    }
    if (auto* busy = std::get_if<operations::ModelBusy>(&begun)) co_return std::unexpected(busy_reply(busy->record));
    guard = std::make_shared<operations::OperationGuard>(std::move(std::get<operations::OperationGuard>(begun)));
    // The id is copied under the operation's mutex, because from now on others can reach the
    // record through the registry.
    const std::lock_guard lock(guard->operation()->mutex);
    operation_id = guard->operation()->record.operation_id;
  }

  using Answer = std::expected<ExecOutput, document::CommandError>;
  using Slot = OneShot<Answer>;
  auto slot = std::make_shared<Slot>(co_await asio::this_coro::executor);
  // The job finishes the record; the continuation announces a committed
  // change with the client's name, whether or not anybody still waits.
  app->runtime->run_blocking<ExecOutput>(
      [guard, work = std::move(work)]() -> Answer {
        Answer answer;
        {
          // The scope covers just the work, so the operation is current for the code called inside
          // and no longer when the record is finished. A method that is not registered gets an
          // empty handle.
          const operations::OperationScope scope(guard ? guard->operation() : operations::OperationHandle());
          answer = work();
        }
        // The record is closed before the answer travels back, so a client that has its reply and
        // asks operation_status does not find the operation still running.
        if (guard) guard->finish(outcome_of(answer));
        return answer;
      },
      [app = app, slot, client_name, granted_path, drawing](Answer answer) {
        // Grant and announcement come before the delivery, so both are done by the time the client
        // can read the reply and act on it.
        if (answer && granted_path && app->paths) app->paths->grant_path(*granted_path, true);
        if (answer && answer->changed_model) {
          if (drawing) {
            emit_drawing_changed(*app, *answer->changed_model, ChangeSource{.label = *client_name});
          } else {
            emit_model_changed(*app, *answer->changed_model, ChangeSource{.label = *client_name});
          }
        }
        slot->deliver(std::move(answer));
      },
      /*keep_awake=*/row.long_op);

  // The limit ends the waiting, not the work: the job keeps running and can still commit. Methods
  // that are not registered wait without a limit, since their clients would have no id to ask
  // about later.
  const auto deadline = row.long_op ? std::optional(Clock::now() + limits.long_operation) : std::nullopt;
  if (co_await slot->wait(deadline) == Slot::End::Answered) {
    Answer& answer = slot->value();
    if (!answer) co_return std::unexpected(control_error_from(answer.error()));
    json::JsonValue value = std::move(answer->value);
    if (json::JsonObject* object = value.as_object(); object != nullptr && row.long_op) {
      object->insert("operationId", operation_id);
    }
    co_return value;
  }
  // Reached when the deadline passed first. If the job finishes its record between the deadline
  // and this lookup, the status is no longer Running and the reply says so, pointing the client to
  // operation_status for the outcome.
  auto record = operations::lookup_operation(*app->state->operations, operation_id);
  if (!record) co_return std::unexpected(wire_error("internal", "operation record lost"));
  if (record->status != operations::OperationStatus::Running) co_return std::unexpected(finished_while_replying(*record));
  co_return std::unexpected(still_running_reply(*record));
}

// ---- open_file ---------------------------------------------------------------

awaitable<Outcome> ControlServer::Impl::open_file(json::JsonValue params) {
  auto path = required_string_param(params, "path");
  if (!path) co_return std::unexpected(path.error());
  if (path->empty() || path->front() != '/') co_return std::unexpected(wire_error("bad_request", "path must be absolute"));
  std::error_code ec;
  // The overload with an error code does not throw, so a path that cannot be examined is answered
  // as not found, just like a directory.
  if (!std::filesystem::is_regular_file(*path, ec)) {
    co_return std::unexpected(wire_error("not_found", fmt::format("no file at {}", *path)));
  }
  if (app->paths) app->paths->grant_path(*path, true);
  auto request_id = request_id_param(params);
  if (!request_id) co_return std::unexpected(request_id.error());
  // Registered without a model, since the id is not known until the file is open; a later request
  // with the same request id is still recognised.
  auto begun = operations::begin_operation(app->state->operations, std::string(kOpenFileTool), std::nullopt,
                                           *request_id);
  if (auto* known = std::get_if<operations::DuplicateRequest>(&begun)) {
    co_return operation_outcome_reply(std::move(known->record));
  }
  if (auto* busy = std::get_if<operations::ModelBusy>(&begun)) co_return std::unexpected(busy_reply(busy->record));
  auto guard = std::make_shared<operations::OperationGuard>(std::move(std::get<operations::OperationGuard>(begun)));
  std::string operation_id;
  {
    const std::lock_guard lock(guard->operation()->mutex);
    operation_id = guard->operation()->record.operation_id;
  }

  // Sent after registration, so a duplicate produces no event. The started and done events carry
  // the same operationId, by which the receiver can pair them.
  json::JsonObject started;
  started.insert("phase", "started");
  started.insert("operationId", operation_id);
  started.insert("path", *path);
  (void)emit(kOpenEvent, json::to_compact_text(started));

  using Answer = std::expected<part::ModelSummary, document::CommandError>;
  using Slot = OneShot<Answer>;
  auto slot = std::make_shared<Slot>(co_await asio::this_coro::executor);
  // The sender sits in the completion callback alone once it is reset below. If the pool drops
  // that callback, the slot closes and the client hears that the worker stopped instead of waiting
  // out the limit.
  auto sender = std::make_shared<OneShotSender<Answer>>(slot);
  std::shared_ptr<document::LumovessaState> state = app->state;
  auto self = shared_from_this();
  app->runtime->run_blocking<part::ModelSummary>(
      [state, guard, path = *path]() -> Answer { return open_file_in_operation(*state, *guard, path); },
      [self, sender, operation_id, path = *path](Answer answer) {
        // The done event is sent for success and failure alike, and also when the client's wait
        // has timed out, so a started phase does not stay open in the window.
        json::JsonObject done;
        done.insert("phase", "done");
        done.insert("operationId", operation_id);
        done.insert("path", path);
        done.insert("ok", answer.has_value());
        if (answer) {
          done.insert("modelId", answer->model_id);
        } else {
          done.insert("code", document::error_code(answer.error().kind));
          done.insert("error", answer.error().message);
        }
        (void)self->emit(kOpenEvent, json::to_compact_text(done));
        sender->send(std::move(answer));
      },
      /*keep_awake=*/false);
  sender.reset();

  switch (co_await slot->wait(Clock::now() + limits.open_file)) {
    case Slot::End::Answered: {
      Answer& answer = slot->value();
      if (!answer) co_return std::unexpected(control_error_from(answer.error()));
      json::JsonValue reply = part::model_summary_object(*answer);
      if (json::JsonObject* object = reply.as_object()) object->insert("operationId", operation_id);
      // Asks the window to take over the new model before the client is answered, so a follow-up
      // view request finds it more likely in place. The outcome is ignored: the model is open in
      // any case, and the wait is limited.
      json::JsonObject adopt;
      adopt.insert("modelId", answer->model_id);
      std::string adopt_method = "adopt_model";
      json::JsonValue adopt_params = std::move(adopt);
      (void)co_await ui_bridge_request(std::move(adopt_method), std::move(adopt_params), limits.adopt_model);
      co_return reply;
    }
    case Slot::End::Closed: co_return std::unexpected(wire_error("internal", "the open worker stopped"));
    case Slot::End::TimedOut: break;
  }
  auto record = operations::lookup_operation(*app->state->operations, operation_id);
  if (!record) co_return std::unexpected(wire_error("internal", "operation record lost"));
  if (record->status != operations::OperationStatus::Running) co_return std::unexpected(finished_while_replying(*record));
  // Starts from the common refusal and replaces only the hint, because here the client polls for a
  // model id rather than a revision.
  WireError still = still_running_reply(*record);
  still.hint = fmt::format(
      "the file keeps opening in Lumovessa (a large part replays every feature); do not open it again: call "
      "operation_status with operationId \"{}\" (wait up to 120 s, repeat) to get the model id when it is done, or "
      "cancel: true to stop it",
      operation_id);
  co_return std::unexpected(std::move(still));
}

// ---- The dispatcher ----------------------------------------------------------

awaitable<Outcome> ControlServer::Impl::dispatch(std::string method, json::JsonValue params, ClientName client_name) {
  if (method.empty()) co_return std::unexpected(wire_error("bad_request", "missing 'method'"));
  // The version gate, before any parameter is read or anything registered.
  if (is_edit_method(method) && app->host && version::editing_blocked(app->host->state()))
    co_return std::unexpected(wire_error("version_blocked", std::string(version::kVersionBlockedMessage)));
  // An edit method that is blocked has been refused above even if it is not served; here a row
  // that is not served is treated like an unknown name.
  const MethodRow* row = find_method(method);
  if (row == nullptr) co_return std::unexpected(wire_error("unknown_method", fmt::format("unknown method '{}'", method)));
  switch (row->route) {
    case Route::Direct:
      if (method == "status") co_return status();
      if (method == "get_model") co_return get_model(params);
      if (method == "list_models") co_return list_models_value(document::list_model_summaries(app->state->registry));
      // The remaining direct method, list_materials. A further direct row needs its own test
      // above, or it would be answered with the materials.
      co_return list_materials_value(params);
    case Route::View: {
      auto forwarded = prepare_view_request(method, params, app->state->registry);
      if (!forwarded) co_return std::unexpected(std::move(forwarded.error()));
      // Requests that make the window draw get a limit of their own, and the other view requests
      // share a second one.
      const bool drawn = method == "render_views" || method == "set_display_mode";
      const auto limit = drawn ? limits.drawn_request : limits.view_request;
      co_return co_await ui_bridge_request(method, std::move(*forwarded), limit);
    }
    case Route::OperationStatus: co_return co_await operation_status(std::move(params));
    case Route::OpenFile: co_return co_await open_file(std::move(params));
    case Route::Executor:
      // undo and redo of an open drawing take the drawing road.
      if ((method == "undo" || method == "redo") && names_open_drawing(*app->state, params)) {
        co_return co_await drawing_path(*row, std::move(params), std::move(client_name));
      }
      co_return co_await executor_path(*row, std::move(params), std::move(client_name));
    case Route::Drawing: co_return co_await drawing_path(*row, std::move(params), std::move(client_name));
    case Route::Analysis:
      if (method == "check_design") co_return co_await check_design(std::move(params));
      co_return co_await analysis_job(std::move(method), std::move(params));
    case Route::BugReport: co_return co_await prepare_bug_report(std::move(params));
  }
  co_return std::unexpected(wire_error("unknown_method", fmt::format("unknown method '{}'", method)));
}

// ---- The server ----------------------------------------------------------------

ControlServer::ControlServer(std::shared_ptr<App> app, ControlLimits limits, std::size_t threads)
    : impl_(std::make_shared<Impl>(std::move(app), limits)) {
  // At least one thread is started even when zero is asked for, as otherwise no task would ever
  // run. The threads use a plain pointer to the state, which holds because stop joins them before
  // the state can go.
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] { impl->io.run(); });
  }
}

ControlServer::~ControlServer() { stop(); }

// The order matters. The guard is released and the context stopped so that run returns; the
// threads are joined so that no handler is running; then the acceptor goes before the io_context
// it belongs to. Destroying the context frees the suspended tasks and their shared pointers to the
// state, while impl_ still holds it. A second call does nothing. It must not run on one of the
// server's own threads, which cannot join itself.
void ControlServer::stop() {
  if (std::exchange(impl_->stopped, true)) return;
  impl_->work.reset();
  impl_->io.stop();
  for (std::thread& thread : impl_->threads) thread.join();
  impl_->acceptor.reset();
  impl_->io_owner.reset();
}

void ControlServer::listen(shell::UniqueFd socket, std::string token) {
  auto acceptor = std::make_shared<asio::local::stream_protocol::acceptor>(impl_->io);
  std::error_code ec;
  // Ownership leaves the UniqueFd here. If the acceptor does not take the descriptor over, it has
  // to be closed by hand below; after a successful assign the acceptor closes it.
  const int fd = socket.release();
  acceptor->assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    impl_->log(fmt::format("[control] cannot start listener: {}", ec.message()));
    return;
  }
  // Stored before the loop is started, because accept_loop reads the member from a server thread.
  impl_->acceptor = acceptor;
  asio::co_spawn(impl_->io, impl_->accept_loop(std::move(token)), [](const std::exception_ptr&) {});
}

void ControlServer::serve_connection(shell::UniqueFd stream, std::string token) {
  Socket socket(asio::make_strand(impl_->io));
  std::error_code ec;
  const int fd = stream.release();
  socket.assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  // The same user check as in the accept loop; returning destroys the socket, which closes the
  // stream.
  if (!peer_is_this_user(socket)) return;
  impl_->start_connection(std::move(socket), std::move(token));
}

// Runs a request without a socket or token, through the same dispatch as a client's line. The
// promise is shared by the task and its completion handler. If the server stops first, both are
// destroyed with the task and the future reports a broken promise.
std::future<Outcome> ControlServer::dispatch(std::string method, json::JsonValue params,
                                             std::optional<std::string> client_name) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  auto name = std::make_shared<const std::optional<std::string>>(std::move(client_name));
  auto impl = impl_;
  asio::co_spawn(
      asio::make_strand(impl_->io),
      [impl, promise, method = std::move(method), params = std::move(params), name]() mutable -> awaitable<void> {
        promise->set_value(co_await impl->dispatch(std::move(method), std::move(params), name));
      },
      [promise](const std::exception_ptr& failure) {
        // An exception from the request is passed on to the future. set_exception itself throws
        // when the promise already has a result, and that is swallowed, since nothing is left to
        // report.
        if (failure) {
          try {
            promise->set_exception(failure);
          } catch (...) {
          }
        }
      });
  return future;
}

shell::ControlListener control_listener(std::shared_ptr<App> app, ControlLimits limits) {
  return [app = std::move(app), limits](shell::UniqueFd socket, std::string token) {
    auto server = std::make_shared<ControlServer>(app, limits);
    server->listen(std::move(socket), std::move(token));
    // The state of the shell receives the server; the local pointer ends with this call, and the
    // destructor of the last owner stops the server.
    if (app->host) app->host->state().manage(server);
  };
}

bool is_served_control_method(std::string_view method) noexcept { return find_method(method) != nullptr; }

}  // namespace lv::desktop_plugin::control
