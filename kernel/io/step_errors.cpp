/*
 * Turns a failed STEP read into one message by dispatching on the alternative the error holds,
 * adding its text, entity id or limit.
 */
#include "kernel/io/step_errors.hpp"

#include <fmt/format.h>

namespace lv::io {

std::string to_string(const RecordReadError& error) {
  // No catch-all overload: an alternative added to the variant fails to compile until it has a
  // text here.
  struct Text {
    // The line break keeps the trace's first frame at column zero, like the rest.
    std::string operator()(const record_error::Tokenize& e) const {
      return "Error while tokenizing STEP input\n" + e.trace;
    }
    std::string operator()(const record_error::ExtraInput& e) const {
      return "Extra input string remains behind: " + e.rest;
    }
    std::string operator()(const record_error::Deserialize& e) const {
      return "Error while deserialize STEP struct: " + e.message;
    }
    std::string operator()(const record_error::LookupFailed& e) const {
      return fmt::format("Lookup failed for #{}", e.id);
    }
    std::string operator()(const record_error::UnsupportedReference&) const {
      return "not implemented: ENTITY is only supported now";
    }
    std::string operator()(const record_error::ReferenceCycle& e) const {
      return fmt::format("STEP entity #{} refers back to itself through its own references", e.id);
    }
    std::string operator()(const record_error::ReferencesTooDeep& e) const {
      return fmt::format("STEP entity #{} nests references deeper than {} levels", e.id, kMaxResolutionDepth);
    }
    // The limit prints in decimal: id 7 gives "#7 resolves into more than 1048576 records".
    std::string operator()(const record_error::TooManyRecords& e) const {
      return fmt::format("STEP entity #{} resolves into more than {} records", e.id, kMaxResolvedRecords);
    }
  };
  // The cast hands std::visit the std::variant base itself, not the derived struct.
  return std::visit(Text{}, static_cast<const RecordReadError::variant&>(error));
}

}  // namespace lv::io
