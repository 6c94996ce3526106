// read_image_file of a 25 MB PNG over the loopback, what the page waits for
// when it places a reference image: the file read, its base64 and the reply
// text. The file's parts alone (read with the limit, encoding) beside it.
// Run under `taskset -c 0` for the one-core figure.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <utility>

#include "bindings/desktop-plugin/dispatcher.hpp"
#include "bindings/desktop-plugin/image_file_commands.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "core/part/part_file.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::desktop_plugin {
namespace {

// A PNG signature followed by random bytes up to the read limit (random
// bytes, so nothing compresses or repeats along the way).
const std::filesystem::path& big_png() {
  static const std::filesystem::path path = [] {
    const auto file = std::filesystem::temp_directory_path() / ("lv-bench-25mb-" + std::to_string(::getpid()) + ".png");
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.resize(kMaxImageFileBytes);
    std::mt19937_64 random(77);
    for (std::size_t i = 8; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t r = random();
      std::memcpy(bytes.data() + i, &r, 8);
    }
    std::ofstream(file, std::ios::binary) << bytes;
    std::atexit([] { std::filesystem::remove(big_png()); });
    return file;
  }();
  return path;
}

void BM_ReadImageFileCommand(benchmark::State& bench) {
  Loopback loop(document::make_lumovessa_state(std::make_shared<interface::KernelObject>()));
  const std::string path = big_png().string();
  loop.app()->paths->grant_path(path, false);
  const std::string args = R"({"path":")" + path + R"("})";
  // Dispatched as the window's bridge does it, with the reply handed over
  // as it comes (the loopback's message log would copy 35 MB more).
  for (auto _ : bench) {
    std::promise<std::pair<bool, std::string>> answered;
    auto answer = answered.get_future();
    CommandRequest request{"read_image_file", args, Responder([&answered](bool ok, std::string text) {
                             answered.set_value({ok, std::move(text)});
                           })};
    if (!dispatch_command(loop.app(), request)) bench.SkipWithError("read_image_file is not a command");
    auto [ok, text] = answer.get();
    if (!ok) bench.SkipWithError(text.c_str());
    benchmark::DoNotOptimize(text);
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(kMaxImageFileBytes));
}
BENCHMARK(BM_ReadImageFileCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadImageDataUrl(benchmark::State& bench) {
  const std::string path = big_png().string();
  for (auto _ : bench) {
    auto url = read_image_data_url(path);
    if (!url) bench.SkipWithError(url.error().message.c_str());
    benchmark::DoNotOptimize(url);
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(kMaxImageFileBytes));
}
BENCHMARK(BM_ReadImageDataUrl)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeBase64(benchmark::State& bench) {
  const std::vector<std::uint8_t> bytes(kMaxImageFileBytes, 0x5A);
  for (auto _ : bench) benchmark::DoNotOptimize(part::encode_base64(bytes));
  bench.SetItemsProcessed(bench.iterations());
  bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(kMaxImageFileBytes));
}
BENCHMARK(BM_EncodeBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lv::desktop_plugin
