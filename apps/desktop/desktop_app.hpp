#pragma once
// The desktop program's entry: the shell context built on its own thread,
// the engine prepared, the single-instance service, the shared state
// objects, the window with its page and channel, the setup step, and the
// event loop.

namespace lv::desktop {

// Runs the program; gives the process's exit status.
int run_app(int argc, char** argv);

}  // namespace lv::desktop
