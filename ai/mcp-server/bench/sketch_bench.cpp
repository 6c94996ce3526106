// The MCP server's own share of an import_dxf call on a large drawing: the
// arguments read and checked, the desktop's reply line judged (parsed) and
// shaped into the summary. The reply is shaped as the desktop program
// answers the import of 60,000 lines and arcs (the new part's document with
// every entity, the report naming every entity that can move); the desktop's
// own work (reading the file, building and solving the sketch) is not in it.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "ai/mcp-server/src/control/dispatcher.hpp"
#include "ai/mcp-server/src/main/memory.hpp"
#include "ai/mcp-server/src/sketch/dxf_tools.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::mcp;

constexpr int kEntities = 60000;

std::string import_reply_line() {
  std::string entities;
  std::string ids;
  std::string message = "0 region(s); 270000 DOF; open segments not used as profiles: ";
  for (int i = 0; i < kEntities; ++i) {
    const double x = (i % 245) * 10.0;
    const double y = (i / 245) * 10.0;
    const std::string id = fmt::format("{}{}", i % 2 == 0 ? 'l' : 'a', i / 2 + 1);
    if (i > 0) {
      entities += ',';
      ids += ',';
      message += ", ";
    }
    if (i % 2 == 0) {
      entities += fmt::format(R"({{"end":[{},{}],"id":"{}","start":[{},{}],"type":"line"}})", x + 7.25, y + 3.125, id,
                              x + 0.5, y + 0.5);
    } else {
      entities += fmt::format(
          R"({{"center":[{},{}],"end":[{},{}],"id":"{}","start":[{},{}],"type":"arc"}})", x + 4.5, y + 4.5,
          x + 1.8436929752259127, y + 5.211752278732296, id, x + 7.156307024774087, y + 5.211752278732296);
    }
    ids += '"' + id + '"';
    message += id;
  }
  return fmt::format(
      R"({{"id":7,"result":{{"document":{{"features":[{{"entities":[{}],"id":"dxf1","name":"DXF big",)"
      R"("plane":{{"base":"XY"}},"type":"sketch"}}],"name":"big","parameters":[],"schema":"lumovessa.part/1",)"
      R"("units":"mm"}},"import":{{"counts":{{"arc":30000,"line":30000}},"duplicates":0,"entities":{},)"
      R"("mergedPoints":0,"scaleToMm":1,"units":"mm"}},"modelId":"m4","newPart":true,"operationId":"op7",)"
      R"("report":{{"bodies":[],"errors":0,"features":[{{"id":"dxf1","message":"{}","ms":814.917019,)"
      R"("status":"ok"}}],"parameterValues":{{}},"regenMs":815.2,"revision":2,"sketches":[{{"dof":270000,)"
      R"("frame":{{"normal":[0,0,1],"origin":[0,0,0],"uAxis":[1,0,0],"vAxis":[0,1,0]}},"id":"dxf1",)"
      R"("iterations":0,"maxResidual":0,"regions":0,"solved":true,"status":"under_constrained",)"
      R"("underConstrained":[{}]}}]}},"sketchId":"dxf1"}}}})",
      entities, kEntities, message, ids);
}

void BM_ImportDxfServerShare(benchmark::State& state) {
  keep_large_buffers();
  const std::string line = import_reply_line();
  const auto arguments = lv::json::read_raw_json_value(
      R"({"path":"/home/user/drawings/big.dxf","layers":["OUTLINE","ARCS"],"units":"mm","origin":"center"})");
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    auto args = args::read_record<sketch::ImportDxfArgs>(*arguments);
    auto params = sketch::import_dxf_params(*args);
    benchmark::DoNotOptimize(params);
    auto judged = control::judge_reply_line(line);
    const auto& reply = std::get<control::ReplyLine>(judged);
    const std::string text = sketch::import_summary_text(*reply.outcome);
    text_bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.counters["reply_MB"] = static_cast<double>(line.size()) / 1e6;
  state.counters["summary_bytes"] = static_cast<double>(text_bytes);
}
BENCHMARK(BM_ImportDxfServerShare)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What bounds the share above: judging (parsing) the reply line alone.
void BM_ImportDxfReplyLineJudged(benchmark::State& state) {
  keep_large_buffers();
  const std::string line = import_reply_line();
  for (auto _ : state) {
    auto judged = control::judge_reply_line(line);
    benchmark::DoNotOptimize(judged);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ImportDxfReplyLineJudged)->Unit(benchmark::kMillisecond);

}  // namespace
