// A large reply on the control connection: a 32 MiB line of base64 image
// data through the line reader, the dispatcher's judgement and the tool
// result the AI client receives. The desktop's side is a thread writing the
// line into a socket pair.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <thread>

#include "ai/mcp-server/src/control/dispatcher.hpp"
#include "ai/mcp-server/src/control/framing.hpp"
#include "ai/mcp-server/src/main/memory.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"
#include "kernel/json/writer.hpp"

namespace {

using namespace lv::mcp;
namespace json = lv::json;

// Times one large reply from the socket to the finished tool result. The line is built once; each
// iteration then opens a fresh socket pair, a thread feeds one end, and a coroutine on the
// io_context reads the other, judges the line, takes the image out and writes the answer. Only the
// size of that answer leaves the coroutine. The io_context runs dry before the writer is joined,
// so an iteration ends when both sides are done.
constexpr std::size_t kImageBytes = 32u << 20;

std::string image_reply_line() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string data(kImageBytes, 'A');
  // The shift binds before the mask, so this picks bits 26 to 31 of the product: i = 1 gives 39,
  // 'n'; i = 2 gives 79, masked to 15, 'P'.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = kAlphabet[(i * 2654435761u) >> 26 & 63];
  return R"({"id":1,"result":{"images":[{"data":")" + data + R"(","mimeType":"image/png","view":"iso"}]}})" + "\n";
}

void BM_ImageReplyThroughClient(benchmark::State& state) {
  // As lumovessa-mcp runs.
  keep_large_buffers();
  const std::string line = image_reply_line();
  std::size_t result_bytes = 0;
  for (auto _ : state) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    std::thread desktop([&] {
      std::string_view rest = line;
      while (!rest.empty()) {
        // send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a reader that
        // closed early into an error return, where SIGPIPE would end the process.
        const ssize_t n = ::send(fds[1], rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fds[1]);
    });
    asio::io_context io(1);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          control::LineReader reader(control::Socket(io, asio::local::stream_protocol(), fds[0]));
          std::string text;
          auto read = co_await reader.read_line(text);
          if (!read || !*read) co_return;
          auto judged = control::judge_reply_line(text);
          auto* reply = std::get_if<control::ReplyLine>(&judged);
          if (reply == nullptr || !reply->outcome) co_return;
          json::JsonValue& result = *reply->outcome;
          json::JsonValue& image = (*result.as_object()->find("images")->as_array())[0];
          std::string* data = image.as_object()->find("data")->as_string();
          protocol::ToolResult tool;
          tool.content.push_back(protocol::TextContent{"Rendered 1 view: iso."});
          // Moved, so the 32 MiB string is not copied out of the parsed reply.
          tool.content.push_back(protocol::ImageContent{std::move(*data), "image/png"});
          std::string out;
          json::JsonWriter w(out);
          protocol::write_tool_result(w, tool);
          result_bytes = out.size();
        },
        asio::detached);
    io.run();
    desktop.join();
  }
  benchmark::DoNotOptimize(result_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
// Wall time, because the writing thread's share would not show in this thread's CPU time.
BENCHMARK(BM_ImageReplyThroughClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
