// Answers of the web service and the account service: the health reader
// and both error classifiers take any body (the first two bytes choose the
// status) and give a complete value, never a crash; the messages they keep
// stay one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/services/account/service_error.hpp"
#include "bindings/desktop-plugin/services/account/web_api.hpp"

namespace {

void check(const lv::account::ServiceError& error, std::uint16_t status) {
  if (error.code.empty() || error.message.empty() || error.status != status) std::abort();
  if (error.message.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>((data[0] << 8 | data[1]) % 1000);
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  check(lv::account::classify_api_error(status, body), status);
  check(lv::account::classify_auth_error(status, body, data[0] & 1), status);
  if (const auto health = lv::account::read_health(body)) {
    if (health->status.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
