// The MCP server's own share of render_views {}: reading the arguments,
// building and writing the request line, reading the desktop's reply line
// with four base64 images (each the size of a detailed 800 x 600 PNG) and
// turning it into the text and image items, written as the MCP answer
// line. Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "ai/mcp-server/src/main/memory.hpp"
#include "ai/mcp-server/src/server/view_tools.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace {

using namespace lv::mcp;
namespace json = lv::json;

// Base64 of a PNG of about 300 KB, deterministic.
std::string base64_image(std::size_t bytes, unsigned seed) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "iVBORw0KGgo";
  out.reserve(bytes);
  unsigned x = seed;
  while (out.size() < bytes) {
    x = x * 1664525u + 1013904223u;
    out += kAlphabet[(x >> 24) & 63];
  }
  return out;
}

void BM_RenderViewsServerShare(benchmark::State& state) {
  keep_large_buffers();  // as the program does at start
  const std::size_t image_bytes = static_cast<std::size_t>(state.range(0));
  std::string reply = R"({"id":7,"result":{"images":[)";
  const char* views[] = {"iso", "front", "top", "right"};
  for (unsigned i = 0; i < 4; ++i) {
    reply += fmt::format(R"({}{{"data":"{}","mimeType":"image/png","view":"{}"}})", i ? "," : "",
                         base64_image(image_bytes, i + 1), views[i]);
  }
  reply += "]}}";
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    auto args = args::read_record<RenderViewsArgs>(json::JsonValue(json::JsonObject{}));
    json::JsonObject request;
    request.insert("id", 7);
    request.insert("method", "render_views");
    request.insert("params", *render_views_params(*args));
    const std::string line = json::to_compact_text(json::JsonValue(std::move(request)));
    auto value = json::read_raw_json_value(reply);
    auto result = render_views_result(*value->find("result"), *args);
    std::string answer;
    json::JsonWriter w(answer);
    protocol::write_tool_result(w, *result);
    const std::string message = protocol::response_text(json::JsonValue(7), answer);
    out_bytes += line.size() + message.size();
    benchmark::DoNotOptimize(result->content.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  benchmark::DoNotOptimize(out_bytes);
}
BENCHMARK(BM_RenderViewsServerShare)->Arg(300'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
