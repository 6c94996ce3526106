#pragma once
// The HEADER section of the STEP files the system writes: the record of its
// values, the time stamp and the text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/io/step_writer_values.hpp"

namespace lv::io {

// The preprocessor version and the originating system of every file written.
inline constexpr std::string_view kStepProductName = "Lumovessa";
inline constexpr std::string_view kStepSchema = "AUTOMOTIVE_DESIGN";

// The values of FILE_NAME, in its order (the preprocessor version is always
// the product name and no field).
struct StepFileName {
  std::string name;
  std::string time_stamp;
  std::vector<std::string> author;
  std::vector<std::string> organization;
  std::string originating_system;
  std::string authorization;
};

// The FILE_NAME values and the one schema of FILE_SCHEMA.
struct StepHeader {
  std::string name;
  std::string time_stamp;
  std::vector<std::string> author;
  std::vector<std::string> organization;
  std::string originating_system;
  std::string authorization;
  std::string schema;
};

// A FILE_NAME record whose time stamp is the current UTC time and whose other
// fields are empty.
[[nodiscard]] StepFileName step_timestamp();

// The time stamp of the instant `seconds` + `nanoseconds` / 1e9 after
// 1970-01-01 00:00:00 UTC in the proleptic Gregorian calendar:
// "2024-03-05 07:08:09" followed by ".589" when the nanoseconds are whole
// milliseconds, ".589123" when whole microseconds, all nine digits
// otherwise, and nothing for whole seconds. Years outside 0 to 9999 carry
// their sign and at least four digits. Nanoseconds are taken modulo 1e9.
[[nodiscard]] std::string step_time_stamp_text(std::int64_t seconds, std::uint32_t nanoseconds);

// Appends `text` as the inside of a STEP string: an apostrophe doubled, a
// backslash doubled, printable ASCII as it is, and every other character
// (control characters, all of Unicode beyond ASCII) in the \X2\ (four hex
// digits per character) or \X4\ (eight) directive closed by \X0\. A byte
// that is not part of valid UTF-8 stands for U+FFFD.
void append_step_string(std::string& out, std::string_view text);

// "(" each text between apostrophes, joined by ", " ")"; "()" when empty.
bool step_write_text_list(StepSink& sink, std::span<const std::string> texts);

// The five header lines, each ended by a line feed: "HEADER;",
// FILE_DESCRIPTION, FILE_NAME (an empty author or organization list written
// as (''), the preprocessor version "Lumovessa"), FILE_SCHEMA and "ENDSEC;".
bool step_header(const StepHeader& header, StepSink& sink);

}  // namespace lv::io
