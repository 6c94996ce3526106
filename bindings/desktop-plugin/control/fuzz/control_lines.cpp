// What a control client sends: any bytes, cut into reads anywhere, through
// the line reader, the hello and the request envelope; then each request's
// `params` to every served method of a running server (the window not
// ready, the methods that write files left out). Every line must end as a
// reply that reads back as {id, result} or {id, error}, or close the
// connection; nothing may crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/control_server.hpp"
#include "bindings/desktop-plugin/control/control_wire.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/summaries.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

namespace control = lv::desktop_plugin::control;
using lv::json::JsonValue;

void require(bool ok) {
  if (!ok) std::abort();
}

struct Served {
  Served() {
    app = std::make_shared<lv::desktop_plugin::App>();
    app->state = lv::document::make_lumovessa_state(std::make_shared<lv::interface::KernelObject>());
    app->runtime = std::make_shared<lv::desktop_plugin::Runtime>();
    app->log = [](std::string_view) {};
    server = std::make_unique<control::ControlServer>(app);
  }
  std::shared_ptr<lv::desktop_plugin::App> app;
  std::unique_ptr<control::ControlServer> server;
};

Served& served() {
  static Served* s = new Served();  // lives for the process, like the program's
  return *s;
}

// Methods that write files where the request says, or open the mail app,
// are left out.
constexpr std::string_view kMethods[] = {
    "status",          "list_models",        "get_model",        "list_materials",
    "open_file",       "operation_status",   "fit",              "get_selection",
    "set_display_mode", "set_selection",     "set_view",         "close_model",
    "render_views",    "check_design",       "analyze_surfaces", "measure",
    "new_part",        "new_assembly",       "convert_to_part",  "apply_operations",
    "apply_assembly_operations", "undo",     "redo",             "rebuild_part",
    "import_dxf",      "inspect_dxf",        "get_document",     "solve_sketch",
    "edit_sketch",     "mass_properties",    "recognize_features", "get_assembly",
    "solve_assembly",  "assembly_bom",       "check_interference", "mate_options",
    "new_drawing",     "apply_drawing_operations", "get_drawing"};
constexpr std::string_view kLeftOut[] = {"prepare_bug_report", "save_part", "export_model", "export_sketch_dxf",
                                         "export_drawing"};

bool left_out(std::string_view method) {
  for (std::string_view name : kLeftOut) {
    if (name == method) return true;
  }
  return false;
}

void check_reply(const std::string& text) {
  const auto value = lv::json::read_raw_json_value(text);
  require(value && value->is_object());
  require(value->find("id") != nullptr);
  require((value->find("result") != nullptr) != (value->find("error") != nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  control::LineReader reader;
  std::string line;
  bool first = true;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    reader.feed(bytes.substr(at, chunk));
    for (;;) {
      const auto next = reader.next(line);
      if (next == control::LineReader::Next::Close) return 0;
      if (next == control::LineReader::Next::NeedMore) break;
      require(lv::core::valid_utf8(line) && !line.empty() && line.back() != '\r');
      if (first) {
        first = false;
        (void)control::tokens_match(control::presented_token(line), std::string(64, 'a'));
        if (const auto name = control::hello_client_name(line)) require(!name->empty() && name->size() <= 4 * 80);
        continue;
      }
      auto request = control::parse_control_request(line);
      if (!request) {
        require(request.error().code == "bad_request");
        check_reply(control::reply_text(nullptr, std::unexpected(request.error())));
        continue;
      }
      Served& s = served();
      for (std::string_view method : kMethods) {
        auto outcome = s.server->dispatch(std::string(method), request->params, "fuzz").get();
        if (!outcome) require(!outcome.error().code.empty() && !outcome.error().message.empty());
        check_reply(control::reply_text(request->id, std::move(outcome)));
      }
      if (!left_out(request->method)) {
        check_reply(control::reply_text(request->id, s.server->dispatch(request->method, request->params).get()));
      }
      // Keep the state small: every model the input made is closed again.
      for (const auto& summary : lv::document::list_model_summaries(s.app->state->registry)) {
        (void)lv::document::close_document(*s.app->state, summary.model_id);
      }
    }
  }
  return 0;
}
