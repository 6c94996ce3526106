// A client's JSON file is outside input: any bytes read either as an object
// or as one of the reader's messages, never a crash. A strict read survives
// being written and read again unchanged; a lenient read is the strict read
// of the text with comments and trailing commas taken out twice.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/services/ai_clients/client_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::ai_clients;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = parse_client_json(text, "/f.json");
  if (!read) {
    if (read.error().find("/f.json") == std::string::npos) std::abort();
    return 0;
  }
  if (!read->root.is_object()) std::abort();
  auto written = encode_client_json(read->root);
  if (!written) std::abort();
  auto again = parse_client_json(*written, "/f.json");
  if (!again || again->lenient || !(again->root == read->root)) std::abort();
  if (read->lenient) {
    std::string_view body = text;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    auto stripped = parse_client_json(strip_json_comments(strip_json_comments(body)), "/f.json");
    if (!stripped || stripped->lenient || !(stripped->root == read->root)) std::abort();
  }
  return 0;
}
