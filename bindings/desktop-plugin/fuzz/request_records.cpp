// Design-check requests, surface-analysis requests and the arguments of
// the drawing, assembly, design-check and recognition commands come from
// the page and AI clients: any bytes must give a request or the reader's
// refusal, never a crash. Refusals keep their forms: the readers' three
// texts of each request record (the wrapped one with its hint), the
// argument error text naming the command. Reads must agree with the object.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/analysis_requests.hpp"
#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/assembly_commands.hpp"
#include "bindings/desktop-plugin/design_commands.hpp"
#include "bindings/desktop-plugin/drawing_commands.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

namespace dp = lv::desktop_plugin;
using lv::document::ErrorKind;

// Ends the run with abort when a rule is broken, so the fuzzer keeps the input. Unlike assert, it
// still works in a build with NDEBUG.
void require(bool ok) {
  if (!ok) std::abort();
}

// Accepted arguments pass at once; whether they agree with the object is tested by the caller. A
// refusal is judged by its text alone: for new_assembly it has to hold "for command
// `new_assembly`", so a reader that names another command is caught.
template <class Read>
void check_args(std::string_view command, const Read& read) {
  if (read) return;
  require(read.error().starts_with("invalid args"));
  require(read.error().find("for command `" + std::string(command) + "`") != std::string::npos);
}

// Runs the decoder once and checks whichever side it gives. On success the model id must be the
// text found in the value itself; the null and type tests stand before the dereference, so a
// wrongly accepted value aborts cleanly.
void check_design_request(const lv::json::JsonValue& value) {
  const auto request = dp::decode_check_args(value);
  if (request) {
    const lv::json::JsonValue* id = value.find("modelId");
    require(id != nullptr && id->is_string() && *id->as_string() == request->model_id);
    return;
  }
  const auto& e = request.error();
  // A malformed request is refused before any feature or operation is concerned, so both of those
  // fields must be empty.
  require(e.kind == ErrorKind::BadRequest && !e.feature_id && !e.op_index);
  if (e.message.starts_with("invalid check_design request: ")) {
    require(e.hint == std::string(dp::kCheckRequestHint));
  } else {
    // The hint goes with the wrapped text alone. The other refusals must match one of two texts in
    // full, so rewording either in the reader means changing it here too.
    require(!e.hint);
    require(e.message == "check_design params must be an object" || e.message == "missing string parameter 'modelId'");
  }
}

// Same scheme as for design checks, but an accepted request is a pair whose first half is the
// model id, and there are two kinds of refusal that carry a hint, each with its own.
void check_analyze_request(const lv::json::JsonValue& value) {
  const auto request = dp::read_analyze_request(value);
  if (request) {
    require(*value.find("modelId")->as_string() == request->first);
    return;
  }
  const auto& e = request.error();
  require(e.kind == ErrorKind::BadRequest && !e.feature_id && !e.op_index);
  if (e.message.starts_with("invalid analyze_surfaces request: ")) {
    require(e.hint == std::string(dp::kAnalyzeOptionsHint));
  } else if (e.message.starts_with("unknown spec field '")) {
    require(e.hint == dp::criteria_members_hint());
  } else {
    require(!e.hint);
    require(e.message == "analyze_surfaces params must be an object" ||
            e.message == "missing string parameter 'modelId'" || e.message == "give bodyId or bodyIds, not both");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  // Text that is not JSON is an ordinary outcome for a fuzz input, not a failure.
  if (!value) return 0;
  check_design_request(*value);
  check_analyze_request(*value);
  // The two request readers above must cope with arrays, numbers and null as well; the argument
  // readers below take an object, so other values stop here.
  if (const lv::json::JsonObject* object = value->as_object()) {
    // Each member value as a request of its own too: nested forms reach the
    // readers' deeper branches.
    for (const lv::json::JsonMember& member : *object) {
      check_design_request(member.value);
      check_analyze_request(member.value);
    }
    const auto args = [&](std::string_view command) { return dp::Args(command, *object); };
    const auto design = dp::read_check_design_args(args("check_design"));
    check_args("check_design", design);
    // What the argument reader accepts is itself a request value, so it goes through the decoder
    // as a second stage.
    if (design) check_design_request(*design);
    check_args("recognize_features", dp::read_recognize_features_args(args("recognize_features")));
    check_args("new_drawing", dp::read_new_drawing_args(args("new_drawing")));
    const auto ops = dp::read_drawing_ops_args(args("apply_drawing_operations"));
    check_args("apply_drawing_operations", ops);
    // No operation may be dropped or added: an "ops" array of three must come back as three.
    if (ops) require(ops->ops.size() == object->find("ops")->as_array()->size());
    const auto exported = dp::read_export_drawing_args(args("export_drawing"));
    check_args("export_drawing", exported);
    if (exported) require(*object->find("format")->as_string() == exported->format);
    check_args("new_assembly", dp::read_new_assembly_args(args("new_assembly")));
    check_args("apply_assembly_operations", dp::read_assembly_ops_args(args("apply_assembly_operations")));
    check_args("solve_assembly", dp::read_solve_assembly_args(args("solve_assembly")));
    check_args("mate_options", dp::read_mate_options_args(args("mate_options")));
    const auto interference = dp::read_check_interference_args(args("check_interference"));
    check_args("check_interference", interference);
    // The component list is optional, so sizes are compared just when the reader produced one.
    if (interference && interference->components) {
      require(interference->components->size() == object->find("components")->as_array()->size());
    }
    check_args("assembly_bom", dp::read_assembly_bom_args(args("assembly_bom")));
  }
  return 0;
}
