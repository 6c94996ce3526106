/*
 * Maps each error kind to its text code in a switch without a default, so compilers can warn about
 * a forgotten kind; a value outside the enum gives "internal".
 */
#include "core/document/command_error.hpp"

namespace lv::document {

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
  return "internal";
}

}  // namespace lv::document
