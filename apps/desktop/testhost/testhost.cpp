// The loopback test host of the page: the real dispatcher, registry and
// kernel behind a small HTTP server on 127.0.0.1, so that a browser driven by
// the end-to-end tests runs the built page against the real back end.
//
//   lv_testhost <page folder> [<test pages folder>]
//
// Prints "listening on http://127.0.0.1:<port>" once it accepts requests and
// runs until SIGTERM or SIGINT, or until its parent process ends. HOME is a
// fresh temporary folder for its lifetime, so nothing of the user's is read
// or written.
//
// The services are set by the test through the environment:
//   LV_TESTHOST_HOME            a home the test prepared (config.json in the
//                               application-data folder naming loopback
//                               services, AI clients' folders); kept
//   LV_TESTHOST_CA_FILE         the one certificate authority the services'
//                               HTTPS client trusts
//   LV_TESTHOST_UPDATE_KEY      the public key updates are checked against
//   LV_TESTHOST_INSTALL_FOLDER  the folder an update replaces
//   LV_TESTHOST_MCP             the MCP server's path ("" for none; unset:
//                               the program's own lookup)
// No keyring is used: a sign-in lasts the run.
//
// What it serves:
//   GET  /, /<asset>            the built page (HTML with the policy header
//                               and the bridge script put first in <head>)
//   GET  /test/<page>           the test pages, the same way
//   GET  /lumovessa-bridge.js   window.lumovessa over HTTP
//   POST /invoke?name=N         body: the argument object; answers
//                               {"ok": true, "value": reply} or
//                               {"ok": false, "value": error value}
//   GET  /events                the events the program sends, as server-sent
//                               events {"event", "payload"}
//   GET  /kmesh/<path>          the mesh scheme (the path URI-encoded)
//   POST /open-url, /full-screen, /start-dragging   the window's actions
// and, to act as the OS and the window and to read what was recorded:
//   POST /_test/open-files      body: one path per line
//   POST /_test/menu?id=I       a native menu item chosen
//   POST /_test/close-requested the window's close button
//   POST /_test/deep-link       body: the URL
//   GET  /_test/recorded        {"commands", "calls", "openedUrls", "exits",
//                               "relaunches", "log"}; calls: [{"name",
//                               "args"}]
//   POST /_test/dialog          body: a JSON list of answers for the next
//                               file panels, each a path or null (dismissed);
//                               a panel with no answer left is dismissed
//   GET  /_test/dialogs         the panels shown: [{"kind", "title",
//                               "fileName", "filters"}]
//   GET  /_test/control         the control server's discovery file
//                               (control.json), for a client playing an AI
//                               assistant
//   GET  /_test/kernel-box.kdm  a box's display mesh as the kernel encodes it,
//        /_test/kernel-box.json and the kernel's face and edge ids of it
//   POST /_test/reset           forgets what was recorded and the panels'
//                               answers not taken, for a test that goes on
//                               to its next case with the same host

#include <fmt/format.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bindings/desktop-plugin/dispatcher.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/menu/tests/recording_builder.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/account/http_client.hpp"
#include "bindings/desktop-plugin/services/ai_clients/jobs.hpp"
#include "bindings/desktop-plugin/setup/app_assembly.hpp"
#include "bindings/desktop-plugin/setup/menu_events.hpp"
#include "bindings/desktop-plugin/setup/setup_plugin.hpp"
#include "bindings/desktop-plugin/setup/shell_context.hpp"
#include "bindings/desktop-plugin/shell/file_dialogs.hpp"
#include "bindings/desktop-plugin/shell/kmesh.hpp"
#include "bindings/desktop-plugin/shell_events.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "core/app_paths/app_paths.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace {

namespace fs = std::filesystem;
using lv::desktop_plugin::testing::RecordingHost;

