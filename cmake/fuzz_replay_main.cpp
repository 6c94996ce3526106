// Replays a fuzz program's stored inputs without the fuzzing engine, in an
// ordinary build: each argument is an input file or a folder of them (taken
// in name order). Prints each input's time; with --max-ms, an input that runs
// longer fails the replay. The guard is meant to be generous: it catches an
// input that once took seconds coming back, not small slowdowns. It measures
// the processor time of the replay process, not the wall clock, so that a
// machine busy with other work does not fail an input whose own work has not
// grown (the wall time is printed beside it).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ctime>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Processor time of the whole process (every thread), in ms.
double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  double max_ms = 0.0;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--max-ms" && i + 1 < argc) {
      max_ms = std::strtod(argv[++i], nullptr);
    } else if (fs::is_directory(arg)) {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(arg)) {
        if (entry.is_regular_file()) found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      inputs.insert(inputs.end(), found.begin(), found.end());
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  int slow = 0;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      return 2;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_ms();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const double ms = process_cpu_ms() - cpu_start;
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool too_slow = max_ms > 0.0 && ms > max_ms;
    std::printf("%s: %.3f ms processor time (%.3f ms wall)%s\n", input.filename().c_str(), ms, wall_ms,
                too_slow ? " (over the guard)" : "");
    if (too_slow) ++slow;
  }
  return slow == 0 ? 0 : 1;
}
