#pragma once
// What the web engine needs from the environment before it starts.

#include <string>
#include <vector>

namespace lv::desktop {

// As root the engine's sandbox cannot start: only then it is turned off
// (QTWEBENGINE_DISABLE_SANDBOX=1), with a line saying so. The engine's flags
// gain --ignore-gpu-blocklist, so that WebGL runs on software GL (Xvfb).
// Gives the log lines written.
std::vector<std::string> prepare_engine_environment(bool is_root);

}  // namespace lv::desktop