constexpr std::string_view kBridgePath = "/lumovessa-bridge.js";
constexpr std::string_view kBridgeTag = "<script src=\"/lumovessa-bridge.js\"></script>";
constexpr double kKernelBoxChordTolerance = 0.1;
// A comment line now and then keeps an idle event stream from being closed.
constexpr auto kEventKeepAlive = std::chrono::seconds(10);
// How often a request waiting for a command's answer looks whether the host stops.
constexpr auto kStopPoll = std::chrono::milliseconds(200);
constexpr std::size_t kKeepAliveRequests = 100000;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string content_type(std::string_view path) {
  const auto ends = [&](std::string_view s) { return path.ends_with(s); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

// Every reply goes out as it is, the way the window's page scheme serves the
// page. Given a body, the HTTP library compresses any text reply the client
// accepts compressed, at brotli's highest quality: seconds of the host's time
// for each load of the page's 2 MB script, and again for every poll of the
// growing call record. A body handed over as a content provider of known
// length is sent unchanged.
void set_reply(httplib::Response& res, std::string body, const std::string& type) {
  if (body.empty()) {
    res.set_content(body, type);
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

// The bridge script goes first in <head>, before the page's own scripts.
std::string with_bridge(std::string html) {
  const std::size_t head = html.find("<head>");
  if (head == std::string::npos) return std::string(kBridgeTag) + html;
  html.insert(head + 6, kBridgeTag);
  return html;
}

std::string json_string(std::string_view text) {
  std::string out;
  lv::json::append_json_string(out, text);
  return out;
}

std::string json_strings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    lv::json::append_json_string(out, items[i]);
  }
  return out + "]";
}

// Event fan-out to every open event stream.
class EventHub {
 public:
  struct Stream {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> queue;
    bool closed = false;
  };

  std::shared_ptr<Stream> open() {
    auto stream = std::make_shared<Stream>();
    const std::lock_guard lock(mutex_);
    streams_.push_back(stream);
    return stream;
  }

  void publish(std::string_view event, const std::string& payload) {
    const std::string data =
        fmt::format("data: {{\"event\":{},\"payload\":{}}}\n\n", json_string(event), payload.empty() ? "null" : payload);
    const std::lock_guard lock(mutex_);
    std::erase_if(streams_, [](const std::weak_ptr<Stream>& s) { return s.expired(); });
    for (const auto& weak : streams_) {
      if (const auto stream = weak.lock()) {
        const std::lock_guard stream_lock(stream->mutex);
        stream->queue.push_back(data);
        stream->ready.notify_all();
      }
    }
  }

  void close_all() {
    const std::lock_guard lock(mutex_);
    for (const auto& weak : streams_) {
      if (const auto stream = weak.lock()) {
        const std::lock_guard stream_lock(stream->mutex);
        stream->closed = true;
        stream->ready.notify_all();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Stream>> streams_;
};

// The file panels, answered from a script the test sets: each panel takes
// the next answer (a path, or nothing for a dismissed panel) and is
// recorded.
class ScriptedDialogs : public lv::shell::DialogService {
 public:
  std::optional<std::string> show(const lv::shell::FileDialogRequest& request) override {
    const std::lock_guard lock(mutex_);
    std::string filters = "[";
    for (std::size_t i = 0; i < request.filters.size(); ++i) {
      const auto& f = request.filters[i];
      filters += fmt::format("{}{{\"name\":{},\"extensions\":{}}}", i > 0 ? "," : "", json_string(f.name), json_strings(f.extensions));
    }
    filters += "]";
    shown_.push_back(fmt::format("{{\"kind\":\"{}\",\"title\":{},\"fileName\":{},\"filters\":{}}}",
                                 request.kind == lv::shell::FileDialogKind::Save ? "save" : "open",
                                 request.title ? json_string(*request.title) : "null",
                                 request.file_name ? json_string(*request.file_name) : "null", filters));
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    if (!answer) return std::nullopt;
    return "file://" + *answer;
  }

  void script(std::deque<std::optional<std::string>> answers) {
    const std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
  }

  void reset() {
    const std::lock_guard lock(mutex_);
    answers_.clear();
    shown_.clear();
  }

  std::string shown() {
    const std::lock_guard lock(mutex_);
    std::string out = "[";
    for (std::size_t i = 0; i < shown_.size(); ++i) out += (i > 0 ? "," : "") + shown_[i];
    return out + "]";
  }

 private:
  std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<std::string> shown_;
};

// The MCP server where the test says it is (or nowhere).
class FixedAiClients final : public lv::ai_clients::AiClientsService {
 public:
  explicit FixedAiClients(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> locate_mcp_server() const override {
    return path_.empty() ? std::nullopt : std::optional(path_);
  }

 private:
  std::string path_;
};

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

class TestHost {
 public:
  TestHost(fs::path page_dir, std::optional<fs::path> test_dir, std::string bridge_script, std::string csp)
      : page_dir_(std::move(page_dir)),
        test_dir_(std::move(test_dir)),
        bridge_script_(std::move(bridge_script)),
        csp_(std::move(csp)) {}

  void start(const lv::setup::ShellContext& context) {
    host_ = std::make_shared<RecordingHost>();
    host_->app_data = lv::app_paths::app_data_folder();
    // Resources lie beside the host's executable, as beside the program's.
    std::error_code exe_error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", exe_error);
    if (!exe_error) host_->resources = exe.parent_path();
    host_->forward_events = [this](std::string_view event, const std::string& payload) { hub_.publish(event, payload); };
    // Registered before the application's own lookup, so it is the one.
    if (const auto mcp = environment("LV_TESTHOST_MCP")) {
      host_->state().manage(std::shared_ptr<lv::ai_clients::AiClientsService>(std::make_shared<FixedAiClients>(*mcp)));
    }
    app_ = lv::setup::assemble_application(host_);
    lv::setup::SetupInputs inputs;
    inputs.app = app_;
    inputs.args = {"lv_testhost"};
    inputs.working_directory = fs::current_path();
    inputs.process_id = static_cast<std::uint64_t>(::getpid());
    // A menu bar kept as data: the page's accelerators and recent files
    // reach it as they reach the window's.
    inputs.menu_builder = std::make_shared<lv::menu::testing::RecordingBuilder>();
    inputs.credential_store = nullptr;
    if (const auto ca = environment("LV_TESTHOST_CA_FILE")) {
      lv::account::HttpSettings settings;
      settings.ca_file = *ca;
      inputs.http_client = std::make_shared<lv::account::HttpClient>(settings);
    }
    if (const auto key = environment("LV_TESTHOST_UPDATE_KEY")) inputs.defaults.update_public_key = *key;
    if (const auto folder = environment("LV_TESTHOST_INSTALL_FOLDER")) inputs.install_folder = fs::path(*folder);
    lv::setup::setup_plugin(*host_, inputs);
    host_->state().manage<lv::shell::DialogService>(dialogs_);
    context_ = context;
    routes();
  }

  int bind() {
    // Small replies (meshes of a few kilobytes, command answers) go out at
    // once instead of waiting for the previous packet's acknowledgement.
    server_.set_tcp_nodelay(true);
    // A page fetches one mesh per body: keep its few connections open for
    // the whole load rather than a new one every five requests.
    server_.set_keep_alive_max_count(kKeepAliveRequests);
    return server_.bind_to_any_port("127.0.0.1");
  }
  bool listen() { return server_.listen_after_bind(); }

  void stop() {
    stopping_.store(true);
    hub_.close_all();
    server_.stop();
  }

  void shutdown() { app_->runtime->shutdown(); }

 private:
  void serve_file(const fs::path& root, std::string path, httplib::Response& res) {
    if (path.empty() || path == "/") path = "/index.html";
    // An asset path never climbs out of its folder.
    if (path.find("..") != std::string::npos) {
      res.status = 404;
      return;
    }
    const auto body = read_file(root / path.substr(1));
    if (!body) {
      res.status = 404;
      return;
    }
    if (path.ends_with(".html")) {
      res.set_header("Content-Security-Policy", csp_);
      set_reply(res, with_bridge(*body), content_type(path));
    } else {
      set_reply(res, *body, content_type(path));
    }
    res.set_header("Cache-Control", "no-store");
  }

  void record_command(std::string name, std::string args = "{}") {
    const std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("{{\"name\":{},\"args\":{}}}", json_string(name), args));
    commands_.push_back(std::move(name));
  }

  void routes() {
    server_.Get(std::string(kBridgePath), [this](const httplib::Request&, httplib::Response& res) {
      set_reply(res, bridge_script_, "text/javascript; charset=utf-8");
    });

    server_.Post("/invoke", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.get_param_value("name");
      // The arguments as sent when they are JSON, else as a text.
      const std::string args = req.body.empty() ? std::string("{}") : req.body;
      record_command(name, lv::json::read_raw_json_value(args) ? args : json_string(args));
      struct Slot {
        std::mutex mutex;
        std::condition_variable filled;
        std::optional<std::pair<bool, std::string>> answer;
      };
      auto slot = std::make_shared<Slot>();
      lv::desktop_plugin::CommandRequest request{
          name, req.body.empty() ? std::string("{}") : req.body,
          lv::desktop_plugin::Responder([slot](bool ok, std::string json) {
            {
              const std::lock_guard lock(slot->mutex);
              slot->answer.emplace(ok, std::move(json));
            }
            slot->filled.notify_one();
          })};
      if (!lv::desktop_plugin::dispatch_command(app_, request)) {
        request.reply.reject_text(fmt::format(fmt::runtime(lv::desktop_plugin::kUnknownCommandFormat), name));
      }
      // A command that never answers must not keep the host from stopping:
      // the server joins its request threads before it returns.
      std::unique_lock lock(slot->mutex);
      while (!slot->filled.wait_for(lock, kStopPoll, [&] { return slot->answer.has_value(); })) {
        if (stopping_.load()) {
          res.status = 503;
          return;
        }
      }
      // Always 200: a failed command is an answer, not a failed request.
      set_reply(res, fmt::format("{{\"ok\":{},\"value\":{}}}", slot->answer->first, slot->answer->second),
                      "application/json");
    });

    server_.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto stream = hub_.open();
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider("text/event-stream", [stream](std::size_t, httplib::DataSink& sink) {
        std::unique_lock lock(stream->mutex);
        if (stream->queue.empty() && !stream->closed) {
          // The first write opens the stream at the page's end.
          static constexpr std::string_view kOpened = ": open\n\n";
          lock.unlock();
          if (!sink.write(kOpened.data(), kOpened.size())) return false;
          lock.lock();
          stream->ready.wait_for(lock, kEventKeepAlive, [&] { return !stream->queue.empty() || stream->closed; });
        }
        if (stream->closed) return false;
        std::deque<std::string> batch = std::exchange(stream->queue, {});
        lock.unlock();
        for (const std::string& data : batch) {
          if (!sink.write(data.data(), data.size())) return false;
        }
        return true;
      });
    });

    server_.Get(R"(/kmesh/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      // The encoded path after the prefix, decoded once, as the window's
      // scheme handler does.
      const std::string_view target(req.target);
      const std::string decoded = lv::shell::decode_kmesh_path(target.substr(std::string_view("/kmesh").size()));
      const lv::shell::KmeshResponse answer = lv::shell::serve_kmesh_blocking(*app_->state, decoded);
      res.status = answer.status;
      std::string type = "application/octet-stream";
      for (const auto& [key, value] : answer.headers) {
        if (key == "content-type") {
          type = value;
        } else {
          res.set_header(key.c_str(), value);
        }
      }
      if (answer.status == 200) set_reply(res, std::string(answer.body.begin(), answer.body.end()), type);
    });

    server_.Post("/open-url", [this](const httplib::Request& req, httplib::Response& res) {
      if (!lv::setup::url_opener_allows(context_, req.body)) {
        res.status = 400;
        set_reply(res, json_string(fmt::format(fmt::runtime(lv::setup::kUrlRefusedFormat), req.body)), "application/json");
        return;
      }
      const auto opened = host_->open_url(req.body);
      res.status = opened ? 200 : 400;
      set_reply(res, opened ? std::string("null") : json_string(opened.error()), "application/json");
    });
    server_.Post("/full-screen", [this](const httplib::Request& req, httplib::Response& res) {
      record_command(req.body == "true" ? "window:full-screen" : "window:normal");
      set_reply(res, "null", "application/json");
    });
    server_.Post("/start-dragging", [this](const httplib::Request&, httplib::Response& res) {
      record_command("window:start-dragging");
      set_reply(res, "false", "application/json");
    });

    // What the operating system and the window send.
    server_.Post("/_test/open-files", [this](const httplib::Request& req, httplib::Response& res) {
      std::vector<std::string> paths;
      std::size_t start = 0;
      while (start < req.body.size()) {
        const std::size_t end = std::min(req.body.find('\n', start), req.body.size());
        if (end > start) paths.push_back(req.body.substr(start, end - start));
        start = end + 1;
      }
      lv::desktop_plugin::push_open_files(*host_, paths);
      set_reply(res, "null", "application/json");
    });
    server_.Post("/_test/menu", [this](const httplib::Request& req, httplib::Response& res) {
      lv::setup::on_menu_event(*host_, req.get_param_value("id"));
      set_reply(res, "null", "application/json");
    });
    server_.Post("/_test/close-requested", [this](const httplib::Request&, httplib::Response& res) {
      const bool closes = lv::desktop_plugin::on_window_event(
          *host_, lv::shell::window_event::CloseRequested{std::string(lv::shell::kMainWindow)});
      set_reply(res, closes ? "true" : "false", "application/json");
    });
    server_.Post("/_test/deep-link", [this](const httplib::Request& req, httplib::Response& res) {
      // As the window takes an address the system hands over: a file
      // address opens, a sign-in callback reaches the account.
      lv::desktop_plugin::on_run_event(*host_, lv::shell::run_event::OpenUrls{{req.body}});
      lv::setup::route_deep_links(host_, {"lv_testhost", req.body});
      set_reply(res, "null", "application/json");
    });
    server_.Get("/_test/recorded", [this](const httplib::Request&, httplib::Response& res) {
      std::vector<std::string> commands;
      std::string calls = "[";
      {
        const std::lock_guard lock(mutex_);
        commands = commands_;
        for (std::size_t i = 0; i < calls_.size(); ++i) calls += (i > 0 ? "," : "") + calls_[i];
      }
      calls += "]";
      std::vector<std::string> urls;
      std::vector<std::string> exits;
      std::vector<std::string> log;
      int relaunches = 0;
      {
        const std::lock_guard lock(host_->mutex);
        relaunches = host_->relaunches;
        urls = host_->opened_urls;
        for (const int code : host_->exit_codes) exits.push_back(std::to_string(code));
        log = host_->log_lines;
      }
      std::string exit_list = "[";
      for (std::size_t i = 0; i < exits.size(); ++i) exit_list += (i > 0 ? "," : "") + exits[i];
      exit_list += "]";
      set_reply(res, fmt::format("{{\"commands\":{},\"calls\":{},\"openedUrls\":{},\"exits\":{},\"relaunches\":{},\"log\":{}}}",
                                  json_strings(commands), calls, json_strings(urls), exit_list, relaunches,
                                  json_strings(log)),
                      "application/json");
    });
    server_.Post("/_test/dialog", [this](const httplib::Request& req, httplib::Response& res) {
      const auto value = lv::json::read_raw_json_value(req.body);
      const auto* list = value ? value->as_array() : nullptr;
      if (!list) {
        res.status = 400;
        set_reply(res, json_string("a JSON list of paths or nulls"), "application/json");
        return;
      }
      std::deque<std::optional<std::string>> answers;
      for (const auto& item : *list) {
        const auto* text = item.as_string();
        answers.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
      }
      dialogs_->script(std::move(answers));
      set_reply(res, "null", "application/json");
    });
    server_.Post("/_test/reset", [this](const httplib::Request&, httplib::Response& res) {
      dialogs_->reset();
      {
        const std::lock_guard lock(mutex_);
        commands_.clear();
        calls_.clear();
      }
      {
        const std::lock_guard lock(host_->mutex);
        host_->relaunches = 0;
        host_->opened_urls.clear();
        host_->exit_codes.clear();
        host_->log_lines.clear();
      }
      set_reply(res, "null", "application/json");
    });
    server_.Get("/_test/dialogs", [this](const httplib::Request&, httplib::Response& res) {
      set_reply(res, dialogs_->shown(), "application/json");
    });
    server_.Get("/_test/control", [this](const httplib::Request&, httplib::Response& res) {
      const auto body = host_->app_data ? read_file(*host_->app_data / "control.json") : std::nullopt;
      if (!body) {
        res.status = 404;
        return;
      }
      set_reply(res, *body, "application/json");
    });

    // A 10 x 20 x 30 box made, tessellated and encoded by the kernel
    // (".kdm": the buffer), and the kernel's face and edge ids of it
    // (".json"), to read back through the page's mesh reader.
    server_.Get(R"(/_test/kernel-box\.(kdm|json))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto& kernel = app_->state->kernel->modeler();
      const auto box = kernel.make_box({0, 0, 0}, {10, 20, 30});
      const auto mesh = box ? kernel.tessellate_body(*box, kKernelBoxChordTolerance) : std::unexpected(box.error());
      const auto faces = box ? kernel.list_faces(*box) : std::unexpected(box.error());
      const auto edges = box ? kernel.list_edges(*box) : std::unexpected(box.error());
      if (!mesh || !faces || !edges) {
        res.status = 500;
        return;
      }
      if (req.matches[1] == "kdm") {
        const std::vector<std::uint8_t> bytes = lv::api::encode_kdm_mesh(*mesh);
        set_reply(res, std::string(bytes.begin(), bytes.end()), "application/octet-stream");
        return;
      }
      std::string face_ids;
      for (const auto& f : *faces) face_ids += (face_ids.empty() ? "" : ",") + std::to_string(f.face_id);
      std::string edge_ids;
      for (const auto& e : *edges) edge_ids += (edge_ids.empty() ? "" : ",") + std::to_string(e.edge_id);
      set_reply(res, fmt::format("{{\"faceIds\":[{}],\"edgeIds\":[{}]}}", face_ids, edge_ids), "application/json");
    });

    // Test pages, then the page itself.
    server_.Get(R"(/test/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      if (!test_dir_) {
        res.status = 404;
        return;
      }
      serve_file(*test_dir_, req.path.substr(std::string_view("/test").size()), res);
    });
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve_file(page_dir_, req.path, res); });
  }

  fs::path page_dir_;
  std::optional<fs::path> test_dir_;
  std::string bridge_script_;
  std::string csp_;
  lv::setup::ShellContext context_;
  std::shared_ptr<RecordingHost> host_;
  std::shared_ptr<lv::desktop_plugin::App> app_;
  EventHub hub_;
  httplib::Server server_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::vector<std::string> calls_;
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: lv_testhost <page folder> [<test pages folder>]\n";
    return 2;
  }
  const auto bridge = read_file(LV_TESTHOST_BRIDGE);
  if (!bridge) {
    std::cerr << "lv_testhost: cannot read " << LV_TESTHOST_BRIDGE << "\n";
    return 1;
  }
  const auto context = lv::setup::build_shell_context();
  if (!context) {
    std::cerr << "lv_testhost: " << context.error() << "\n";
    return 1;
  }

  // A home of its own for this run, or the one the test prepared.
  const auto given_home = environment("LV_TESTHOST_HOME");
  std::string home_template = (fs::temp_directory_path() / "lv-testhost-XXXXXX").string();
  if (!given_home && ::mkdtemp(home_template.data()) == nullptr) {
    std::cerr << "lv_testhost: cannot make a temporary home\n";
    return 1;
  }
  const fs::path home = given_home ? fs::path(*given_home) : fs::path(home_template);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");

  // Signals are taken by one thread that stops the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  int status = 0;
  {
    TestHost host(argv[1], argc == 3 ? std::optional<fs::path>(argv[2]) : std::nullopt, *bridge,
                  lv::setup::csp_text(*context));
    host.start(*context);
    const int port = host.bind();
    if (port < 0) {
      std::cerr << "lv_testhost: cannot bind to 127.0.0.1\n";
      status = 1;
    } else {
      std::thread signal_watch([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        host.stop();
      });
      signal_watch.detach();
      // A host whose test runner died ends with it.
      std::thread parent_watch([&, parent = ::getppid()] {
        while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        host.stop();
      });
      parent_watch.detach();
      std::cout << "listening on http://127.0.0.1:" << port << std::endl;
      if (!host.listen()) status = 1;
    }
    host.shutdown();
  }
  std::error_code ignored;
  if (!given_home) fs::remove_all(home, ignored);
  return status;
}
