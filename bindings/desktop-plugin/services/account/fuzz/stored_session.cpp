// The kept session is read back from the keyring, where anything may have
// been written: any bytes give a session or an error text, and a session
// read back writes out and reads again as itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/services/account/session_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto session = lv::account::read_stored_session(text);
  if (!session) return 0;
  const auto again = lv::account::read_stored_session(lv::account::stored_session_json(*session));
  if (!again || !(*again == *session)) std::abort();
  return 0;
}
