// Cancel latency of a regeneration (goal: at most 100 ms on one worker, the
// maximum over 50 cancels). Each cancel picks a part in turn (holes through
// a plate, one small hole, a linear pattern of holes, a fillet, a closed
// staircase sketch of 10,000 constraints, a plate cut by a thousand tools a
// micron apart, the holed plate imported from STEP) and a moment at random (fixed seed) within the part's uncancelled
// regeneration time, at most kLongestWait; the latency is the time from the
// cancel to the regeneration's return. Run under `taskset -c <core>` for one
// worker. max_cpu_ms is the largest processor time the regeneration
// thread spent after a cancel: on one worker, the latency a quiet machine
// would show; max_process_cpu_ms the same for every thread of the process
// (the pool's workers, the releaser), which shows work that goes on
// elsewhere after a cancel. Of the cancel with the longest latency,
// worst_wait_ms is the time its regeneration thread was ready to run but
// waited for a processor (the kernel's run-queue delay, /proc's schedstat)
// and worst_cpu_ms its own processor time: what is left of the latency was
// spent blocked (waiting for a worker or a lock). LV_CANCEL_LIST=1 prints
// every cancel's figures to stderr.
//
// LV_CANCEL_PARTS=<name>,<name> runs only the parts named (the names are
// those of the counters). LV_CANCEL_LONGEST_S=<s> lets the uncancelled runs
// go on for up to <s> s instead of 30 (the 10,000-hole plate takes its
// holes in several cuts, each on a plate with more holes: only a long
// window draws moments in its later cuts); LV_CANCEL_COUNT=<n> makes <n>
// cancels instead of 50; LV_CANCEL_AT_MS=<ms>,<ms> cancels at those moments
// (in turn, one a cancel) instead of at random ones. Each cancel's moment
// and latency is printed to stderr when the moments are given or traced. LV_CANCEL_TRACE=<ms> (a diagnostic switch): while a
// cancelled regeneration is still running <ms> after the cancel, the stacks
// of its thread and of the pool's workers are printed to stderr every <ms>
// (one line of return addresses each; subtract the load offset that
// "--- print_stack at" gives against the symbol table, then addr2line -fCi).
//
// Also the bounded-work cases: a plate with one through hole of each
// diameter from 0.02 to 2 (goal: each under 1 s), and a hole feature with one
// point repeated 10,000 times (goal: under 1 s).

#include <benchmark/benchmark.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <ctime>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/part/part_file.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCancels = 50;
constexpr std::uint32_t kSeed = 60;
constexpr std::chrono::milliseconds kLongestWait{30000};

// A whole-number setting from the environment, or `fallback`.
long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text ? std::atol(text) : fallback;
}

