#pragma once
// The desktop program's entry: the shell context built on its own thread,
// the engine prepared, the single-instance service, the shared state
// objects, the window with its page and channel, the setup step, and the
// event loop.

#include <functional>
#include <memory>

namespace lv::setup {
struct SetupInputs;
}
namespace lv::shell {
class ShellHost;
}

namespace lv::desktop {

// What a test program changes in an otherwise real start: the setup step's
// inputs, and a job run once the window is shown. The program itself
// passes none.
struct AppHooks {
  std::function<void(setup::SetupInputs&)> before_setup;
  std::function<void(const std::shared_ptr<shell::ShellHost>&)> after_show;
};

// Runs the program; gives the process's exit status.
int run_app(int argc, char** argv, const AppHooks& hooks = {});

}  // namespace lv::desktop
