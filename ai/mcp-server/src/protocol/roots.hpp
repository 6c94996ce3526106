#pragma once
// The client's roots: the folders an MCP client offers the server to work in
// (capability `roots`, request `roots/list`). The session asks for them once
// the client has said `notifications/initialized` and again at every
// `notifications/roots/list_changed`; the tools read the latest answer.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/json/value.hpp"

namespace lv::mcp::protocol {

class ClientRoots {
 public:
  struct State {
    // The client declared the capability at `initialize`.
    bool offered = false;
    // A roots/list request is on its way and not yet answered.
    bool pending = false;
    // The folders of the last answer, as absolute paths.
    std::vector<std::string> folders;
  };

  State state() const;
  void set_offered(bool offered);
  // A request went out under `request_id`; only its answer counts.
  void request_sent(std::string request_id);
  // The answer to `request_id`: its roots, or nothing when the client
  // answered with an error. An answer to an older request is ignored.
  void answered(std::string_view request_id, std::optional<std::vector<std::string>> folders);

 private:
  mutable std::mutex mutex_;
  State state_;
  std::string awaited_;
};

// The folder of a `file://` URI ("file:///home/ann/cad" or
// "file://localhost/home/ann/cad"), percent escapes decoded; nothing for
// another scheme, another host or a path that is not absolute.
std::optional<std::string> file_uri_path(std::string_view uri);

// The folders of a roots/list result ({"roots": [{"uri", "name"?}, ...]}),
// in order; entries that are not file URIs are left out.
std::vector<std::string> root_folders(const json::JsonValue& result);

// The roots once no request is pending, waiting at most `limit` for an
// answer in flight (the state as it is then, still pending, when none came).
asio::awaitable<ClientRoots::State> settled_roots(const ClientRoots& roots, std::chrono::milliseconds limit);

}  // namespace lv::mcp::protocol
