// Any bytes as lines from the desktop, through the dispatcher's judgement
// and delivery to a table of waiting requests: a slot is completed at most
// once and only under its own id.
#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/control/dispatcher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::mcp::control;
  asio::io_context io;
  PendingRequests pending;
  std::vector<std::shared_ptr<ReplySlot>> slots;
  for (std::uint64_t id = 0; id < 8; ++id) {
    slots.push_back(std::make_shared<ReplySlot>(io.get_executor(), 1));
    pending.insert(id, slots.back());
  }
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::size_t delivered = 0;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    JudgedLine judged = judge_reply_line(line);
    if (const auto* reply = std::get_if<ReplyLine>(&judged); reply && reply->id < 8 && pending.size() > 0) {
      const std::size_t before = pending.size();
      const std::uint64_t id = reply->id;
      deliver_line(std::move(judged), pending);
      if (pending.size() + 1 == before) {
        ++delivered;
        // The slot of that id, and only it, holds an outcome.
        if (slots[id]->ready() == false) std::abort();
      }
      continue;
    }
    deliver_line(std::move(judged), pending);
  }
  if (pending.size() + delivered != 8) std::abort();
  return 0;
}
