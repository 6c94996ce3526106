/*
 * Checks how a command error becomes compact JSON text, how error kinds map to their code words
 * and how kernel failures turn into command errors. Both kinds are also probed with numbers
 * outside their enumerators, which must fall back to a bad request. The JSON is compared as a
 * whole string, so member order and left-out members are part of what is tested.
 */
#include "core/document/values/command_error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kernel/json/writer.hpp"

namespace lv::document {
namespace {

std::string text_of(CommandError error) { return json::to_compact_text(command_error_value(std::move(error))); }

TEST(CommandError, CodesFollowTheKindOrderAndUnknownBytesAreBadRequests) {
  // The position in this table is the numeric value of the kind, so reordering the enumerators or
  // inserting one in the middle breaks the test: index 3 must give "parse".
  const std::string_view codes[] = {"bad_request", "not_found", "io",        "parse",   "unsupported",
                                    "geometry",    "panic",     "cancelled", "internal"};
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_EQ(error_code(static_cast<ErrorKind>(i)), codes[i]);
  }
  // The nine kinds take the values 0 to 8, so 9 is the first number past the end and 255 the
  // largest a byte holds.
  for (const std::uint8_t byte : {9, 200, 255}) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(error_code(static_cast<ErrorKind>(byte)), "bad_request");
  }
}

TEST(CommandError, ValueWritesOnlyThePresentMembers) {
  struct Case {
    const char* what;
    CommandError error;
    const char* expected;
  };
  // Members are expected in byte order of their names, not in struct order. An op index of 0 and
  // an empty hint count as present. The largest 64-bit unsigned number must come out digit for
  // digit, which a detour through a double would not give.
  const Case cases[] = {
      {"message only", not_found("no open model with id 'm9'"),
       R"({"code":"not_found","message":"no open model with id 'm9'"})"},
      {"opIndex 0 is present",
       {.kind = ErrorKind::BadRequest, .message = "op 0: bad", .op_index = 0},
       R"({"code":"bad_request","message":"op 0: bad","opIndex":0})"},
      {"empty hint is written", bad_request("x", ""), R"({"code":"bad_request","hint":"","message":"x"})"},
      {"kind byte 9", {.kind = static_cast<ErrorKind>(9), .message = "odd"},
       R"({"code":"bad_request","message":"odd"})"},
      {"every member, in byte order",
       {.kind = ErrorKind::Geometry,
        .message = "feature 'f2' (Extrude 1) failed: no profile",
        .hint = "pick a closed sketch",
        .feature_id = "f2",
        .op_index = 18446744073709551615ULL},
       R"({"code":"geometry","featureId":"f2","hint":"pick a closed sketch",)"
       R"("message":"feature 'f2' (Extrude 1) failed: no profile","opIndex":18446744073709551615})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_of(c.error), c.expected);
  }
}

TEST(CommandError, KernelFailuresKeepTheirPositionMessageAndHint) {
  using api::KernelErrorKind;
  struct Case {
    KernelErrorKind kernel;
    ErrorKind expected;
  };
  const Case cases[] = {
      {KernelErrorKind::RejectedEditRequest, ErrorKind::BadRequest},
      {KernelErrorKind::UnreadableInput, ErrorKind::Parse},
      {KernelErrorKind::MeshOnlyBody, ErrorKind::Unsupported},
      {KernelErrorKind::InvalidArgument, ErrorKind::Geometry},
      {KernelErrorKind::KernelCrashed, ErrorKind::Panic},
      {KernelErrorKind::Cancelled, ErrorKind::Cancelled},
      {KernelErrorKind::WrongBodyKind, ErrorKind::Internal},
      {static_cast<KernelErrorKind>(9), ErrorKind::BadRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kernel));
    const CommandError e = command_error_from_kernel({.message = "m", .hint = "h", .kind = c.kernel});
    EXPECT_EQ(e, (CommandError{.kind = c.expected, .message = "m", .hint = "h"}));
  }
  EXPECT_EQ(text_of(command_error_from_kernel(api::KernelError::crashed("fillet", "boom"))),
            R"({"code":"panic","message":"kernel crashed during fillet: boom"})");
  // The plain text form is the message alone; the hint "try" does not appear in it.
  EXPECT_EQ(to_string(command_error_from_kernel(api::KernelError::invalid("no", "try"))), "no");
}

}  // namespace
}  // namespace lv::document
