// Sign-in callback addresses come from outside the program (any launch's
// argument): any bytes give a reading or a bad_callback error, and only an
// address of lumovessa://auth/callback is ever read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/services/account/sign_in_texts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto reading = lv::account::read_callback(text);
  if (reading) {
    if (!lv::account::is_auth_callback_url(text)) std::abort();
    if (!reading->provider_error && reading->code.empty()) std::abort();
  } else if (reading.error().code != "bad_callback") {
    std::abort();
  }
  return 0;
}
