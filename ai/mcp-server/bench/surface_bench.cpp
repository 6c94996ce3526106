// The MCP server's own share of analyze_surfaces for a part of about 1,000
// faces (1,002 faces and 2,004 edges, every edge failing a required G1 and
// reported as an issue of one of three groups, a fifth of the faces with
// ripples; the members as the desktop writes them, 1.9 MB of reply text):
// reading the desktop's reply text, then the compact result (edges and
// faces ordered and cut, one example issue per group, five significant
// digits) and the reply text. Goal: under 20 ms. The round trip through the
// SDK client is bench/surface_sdk_bench.mjs; the reply it writes with a
// report path can stand in for the made-up one: LV_SURFACE_REPLY=<file>.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ai/mcp-server/src/surface/surface_tool.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

namespace json = lv::json;

constexpr int kFaces = 1002;
constexpr int kEdges = 2004;
constexpr int kGroups = 3;
constexpr const char* kAchieved[] = {"G0", "G1", "none"};

std::string made_up_reply_text();

std::string reply_text() {
  if (const char* file = std::getenv("LV_SURFACE_REPLY")) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return fmt::format(R"({{"id":7,"result":{}}})", text.str());
  }
  return made_up_reply_text();
}

std::string made_up_reply_text() {
  std::string edges;
  std::string issues;
  std::string group_members[kGroups];
  for (int e = 0; e < kEdges; ++e) {
    const double x = (e % 26) * 15.3 - 9.8;
    const double y = (e / 26) * 10.1 - 5.0;
    edges += fmt::format(
        R"({}{{"achieved":"{}","bodyId":"b0","edgeId":{},"faceA":{},"faceB":{},"maxAngleDeg":{},)"
        R"("maxCurvatureDiff":{},"maxCurvatureRel":{},"maxCurveOffsetMm":0.0,"maxGapMm":{},"passes":false,)"
        R"("seam":false,"worstPoint":[{},{},0.0]}})",
        e ? "," : "", kAchieved[e % 3], e, e / 2, (e / 2 + 1) % kFaces, 90.0 - (e % 97) * 0.37, (e % 13) * 1.7e-15,
        (e % 11) * 0.013, (e % 3 == 2) ? 0.0015 * (e % 7) : 0.0, x, y);
    issues += fmt::format(R"({}{{"bodyId":"b0","edgeId":{},"kind":"continuity","message":"edge {} reaches G0 but G1 )"
                          R"x(is required (gap 0.00 mm, angle 90.000°, curvature difference 0.0 %)","point":[{},{},0.0],)x"
                          R"("severity":"{}"}})",
                          e ? "," : "", e, e, x, y, e % 3 == 2 ? "error" : "warning");
    std::string& members = group_members[e % kGroups];
    members += fmt::format("{}{}", members.empty() ? "" : ",", e);
  }
  std::string faces;
  for (int f = 0; f < kFaces; ++f) {
    const std::string ripples = f % 5 == 0 ? fmt::format("[[{}.5,1.25,0.0],[{}.5,2.5,0.0]]", f, f) : "[]";
    faces += fmt::format(
        R"({}{{"areaMm2":200.0,"bodyId":"b0","faceId":{},"gaussianMax":0.0,"gaussianMin":0.0,"internalAngleDeg":0.0,)"
        R"("internalContinuity":"G2","internalCurvatureJump":0.0,"kMax":0.0,"kMin":0.0,"knotJumps":[],"meanMax":0.0,)"
        R"("meanMin":0.0,"minRadiusMm":null,"ripples":{},"singularities":[],"sliver":false,"surfaceType":"plane",)"
        R"("widthMm":9.565217}})",
        f ? "," : "", f, ripples);
  }
  std::string groups;
  const char* rules[kGroups] = {"belowRequired", "gap", "nearMiss"};
  for (int g = 0; g < kGroups; ++g) {
    groups += fmt::format(R"({}{{"count":{},"issues":[{}],"kind":"continuity","maxValue":90.0,"message":"{} × group {}",)"
                          R"("minValue":0.1234567,"rule":"{}","severity":"{}","unit":"°"}})",
                          g ? "," : "", kEdges / kGroups, group_members[g], kEdges / kGroups, g, rules[g],
                          g == 2 ? "error" : "warning");
  }
  // The reply line as the control client reads it: the id, then the result.
  return fmt::format(
      R"({{"id":7,"result":{{"edges":[{}],"elapsedMs":189.321621,"faces":[{}],"issues":[{}],"modelId":"m1",)"
      R"("revision":3,"schemaVersion":1,"spec":{{"g0GapMm":0.001,"g1AngleDeg":0.1,"g2CurvatureAbs":0.0001,)"
      R"("g2CurvatureRel":0.05,"nearMissAngleDeg":2.0,"required":"G1","rippleCurvatureTol":0.001,)"
      R"("sliverMinWidthMm":0.05}},"summary":{{"byContinuity":{{"g0":{},"g1":{},"g2":0,"none":{}}},)"
      R"("edgesChecked":{},"faces":{},"failing":{},"groups":[{}],"issues":{}}}}}}})",
      edges, faces, issues, kEdges / 3, kEdges / 3, kEdges / 3, kEdges, kFaces, kEdges, groups, kEdges);
}

void BM_AnalyzeSurfacesShare(benchmark::State& state) {
  const std::string line = reply_text();
  for (auto _ : state) {
    auto reply = json::read_raw_json_value(line);
    const std::string text =
        lv::mcp::surface::analysis_reply_text(*reply->find("result"), lv::mcp::surface::kDefaultMaxListed, std::nullopt);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reply_kb"] = static_cast<double>(line.size()) / 1024.0;
}
BENCHMARK(BM_AnalyzeSurfacesShare)->Unit(benchmark::kMillisecond);

// Without the reading: the compact result and the text alone.
void BM_AnalyzeSurfacesCompactAndText(benchmark::State& state) {
  const json::JsonValue reply = *json::read_raw_json_value(reply_text())->find("result");
  for (auto _ : state) {
    const std::string text =
        lv::mcp::surface::analysis_reply_text(reply, lv::mcp::surface::kDefaultMaxListed, std::nullopt);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyzeSurfacesCompactAndText)->Unit(benchmark::kMillisecond);

}  // namespace
