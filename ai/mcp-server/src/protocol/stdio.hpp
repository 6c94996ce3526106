#pragma once
// Serving a session over a pair of file descriptors (the process's standard
// input and output): the calling thread reads the input, a writer thread of
// its own writes each answer whole, so a client that is slow to read never
// blocks the runtime's workers.

#include <asio/any_io_executor.hpp>

#include <memory>
#include <string>

#include "ai/mcp-server/src/protocol/session.hpp"

namespace lv::mcp::protocol {

// Writes each message and a line feed to a descriptor, in the order sent,
// from a thread of its own. A write that fails (the reader went away)
// marks the writer broken; later messages are dropped.
class FdWriter final : public MessageSink {
 public:
  // `on_broken` is called once, from the writer thread, when a write fails.
  FdWriter(int fd, std::function<void()> on_broken = {});
  ~FdWriter() override;
  void send(std::string message) override;
  // Writes what is queued, then stops the thread.
  void close();
  bool broken() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct ServeOutcome {
  // Whether `initialize` was answered before the input ended.
  bool initialized = false;
  // Why serving stopped: "end of input" or the write or read failure.
  std::string reason;
};

// Serves one session: reads lines from `in_fd` until it ends (or the output
// breaks), answers on `out_fd`. Tool calls run on `executor`.
ServeOutcome serve_fds(int in_fd, int out_fd, asio::any_io_executor executor,
                       std::shared_ptr<ServerHandler> handler);

}  // namespace lv::mcp::protocol
