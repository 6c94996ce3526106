/*
 * Stores what the client is built with and fills in the system clock or the platform launcher
 * where the caller passed none, because clock() and launcher() dereference their pointers without
 * a check.
 */
#include "ai/mcp-server/src/control/control_client.hpp"

#include "ai/mcp-server/src/control/clock.hpp"
#include "ai/mcp-server/src/control/connection.hpp"
#include "ai/mcp-server/src/control/launcher.hpp"

namespace lv::mcp::control {

ControlClient::ControlClient(std::optional<std::filesystem::path> control_file, bool autolaunch,
                             ControlServices services)
    : control_file_(std::move(control_file)), autolaunch_(autolaunch), services_(std::move(services)) {
  if (!services_.clock) services_.clock = system_control_clock();
  if (!services_.launcher) services_.launcher = platform_launcher();
}

ControlClient::~ControlClient() = default;

}  // namespace lv::mcp::control
