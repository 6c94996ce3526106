// The desktop window's two speed goals, on a display (run it under
// xvfb-run): from creating the window to the page's first backend_info
// answer (goal under 2 s), and one command's round trip over the web
// channel, page to dispatcher and back (goal under 2 ms median).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineProfile>
#include <algorithm>
#include <atomic>
#include <memory>

#include "apps/desktop/desktop_window.hpp"
#include "apps/desktop/engine_environment.hpp"
#include "apps/desktop/page_scheme.hpp"
#include "bindings/desktop-plugin/dispatcher.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/setup/shell_context.hpp"
#include "core/document/lumovessa_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace {

using namespace lv;

QByteArray bytes(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Needs a living QApplication, since the profile is made with qApp as its parent. Windows from
// open() use that profile and must be gone before the harness is; both benchmarks declare the
// harness first, so it is destroyed last.
struct Harness {
  Harness() {
    context = *setup::build_shell_context();
    profile = new QWebEngineProfile(qApp);
    // The scheme handler is a child of the profile and is deleted with it. It is installed before
    // open() makes a window, so it is in place when the page loads.
    profile->installUrlSchemeHandler(bytes(setup::kPageScheme),
                                     new desktop::PageSchemeHandler(":/page", QByteArray::fromStdString(setup::csp_meta_text(context)), profile));
    desktop::install_bridge_scripts(profile);
    app = std::make_shared<desktop_plugin::App>();
    app->state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
    app->paths = std::make_shared<desktop_plugin::PathAccess>();
    app->runtime = std::make_shared<desktop_plugin::Runtime>();
  }
  ~Harness() {
    app->runtime->shutdown();
    delete profile;
  }
  // `answered` is held by reference in the window's command handler, so it must outlive the
  // window.
  std::unique_ptr<desktop::DesktopWindow> open(std::atomic<bool>& answered) {
    const auto commands = [a = app, &answered](desktop_plugin::CommandRequest& r) {
      if (r.name == "backend_info") {
        // The original responder is copied before r.reply is replaced, so the wrapper can set the
        // flag and still pass the answer on to the page. A rejected backend_info sets the flag
        // too.
        auto inner = r.reply;
        r.reply = desktop_plugin::Responder([inner, &answered](bool ok, std::string json) {
          answered.store(true);
          ok ? inner.resolve(std::move(json)) : inner.reject(std::move(json));
        });
      }
      return desktop_plugin::dispatch_command(a, r);
    };
    auto window = std::make_unique<desktop::DesktopWindow>(context, profile, commands, nullptr, desktop::page_url(context));
    window->show();
    return window;
  }
  setup::ShellContext context;
  QWebEngineProfile* profile = nullptr;
  std::shared_ptr<desktop_plugin::App> app;
};

// Runs the event loop until `done` holds, looking every `every_ms`.
template <class F>
void pump_until(F done, int every_ms = 1) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(every_ms);
  // Looked at once before the loop starts, so a condition that already holds costs no wait. There
  // is no time limit: the call returns only once `done` holds.
  if (!done()) loop.exec();
}

void BM_LaunchToFirstBackendInfo(benchmark::State& state) {
  Harness harness;
  for (auto _ : state) {
    std::atomic<bool> answered{false};
    QElapsedTimer timer;
    // Started before open(), so creating and showing the window is part of the measured time.
    timer.start();
    auto window = harness.open(answered);
    pump_until([&] { return answered.load(); });
    // Taken before the window is reset, so closing it is not counted. Nanoseconds become the
    // seconds SetIterationTime takes: 1500000000 gives 1.5.
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    window.reset();
  }
}
BENCHMARK(BM_LaunchToFirstBackendInfo)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ChannelRoundTripMedian(benchmark::State& state) {
  Harness harness;
  std::atomic<bool> answered{false};
  auto window = harness.open(answered);
  // Waits for the page's own first answer, which keeps its loading out of the round trips.
  pump_until([&] { return answered.load(); });
  constexpr int kCalls = 200;
  for (auto _ : state) {
    QVariant median;
    bool done = false;
    // The calls run one after another. runJavaScript does not wait for the promise, so the script
    // leaves its result in window.__median to be asked for. The sort needs its comparing function,
    // as the default order is by text; of 200 sorted times, t[100] is taken.
    window->page().runJavaScript(
        QStringLiteral("(async () => { const t = []; for (let i = 0; i < %1; ++i) { const s = performance.now();"
                       " await window.lumovessa.invoke('backend_info'); t.push(performance.now() - s); }"
                       " t.sort((a, b) => a - b); window.__median = t[t.length >> 1]; })()")
            .arg(kCalls));
    // Asked rarely, so that the asking does not load the channel being measured.
    pump_until(
        [&] {
          window->page().runJavaScript("window.__median", [&](const QVariant& v) {
            // Until the script ends, the variable is undefined or the null left by the previous
            // iteration, and the asking goes on.
            if (v.isValid() && !v.isNull()) {
              median = v;
              done = true;
            }
          });
          return done;
        },
        250);
    // Cleared so that the next iteration cannot take this median for its own.
    window->page().runJavaScript("window.__median = null");
    // The page measures in milliseconds: a median of 1.5 is reported as 0.0015 seconds.
    state.SetIterationTime(median.toDouble() / 1e3);
  }
  // Each measured time is one call (the median of kCalls): the rate is calls per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelRoundTripMedian)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The engine's environment, the URL schemes and the shared OpenGL contexts all have to be set
  // before the QApplication is made.
  lv::desktop::prepare_engine_environment(::geteuid() == 0);
  lv::desktop::register_url_schemes();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // QApplication has already taken its own options out of argc and argv, so the benchmark library
  // reads what is left.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
