/*
 * Gives command errors their outward form and brings kernel failures into the same type. Kernel
 * errors are first mapped to a command error by the number of their kind; the JSON object is then
 * built from that, with the kind as a text code.
 */
#include "core/document/values/command_error.hpp"

#include <utility>

namespace lv::document {
namespace {

// Must equal the number of ErrorKind values, since it decides which bytes may be cast to one.
constexpr std::uint8_t kKindCount = 9;

}  // namespace

std::string_view error_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadRequest: return "bad_request";
    case ErrorKind::NotFound: return "not_found";
    case ErrorKind::Io: return "io";
    case ErrorKind::Parse: return "parse";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::Geometry: return "geometry";
    case ErrorKind::Panic: return "panic";
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::Internal: return "internal";
  }
  // A kind byte that no kind has is a request nobody could serve: the
  // front end and control clients read it as a bad request.
  return "bad_request";
}

const std::string& to_string(const CommandError& error) noexcept { return error.message; }

json::JsonValue command_error_value(CommandError error) {
  json::JsonObject o;
  o.insert("code", error_code(error.kind));
  o.insert("message", std::move(error.message));
  if (error.hint) o.insert("hint", std::move(*error.hint));
  if (error.feature_id) o.insert("featureId", std::move(*error.feature_id));
  // Presence is tested, not the value, so index 0 is still written.
  if (error.op_index) o.insert("opIndex", *error.op_index);
  return o;
}

CommandError command_error_from_kernel(api::KernelError error) {
  const std::uint8_t code = api::kind_code(error.kind);
  // Code 8 becomes Internal; 9 and above become BadRequest.
  const ErrorKind kind = code < kKindCount ? static_cast<ErrorKind>(code) : ErrorKind::BadRequest;
  return {.kind = kind, .message = std::move(error.message), .hint = std::move(error.hint)};
}

}  // namespace lv::document
