// What `claude mcp get` and a failing `claude` print is outside input: the
// command line is read from it and a failure detail cut from it without a
// crash; the detail is valid UTF-8 of at most 600 characters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/ai_clients/claude_code.hpp"
#include "kernel/core/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::ai_clients;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto command = registered_command_line(text)) {
    if (command->size() > text.size()) std::abort();
  }
  const std::size_t half = size / 2;
  const std::string detail = failure_detail({text.substr(0, half), text.substr(half), false});
  if (!lv::core::valid_utf8(detail)) std::abort();
  std::size_t count = 0;
  for (std::size_t i = 0; i < detail.size(); ++count) (void)lv::core::next_utf8_code_point(detail, i);
  if (count > kFailureDetailLength) std::abort();
  return 0;
}