// LV_CANCEL_AT_MS's moments, in order; empty when it is not set.
std::vector<std::chrono::microseconds> given_moments() {
  std::vector<std::chrono::microseconds> out;
  const char* text = std::getenv("LV_CANCEL_AT_MS");
  for (std::string_view rest = text ? text : ""; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    out.emplace_back(std::atol(std::string(rest.substr(0, comma)).c_str()) * 1000);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}
constexpr int kStaircaseSteps = 2500;  // two lines a step, two constraints a line

const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

std::string num(double x) { return core::format_display(x); }

std::string part_text(const std::string& features) {
  return R"({"schema":"lumovessa.part/1","name":"bench","features":[)" + features + "]}";
}

std::string plate(double x, double y, double z) {
  return R"({"id":"plate","type":"box","size":[)" + num(x) + "," + num(y) + "," + num(z) + R"(],"center":[)" +
         num(x / 2) + "," + num(y / 2) + "," + num(z / 2) + "]}";
}

std::string hole(const std::string& id, double diameter, const std::vector<std::pair<double, double>>& points) {
  std::string text = R"({"id":")" + id + R"(","type":"hole","plane":{"base":"XY","offset":10},"through":true,)" +
                     R"("diameter":)" + num(diameter) + R"(,"points":[)";
  for (std::size_t i = 0; i < points.size(); ++i) {
    text += (i ? ",[" : "[") + num(points[i].first) + "," + num(points[i].second) + "]";
  }
  return text + "]}";
}

// A closed staircase of lines, each joined to the next and held horizontal
// or vertical: one connected group of 4 * steps constraints.
std::string staircase(int steps) {
  std::string entities, constraints;
  const int lines = 2 * steps;
  std::vector<std::pair<double, double>> corners;
  for (int i = 0; i < steps; ++i) {
    corners.emplace_back(i, i);
    corners.emplace_back(i + 1, i);
  }
  // Back down the diagonal's far side closes it: the last line runs from
  // (steps, steps - 1) to (0, 0) and is neither horizontal nor vertical.
  for (int i = 0; i < lines; ++i) {
    const auto [x0, y0] = corners[static_cast<std::size_t>(i)];
    const auto [x1, y1] = corners[static_cast<std::size_t>((i + 1) % lines)];
    const std::string id = "l" + std::to_string(i);
    const std::string next = "l" + std::to_string((i + 1) % lines);
    entities += std::string(i ? "," : "") + R"({"type":"line","id":")" + id + R"(","start":[)" + num(x0 + 0.01) + "," +
                num(y0) + R"(],"end":[)" + num(x1) + "," + num(y1 + 0.01) + "]}";
    constraints += std::string(i ? "," : "") + R"({"type":"coincident","refs":[")" + id + R"(.end",")" + next +
                   R"(.start"]})";
    if (i + 1 < lines) {
      constraints += std::string(R"(,{"type":")") + (i % 2 == 0 ? "horizontal" : "vertical") + R"(","refs":[")" + id +
                     R"("]})";
    }
  }
  return R"({"id":"stairs","type":"sketch","plane":{"base":"XY"},"entities":[)" + entities + R"(],"constraints":[)" +
         constraints + "]}";
}

struct Scenario {
  std::string name;
  PartDocument document;
  EmbeddedFiles files{};
  Clock::duration full{};
};

PartDocument load(const std::string& features) {
  auto loaded = load_part_file(part_text(features));
  if (!loaded) throw std::runtime_error(loaded.error());
  return std::move(loaded->document);
}

std::vector<Scenario> scenarios() {
  std::vector<std::pair<double, double>> grid, pattern_seed{{10, 10}}, close, many;
  // Repeated points are merged into one tool: distinct points a micron apart
  // keep a thousand overlapping tools for the batching and the cut.
  for (int i = 0; i < 1000; ++i) close.emplace_back(50 + i * 1e-3, 40);
  for (int i = 1; i <= 12; ++i) {
    for (int j = 1; j <= 12; ++j) grid.emplace_back(i * 100.0 / 13, j * 80.0 / 13);
  }
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) many.emplace_back(1 + 2 * i, 1 + 2 * j);
  }
  const std::string pattern =
      R"({"id":"copies","type":"linear_pattern","features":["h"],"direction":[1,0,0],"count":9,"spacing":9})";
  const std::string fillet = R"({"id":"round","type":"fillet","edges":{"parallel":"X"},"radius":1})";
  std::vector<Scenario> out;
  out.push_back({"holes", load(plate(100, 80, 10) + "," + hole("h", 3, grid))});
  out.push_back({"small hole", load(plate(100, 80, 10) + "," + hole("h", 0.05, {{50, 40}}))});
  out.push_back({"pattern", load(plate(100, 80, 10) + "," + hole("h", 2, pattern_seed) + "," + pattern)});
  out.push_back({"fillet", load(plate(100, 80, 10) + "," + hole("h", 3, grid) + "," + fillet)});
  out.push_back({"sketch", load(staircase(kStaircaseSteps))});
  out.push_back({"close points", load(plate(100, 80, 10) + "," + hole("h", 2, close))});
  out.push_back({"10000 holes", load(plate(200, 200, 10) + "," + hole("h", 1, many))});
  // The holed plate written as STEP and imported back.
  Scenario imported{"import", load(R"({"id":"imp","type":"import","source":{"embedded":"e1"}})")};
  const RegenOutcome holes = regen_part_threaded(kernel(), out.front().document, {}, RegenEnv{});
  if (holes.bodies.empty()) throw std::runtime_error("the holed plate did not regenerate");
  const std::vector<api::BodyHandle> bodies{holes.bodies.front().handle};
  auto text = kernel().export_step(bodies, "plate");
  if (!text) throw std::runtime_error(text.error().message);
  imported.files["e1"] =
      EmbeddedFile{"plate.step", std::make_shared<const std::vector<std::uint8_t>>(text->begin(), text->end())};
  out.push_back(std::move(imported));
  return out;
}

