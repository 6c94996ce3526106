// The MCP server's own share of get_drawing for the drawing of a part of
// about 1,000 faces (a 500 x 400 x 10 plate with 498 through holes: four
// views of some 3,000 projected edges each, the holes, 300 dimensions, two
// sheets): reading the desktop's reply text, building the drawing digest
// (edges cut to 80 per view) and writing the answer text. Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "ai/mcp-server/src/drawing/drawing_digest.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace {

namespace json = lv::json;

constexpr int kHoles = 498;
constexpr int kDimensions = 300;
constexpr const char* kViews[] = {"front", "top", "right", "iso"};

std::string written_text() {
  std::string views;
  std::string doc_views;
  std::string sheet_views;
  for (int v = 0; v < 4; ++v) {
    std::string edges;
    std::string circles;
    int e = 0;
    for (int i = 0; i < 4; ++i, ++e) {
      edges += fmt::format(R"({}{{"id":"b0:e{}","shape":"line","a":[{}.25,0.5],"b":[{}.75,10.125],"visible":true,)"
                           R"("center":null,"radius":null,"hole":false,"faces":[1,2]}})",
                           e ? "," : "", e, i * 100, i * 100);
    }
    for (int h = 0; h < kHoles; ++h) {
      const double x = -240.0 + (h % 40) * 12.1, y = -190.0 + (h / 40) * 30.3;
      for (int k = 0; k < 6; ++k, ++e) {
        const char* shape = k < 2 ? "circle" : (k < 4 ? "line" : (k == 4 ? "arc" : "curve"));
        edges += fmt::format(R"(,{{"id":"b0:e{}","shape":"{}","a":[{},{}],"b":[{},{}],"center":[{},{}],"radius":3.0,)"
                             R"("visible":{},"hole":true,"faces":[{}]}})",
                             e, shape, x - 3, y, x + 3, y, x, y, k % 2 == 0 ? "true" : "false", h);
      }
      circles += fmt::format(R"({}{{"hole":true,"axisAlongView":{},"center":[{},{}],"radius":3.0,"thru":true,)"
                             R"("depth":null,"edge":"b0:e{}"}})",
                             h ? "," : "", v == 1 ? "true" : "false", x, y, e - 6);
    }
    views += fmt::format(R"({}{{"id":"v{}","bbox":{{"min":[-250.0,-200.0],"max":[250.0,200.0]}},"edges":[{}],)"
                         R"("circles":[{}]}})",
                         v ? "," : "", v + 1, edges, circles);
    doc_views += fmt::format(R"({}{{"id":"v{}","type":"standard","orientation":"{}","position":[{}.5,120.25],)"
                             R"("sheet":"{}"}})",
                             v ? "," : "", v + 1, kViews[v], 100 + v * 150, v < 3 ? "s1" : "s2");
    sheet_views += fmt::format(R"({}{{"id":"v{}","min":[{}.0,20.0],"max":[{}.0,200.0]}})", v ? "," : "", v + 1,
                               v * 150, v * 150 + 140);
  }
  std::string dims;
  std::string sheet_dims;
  for (int d = 0; d < kDimensions; ++d) {
    dims += fmt::format(R"({}{{"id":"d{}","view":"v2","kind":"diameter","refs":["b0:e{}"],"value":6.000001,)"
                        R"("position":[{}.5,10.0],"text":"<>"}})",
                        d ? "," : "", d + 1, 4 + d * 6, d);
    sheet_dims += fmt::format(R"({}{{"id":"d{}","text":"Ø6 THRU","error":null,"lines":[[0,0,1,1]]}})", d ? "," : "",
                              d + 1);
  }
  return fmt::format(
      R"({{"modelId":"m2","revision":3,"dirty":true,"sourceModelId":"m1","sourceKind":"part","warnings":[],)"
      R"("document":{{"name":"Plate drawing","sheet":{{"size":"A2","orientation":"landscape","scale":0.5,)"
      R"("projection":"first-angle"}},"titleBlock":{{"title":"Plate"}},"views":[{}],"dimensions":[{}],"annotations":[]}},)"
      R"("views":[{}],"sheets":[{{"id":"s1","index":0,"width":594,"height":420,"views":[{}],"dimensions":[{}]}},)"
      R"({{"id":"s2","index":1,"width":594,"height":420,"views":[],"dimensions":[]}}]}})",
      doc_views, dims, views, sheet_views, sheet_dims);
}

// The desktop answers from a value, and a value is written with its keys in
// byte order: the reply as the control client receives it.
std::string reply_text() { return json::to_compact_text(*json::read_raw_json_value(written_text())); }

void BM_GetDrawingShare(benchmark::State& state) {
  const std::string reply = reply_text();
  for (auto _ : state) {
    auto value = json::read_raw_json_value(reply);
    const std::string text = lv::mcp::format::reply_json_text(lv::mcp::drawing::drawing_digest(*value, false));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reply_kb"] = static_cast<double>(reply.size()) / 1024.0;
}
BENCHMARK(BM_GetDrawingShare)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The reading of the reply text alone (the control client's part of the share).
void BM_ReadDrawingReply(benchmark::State& state) {
  const std::string reply = reply_text();
  for (auto _ : state) {
    auto value = json::read_raw_json_value(reply);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDrawingReply)->Unit(benchmark::kMillisecond);

}  // namespace
