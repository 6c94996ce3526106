/*
 * Builds the HEADER section by putting fixed text and escaped strings into a StepSink in one pass.
 * A time stamp starts as a count of seconds and nanoseconds, is split into days and a time of day,
 * and the day count becomes a calendar date by integer arithmetic alone. Every caller-supplied
 * text passes through append_step_string, so quotes, backslashes and non-ASCII characters cannot
 * break the string they stand in.
 */
#include "kernel/io/step_writer_header.hpp"

#include <chrono>
#include <cstdio>

#include "kernel/core/utf8.hpp"

namespace lv::io {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day count from 1970-01-01 (negative
// before it), by whole eras of 400 years.
CivilDate civil_from_days(std::int64_t z) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day is the last day of a
  // year, so the month lengths before it never shift.
  z += 719'468;
  // Division truncates towards zero, so a negative z is lowered first to round down: z = -1 gives
  // era -1 and day 146096 of it, not era 0 and day -1.
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146'097);
  // Takes out the leap days before dividing by 365. The last term matters only on the era's final
  // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0; each five months from March hold 153 days. Day count 0 from 1970
  // has doy 306, so mp = 1532 / 153 = 10, which is January, and the day is 306 - 306 + 1 = 1.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February end the March-based year but belong to the next calendar year.
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Needs v below 100; a larger value would push a character that is no digit.
void append_two_digits(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// The width is a minimum: a longer number is written whole. The longest 64-bit value has 20
// digits, which fits the buffer at the widths used here.
void append_padded(std::string& out, std::uint64_t v, int width) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(v));
  out.append(buf, static_cast<std::size_t>(n));
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_hex(std::string& out, char32_t c, int digits) {
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHexDigits[(c >> (4 * i)) & 0xF]);
}

bool printable_ascii(char32_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

std::string step_time_stamp_text(std::int64_t seconds, std::uint32_t nanoseconds) {
  seconds += nanoseconds / kNanosPerSecond;
  nanoseconds %= kNanosPerSecond;
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rem = seconds % kSecondsPerDay;
  // An instant before 1970 leaves a negative remainder; borrowing a day keeps the time in 0 to
  // 86399. Second -1 becomes day -1 with 86399, that is 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  std::string out;
  if (date.year >= 0 && date.year <= 9999) {
    append_padded(out, static_cast<std::uint64_t>(date.year), 4);
  } else {
    out.push_back(date.year < 0 ? '-' : '+');
    // Negating in unsigned arithmetic avoids signed overflow. Year -5 is written "-0005" and year
    // 12345 "+12345".
    const std::uint64_t magnitude =
        date.year < 0 ? 0 - static_cast<std::uint64_t>(date.year) : static_cast<std::uint64_t>(date.year);
    append_padded(out, magnitude, 4);
  }
  out.push_back('-');
  append_two_digits(out, date.month);
  out.push_back('-');
  append_two_digits(out, date.day);
  out.push_back(' ');
  const auto secs = static_cast<unsigned>(rem);
  append_two_digits(out, secs / 3600);
  out.push_back(':');
  append_two_digits(out, secs / 60 % 60);
  out.push_back(':');
  append_two_digits(out, secs % 60);
  if (nanoseconds != 0) {
    out.push_back('.');
    // The coarsest unit is tested first, since whole milliseconds are whole microseconds too. The
    // padding keeps leading zeros: 5'000'000 ns must read ".005", not ".5".
    if (nanoseconds % 1'000'000 == 0) {
      append_padded(out, nanoseconds / 1'000'000, 3);
    } else if (nanoseconds % 1'000 == 0) {
      append_padded(out, nanoseconds / 1'000, 6);
    } else {
      append_padded(out, nanoseconds, 9);
    }
  }
  return out;
}

StepFileName step_timestamp() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  std::int64_t seconds = nanos / kNanosPerSecond;
  std::int64_t fraction = nanos % kNanosPerSecond;
  // A clock before 1970 gives a negative fraction, which must be made positive before the cast to
  // unsigned: -1 ns becomes second -1 plus 999'999'999 ns.
  if (fraction < 0) {
    fraction += kNanosPerSecond;
    --seconds;
  }
  StepFileName out;
  out.time_stamp = step_time_stamp_text(seconds, static_cast<std::uint32_t>(fraction));
  return out;
}

void append_step_string(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // The apostrophe and the backslash are printable ASCII themselves, so both are tested before
    // the branch that copies a character unchanged.
    if (c == '\'') {
      out.append("''");
      ++i;
    } else if (c == '\\') {
      out.append("\\\\");
      ++i;
    } else if (printable_ascii(static_cast<unsigned char>(c))) {
      out.push_back(c);
      ++i;
    } else {
      // A run of characters outside printable ASCII, grouped by directive:
      // \X2\ for the basic multilingual plane, \X4\ beyond it.
      int open = 0;
      while (i < text.size() && !printable_ascii(static_cast<unsigned char>(text[i]))) {
        const char32_t cp = core::next_utf8_code_point(text, i);
        const int width = cp > 0xFFFF ? 8 : 4;
        // A directive stays open while the width is the same and is closed before another opens:
        // U+00E9 U+00FC gives \X2\00E900FC\X0\, and U+00E9 U+1F600 gives
        // \X2\00E9\X0\\X4\0001F600\X0\.
        if (open != width) {
          if (open != 0) out.append("\\X0\\");
          out.append(width == 8 ? "\\X4\\" : "\\X2\\");
          open = width;
        }
        append_hex(out, cp, width);
      }
      // The run holds at least one character, so a directive is always open here.
      out.append("\\X0\\");
    }
  }
}

bool step_write_text_list(StepSink& sink, std::span<const std::string> texts) {
  sink.put('(');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) sink.put(", ");
    sink.put('\'');
    append_step_string(sink.text(), texts[i]);
    sink.put('\'');
  }
  sink.put(')');
  return sink.ok();
}

namespace {

// An empty list is written as a list of one empty text.
bool write_header_list(StepSink& sink, const std::vector<std::string>& texts) {
  if (texts.empty()) {
    const std::string empty[] = {std::string()};
    return step_write_text_list(sink, empty);
  }
  return step_write_text_list(sink, texts);
}

void put_string(StepSink& sink, std::string_view text) {
  sink.put('\'');
  append_step_string(sink.text(), text);
  sink.put('\'');
}

}  // namespace

// The values of FILE_NAME are told apart by position alone, so the order of these calls is part of
// the format. When a list fails, the text put so far stays in the sink.
bool step_header(const StepHeader& header, StepSink& sink) {
  sink.put("HEADER;\nFILE_DESCRIPTION(('Shape Data from Lumovessa'), '2;1');\nFILE_NAME(");
  put_string(sink, header.name);
  sink.put(", ");
  put_string(sink, header.time_stamp);
  sink.put(", ");
  if (!write_header_list(sink, header.author)) return false;
  sink.put(", ");
  if (!write_header_list(sink, header.organization)) return false;
  sink.put(", ");
  put_string(sink, kStepProductName);
  sink.put(", ");
  put_string(sink, header.originating_system);
  sink.put(", ");
  put_string(sink, header.authorization);
  sink.put(");\nFILE_SCHEMA((");
  put_string(sink, header.schema);
  sink.put("));\nENDSEC;\n");
  return sink.ok();
}

}  // namespace lv::io