// The stack sampler of LV_CANCEL_TRACE: SIGPROF on a thread prints its
// stack from inside the handler, as one line of return addresses written at
// once, so that the stacks of threads sampled together stay apart.
void append_hex(char*& at, std::uintptr_t value) {
  char digits[2 * sizeof value];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  *at++ = '0';
  *at++ = 'x';
  while (n > 0) *at++ = digits[--n];
}

void print_stack(int) {
  void* frames[96];
  const int n = backtrace(frames, 96);
  char line[64 + 96 * 20];
  char* at = line;
  for (const char c : std::string_view("--- stack of thread ")) *at++ = c;
  append_hex(at, static_cast<std::uintptr_t>(gettid()));
  *at++ = ':';
  for (int i = 0; i < n; ++i) {
    *at++ = ' ';
    append_hex(at, reinterpret_cast<std::uintptr_t>(frames[i]));
  }
  *at++ = '\n';
  (void)!write(2, line, static_cast<std::size_t>(at - line));
}

// Every thread of the process but the caller: the regeneration's and the
// worker pool's (a cancelled run may wait for a worker's job).
void signal_other_threads(int signal) {
  const pid_t self = gettid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t tid = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
    if (tid > 0 && tid != self) tgkill(getpid(), tid, signal);
  }
}

int trace_interval_ms() {
  const char* text = std::getenv("LV_CANCEL_TRACE");
  if (!text) return 0;
  static const bool installed = [] {
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder outside the handler
    // The sampler's own address, for resolving the stacks' addresses
    // against the program's symbols (its load offset).
    const std::string where = "--- print_stack at " +
                              fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(&print_stack)) + "\n";
    (void)!write(2, where.data(), where.size());
    struct sigaction action {};
    action.sa_handler = print_stack;
    sigaction(SIGPROF, &action, nullptr);
    return true;
  }();
  (void)installed;
  return std::max(1, std::atoi(text));
}

// The processor time of a thread's clock. On one worker the regeneration
// thread does all the work, so its time from the cancel to its return is the
// latency without the waits a busy machine adds (reported as max_cpu_ms).
double thread_cpu_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The time a thread has waited on a run queue, in ms: the second field of
// its schedstat (0 where the kernel does not keep it).
double run_queue_wait_ms(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return 0.0;
  unsigned long long on_cpu = 0, waiting = 0;
  const int read = std::fscanf(file, "%llu %llu", &on_cpu, &waiting);
  std::fclose(file);
  return read == 2 ? static_cast<double>(waiting) * 1e-6 : 0.0;
}

// The major page faults of a thread so far (pages read back from disk: on a
// machine short of memory, the program's own code among them), the tenth
// field after its name in /proc's stat.
long major_faults(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return 0;
  char text[1024] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const std::string_view line(text, n);
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string_view::npos) return 0;
  std::string_view rest = line.substr(name_end + 1);
  for (int field = 0; field < 10; ++field) {
    const std::size_t space = rest.find(' ', 1);
    if (space == std::string_view::npos) return 0;
    rest = rest.substr(space);
  }
  return std::atol(std::string(rest.substr(1, rest.find(' ', 1))).c_str());
}

