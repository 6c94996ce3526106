// Token answers come from the account service: any bytes read as JSON must
// give a complete token set or a bad_response error, never a crash, and a
// token set never holds an empty text or a user without an id.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/services/account/session_records.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  const auto tokens = lv::account::parse_token_response(*value, 1'800'000'000, std::nullopt);
  if (tokens) {
    if (tokens->access_token.empty() || tokens->refresh_token.empty() || tokens->user.id.empty()) std::abort();
  } else if (tokens.error().code != "bad_response") {
    std::abort();
  }
  if (const auto user = lv::account::user_from_service(*value); user && user->id.empty()) std::abort();
  return 0;
}
