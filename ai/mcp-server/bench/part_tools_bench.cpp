// The MCP server's own share of apply_operations for the plate (80 x 50 x 8
// with four holes, eight operations): reading the arguments, checking the
// batch, writing the request line, reading the desktop's reply line,
// summarising the part against the report read before and writing the
// answer text. The desktop's reply is the one the real program gave for
// this batch. Goal: under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "ai/mcp-server/src/modeling/part_change.hpp"
#include "ai/mcp-server/src/modeling/part_tools.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace {

using namespace lv::mcp;
using namespace lv::mcp::modeling;
namespace json = lv::json;

// Runs one fixed batch through both halves of a tool call: arguments to request text, then reply
// line to answer text, with nothing sent in between. The three constants belong together: five
// parameters and three features go in, the earlier report is the state before them, and the reply
// is the state after, so a change to one needs the others to follow. For example, width/2-margin
// is 80/2-10 = 30, the x of the first hole's origin in the reply. The raw strings use the
// delimiter j because expressions such as "-(width/2-margin)" contain the characters that would
// close a plain one.
constexpr std::string_view kArguments =
    R"j({"model_id":"m1","operations":[{"op":"set_parameter","name":"width","value":80},)j"
    R"j({"op":"set_parameter","name":"depth","value":50},{"op":"set_parameter","name":"thickness","value":8},)j"
    R"j({"op":"set_parameter","name":"hole_d","value":6},{"op":"set_parameter","name":"margin","value":10},)j"
    R"j({"op":"add_feature","feature":{"id":"base_sk","type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"rect",)j"
    R"j("center":[0,0],"width":"width","height":"depth"}]}},{"op":"add_feature","feature":{"id":"base","type":"extrude",)j"
    R"j("sketch":"base_sk","distance":"thickness"}},{"op":"add_feature","feature":{"id":"holes","type":"hole","plane":)j"
    R"j({"base":"XY","offset":"thickness"},"points":[["width/2-margin","depth/2-margin"],["-(width/2-margin)",)j"
    R"j("depth/2-margin"],["width/2-margin","-(depth/2-margin)"],["-(width/2-margin)","-(depth/2-margin)"]],)j"
    R"j("diameter":"hole_d","through":true}}]})j";

// An empty part at revision 1, one before the reply's revision 2, so every body and feature in the
// reply is new against it.
constexpr std::string_view kEarlierReport = R"({"bodies":[],"errors":0,"features":[],"revision":1})";