// The regeneration on its own thread under `token`; returns when it ends.
void regenerate(const Scenario& s, const cancel::CancelToken& token) {
  const cancel::ScopedCancelToken scope(token);
  RegenEnv env;
  env.import.embedded = &s.files;
  try {
    benchmark::DoNotOptimize(regen_part_threaded(kernel(), s.document, {}, env));
  } catch (const core::Cancelled&) {
  }
}

void BM_CancelLatency(benchmark::State& state) {
  std::vector<Scenario> parts = scenarios();
  if (const char* only = std::getenv("LV_CANCEL_PARTS")) {
    const std::string wanted = "," + std::string(only) + ",";
    std::erase_if(parts, [&](const Scenario& s) { return wanted.find("," + s.name + ",") == std::string::npos; });
  }
  const std::chrono::milliseconds longest(env_number("LV_CANCEL_LONGEST_S", kLongestWait.count() / 1000) * 1000);
  const int cancels = static_cast<int>(env_number("LV_CANCEL_COUNT", kCancels));
  const std::vector<std::chrono::microseconds> moments = given_moments();
  for (Scenario& s : parts) {
    if (!moments.empty()) continue;
    // A run longer than `longest` is cancelled there: only the moments
    // before it are drawn.
    cancel::CancelToken token;
    std::atomic<bool> done{false};
    const auto t0 = Clock::now();
    std::thread run([&] {
      regenerate(s, token);
      done = true;
    });
    while (!done && Clock::now() - t0 < longest) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    token.cancel();
    run.join();
    s.full = std::min<Clock::duration>(Clock::now() - t0, longest);
  }
  std::mt19937 random(kSeed);
  for (auto _ : state) {
    std::vector<double> worst(parts.size(), 0.0);
    double worst_cpu = 0.0;
    double worst_process_cpu = 0.0;
    // The longest latency of all, with its run-queue wait and processor time.
    double longest_ms = -1.0, longest_wait = 0.0, longest_cpu = 0.0;
    const int count = moments.empty() ? cancels : static_cast<int>(moments.size());
    for (int k = 0; k < count; ++k) {
      const Scenario& s = parts[static_cast<std::size_t>(k) % parts.size()];
      std::uniform_int_distribution<std::int64_t> at(0, std::chrono::duration_cast<std::chrono::microseconds>(s.full).count());
      const std::chrono::microseconds wait = moments.empty() ? std::chrono::microseconds(at(random))
                                                             : moments[static_cast<std::size_t>(k)];
      cancel::CancelToken token;
      std::atomic<bool> done{false};
      double cpu_at_end = 0.0, process_cpu_at_end = 0.0, wait_at_end = 0.0;
      long faults_at_end = 0;
      std::atomic<pid_t> run_tid{0};
      // When the regeneration returned: the thread's own end (its
      // thread-local memory given back, which after a thousand tools takes
      // a tenth of a second) comes after that and is no part of the latency.
      Clock::time_point returned{};
      std::thread run([&] {
        run_tid = gettid();
        regenerate(s, token);
        returned = Clock::now();
        cpu_at_end = thread_cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        process_cpu_at_end = thread_cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
        wait_at_end = run_queue_wait_ms(gettid());
        faults_at_end = major_faults(gettid());
        done = true;
      });
      const auto started = Clock::now();
      while (!done && Clock::now() - started < wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      clockid_t run_clock{};
      pthread_getcpuclockid(run.native_handle(), &run_clock);
      while (run_tid == 0) std::this_thread::yield();
      const double wait_at_cancel = run_queue_wait_ms(run_tid);
      const long faults_at_cancel = major_faults(run_tid);
      const double process_cpu_at_cancel = thread_cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
      const auto cancelled = Clock::now();
      token.cancel();
      const double cpu_at_cancel = thread_cpu_ms(run_clock);
      // A regeneration that had ended before the cancel spent nothing after it.
      const bool ended_first = done;
      if (const int every = trace_interval_ms()) {
        auto next = cancelled + std::chrono::milliseconds(every);
        while (!done) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          if (Clock::now() >= next && !done) {
            signal_other_threads(SIGPROF);
            next += std::chrono::milliseconds(every);
          }
        }
      }
      run.join();
      const double ms = std::max(0.0, std::chrono::duration<double, std::milli>(returned - cancelled).count());
      const double cpu = ended_first ? 0.0 : cpu_at_end - cpu_at_cancel;
      const double process_cpu = ended_first ? 0.0 : process_cpu_at_end - process_cpu_at_cancel;
      const double queued = ended_first ? 0.0 : wait_at_end - wait_at_cancel;
      const long faults = ended_first ? 0 : faults_at_end - faults_at_cancel;
      worst_cpu = std::max(worst_cpu, cpu);
      worst_process_cpu = std::max(worst_process_cpu, process_cpu);
      if (ms > longest_ms) {
        longest_ms = ms;
        longest_wait = queued;
        longest_cpu = cpu;
      }
      if (trace_interval_ms() || !moments.empty() || std::getenv("LV_CANCEL_LIST")) {
        const std::string line = "--- cancel " + std::to_string(k) + " " + s.name + " at " +
                                 std::to_string(wait.count() / 1000) + " ms: " + std::to_string(ms) + " ms (" +
                                 std::to_string(cpu) + " ms on its thread, " + std::to_string(process_cpu) +
                                 " ms in the process, " + std::to_string(queued) + " ms waiting for a processor, " +
                                 std::to_string(faults) + " pages read back)\n";
        (void)!write(2, line.data(), line.size());
      }
      double& w = worst[static_cast<std::size_t>(k) % parts.size()];
      w = std::max(w, ms);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      state.counters["max_ms " + parts[i].name] = worst[i];
      state.counters["full_ms " + parts[i].name] = std::chrono::duration<double, std::milli>(parts[i].full).count();
    }
    state.counters["max_ms"] = *std::max_element(worst.begin(), worst.end());
    state.counters["max_cpu_ms"] = worst_cpu;
    state.counters["max_process_cpu_ms"] = worst_process_cpu;
    state.counters["worst_wait_ms"] = longest_wait;
    state.counters["worst_cpu_ms"] = longest_cpu;
  }
  state.SetItemsProcessed(state.iterations() * (moments.empty() ? cancels : static_cast<int>(moments.size())));
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One through hole of the given diameter (in hundredths) in a 100 x 80 x 10
// plate, regenerated whole.
void BM_SmallThroughHole(benchmark::State& state) {
  const double diameter = static_cast<double>(state.range(0)) / 100.0;
  const PartDocument document = load(plate(100, 80, 10) + "," + hole("h", diameter, {{50, 40}}));
  const RegenEnv env;
  for (auto _ : state) {
    const RegenOutcome o = regen_part_threaded(kernel(), document, {}, env);
    if (o.bodies.size() != 1 || !o.bodies[0].volume) {
      state.SkipWithError("the plate did not regenerate");
      return;
    }
    // The volume the hole took out against the cylinder's, and how far the
    // box strays from the plate's.
    const double hole = std::numbers::pi * diameter * diameter / 4 * 10;
    state.counters["removed_ratio"] = (80000 - *o.bodies[0].volume) / hole;
    const api::BoundingBox& b = o.bodies[0].bbox;
    state.counters["box_error"] = std::max({std::fabs(b.min.x), std::fabs(b.min.y), std::fabs(b.min.z),
                                            std::fabs(b.max.x - 100), std::fabs(b.max.y - 80),
                                            std::fabs(b.max.z - 10)});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallThroughHole)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One hole feature with the same point 10,000 times.
void BM_RepeatedHolePoints(benchmark::State& state) {
  const PartDocument document =
      load(plate(100, 80, 10) + "," + hole("h", 2, std::vector<std::pair<double, double>>(10000, {50, 40})));
  const RegenEnv env;
  for (auto _ : state) {
    const RegenOutcome o = regen_part_threaded(kernel(), document, {}, env);
    if (o.bodies.size() != 1) {
      state.SkipWithError("the plate did not regenerate");
      return;
    }
    benchmark::DoNotOptimize(o.bodies[0].volume);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RepeatedHolePoints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace lv::part