// The desktop's reply line to the batch (the whole `result`, holes table
// and timings included).
constexpr std::string_view kReplyLine =
R"j({"id":2,"result":{"applied":8,"committed":true,"document":{"features":[{"id":"base_sk","name":"Sketch 1","plan)j"
    R"j(e":{"base":"XY"},"profiles":[{"center":[0,0],"height":"depth","kind":"rect","width":"width"}],"type":"sketch"})j"
    R"j(,{"distance":"thickness","id":"base","name":"Extrude 1","sketch":"base_sk","type":"extrude"},{"diameter":"hole)j"
    R"j(_d","id":"holes","name":"Hole 1","plane":{"base":"XY","offset":"thickness"},"points":[["width/2-margin","depth)j"
    R"j(/2-margin"],["-(width/2-margin)","depth/2-margin"],["width/2-margin","-(depth/2-margin)"],["-(width/2-margin)")j"
    R"j(,"-(depth/2-margin)"]],"through":true,"type":"hole"}],"name":"Plate","parameters":[{"name":"width","value":80})j"
    R"j(,{"name":"depth","value":50},{"name":"thickness","value":8},{"name":"hole_d","value":6},{"name":"margin","valu)j"
    R"j(e":10}],"schema":"lumovessa.part/1","units":"mm"},"dryRun":false,"opErrors":[],"operationId":"op2","report":{")j"
    R"j(bodies":[{"bbox":{"max":[40.0,25.0,8.000000000000002],"min":[-40.0,-25.0,-2.131628207280303e-14]},"bodyId":"b0)j"
    R"j(","edgeCount":60,"exact":true,"faceCount":22,"meshPath":"mesh/m1/r2/b0","name":"Body 1","triangleCount":2108,")j"
    R"j(volume":31095.221315766128}],"errors":0,"features":[{"id":"base_sk","message":"1 region(s)","ms":0.280322,"sta)j"
    R"j(tus":"ok"},{"id":"base","ms":1.072599,"status":"ok"},{"id":"holes","message":"4 holes","ms":2543.994292,"statu)j"
    R"j(s":"ok"}],"holes":[{"axis":[-0.0,-0.0,-1.0],"body":"b0","callout":["\u00d86 THRU"],"diameter":6.0,"feature":"h)j"
    R"j(oles","kind":"simple","origin":[30.0,15.0,8.0],"through":true,"wizard":false},{"axis":[-0.0,-0.0,-1.0],"body":)j"
    R"j("b0","callout":["\u00d86 THRU"],"diameter":6.0,"feature":"holes","kind":"simple","origin":[-30.0,15.0,8.0],"th)j"
    R"j(rough":true,"wizard":false},{"axis":[-0.0,-0.0,-1.0],"body":"b0","callout":["\u00d86 THRU"],"diameter":6.0,"fe)j"
    R"j(ature":"holes","kind":"simple","origin":[30.0,-15.0,8.0],"through":true,"wizard":false},{"axis":[-0.0,-0.0,-1.)j"
    R"j(0],"body":"b0","callout":["\u00d86 THRU"],"diameter":6.0,"feature":"holes","kind":"simple","origin":[-30.0,-15)j"
    R"j(.0,8.0],"through":true,"wizard":false}],"parameterValues":{"depth":50.0,"hole_d":6.0,"margin":10.0,"thickness")j"
    R"j(:8.0,"width":80.0},"regenMs":2559.778547,"revision":2,"sketches":[{"frame":{"normal":[0.0,0.0,1.0],"origin":[0)j"
    R"j(.0,0.0,0.0],"uAxis":[1.0,0.0,0.0],"vAxis":[0.0,1.0,0.0]},"id":"base_sk","regions":1}]}}})j";

// The arguments and the earlier report are parsed once, outside the timing; the reply line is
// parsed in each iteration because reading it belongs to the measured share. Results are
// dereferenced without a check, so the constants must stay valid JSON that read_record and
// check_operations accept.
void BM_PlateApplyOperationsShare(benchmark::State& state) {
  const json::JsonObject arguments = *json::read_raw_json_value(kArguments)->as_object();
  const json::JsonValue earlier = *json::read_raw_json_value(kEarlierReport);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh copy of the object per iteration, so the timing covers this copy and the reading of
    // the record, but not the parsing of the argument text.
    auto args = args::read_record<ApplyOperationsArgs>(json::JsonValue(arguments));
    auto batch = check_operations(args->operations.value);
    PartChange change;
    change.model_id = args->model_id;
    // Fixed text: the 8 has to match the number of operations in kArguments.
    change.heading = "Applied 8 operation(s)";
    // Has to come before the request is built, since the batch is moved into its parameters there.
    change.missing_ids = adds_feature_without_id(*batch);
    // Only the address is kept, so the earlier report is declared outside the loop and outlives
    // each change.
    change.earlier_report = &earlier;
    change.earlier_revision = 1;
    const std::string request = json::to_compact_text(
        json::JsonValue(part_change_params(change.model_id, std::move(*batch), false, std::nullopt)));
    auto reply = json::read_raw_json_value(kReplyLine);
    // find gives a pointer into the parsed reply, which therefore has to stay alive until the text
    // is built.
    const std::string text = part_change_text(change, *reply->find("result"));
    // Adding up both sizes makes the request text count as used as well as the answer text.
    bytes += request.size() + text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
  // The sum divided by the iterations gives the request and answer size of a single call.
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlateApplyOperationsShare)->Unit(benchmark::kMicrosecond);

}  // namespace
