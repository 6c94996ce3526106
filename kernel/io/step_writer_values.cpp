/*
 * Appends STEP tokens and whole entity lines to the one text a StepSink holds. Numbers and ids go
 * through put_bounded, which makes room at the end of the text, lets a writer fill it and cuts the
 * rest. The sink remembers the entity being written, set by begin or put_real_tuple_line, so that
 * a number that is not finite is reported under its id; a line's start must therefore come before
 * its reals. A refused number records a message and returns false, which the functions built on
 * the sink pass up at once.
 */
#include "kernel/io/step_writer_values.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/core/number_format_buffer.hpp"

namespace lv::io {

// Keeps the first message, as later failures may only follow from it. The constant false lets a
// caller report and leave in one statement.
bool StepSink::fail(std::string message) {
  if (!error_) error_ = std::move(message);
  return false;
}

namespace {

// "#" before an id, " = " after the id that begins a line.
constexpr std::size_t kMaxIdLength = 1 + core::kMaxIntegerLength;
constexpr std::string_view kLineStart = " = ";
constexpr std::string_view kListSeparator = ", ";

using core::write_integer;

// Returns the position after the last character written, as every writer given to put_bounded
// must. The caller provides room for kMaxIdLength characters.
char* write_id(char* o, StepId id) {
  *o++ = '#';
  return write_integer(o, id);
}

}  // namespace

// Numbers are written in place at the end of the text, with room for the
// longest, and the text then cut to what was written: no staging copy.
template <class Write>
void StepSink::put_bounded(std::size_t room, Write write) {
  const std::size_t size = out_.size();
  // The callback sees the whole string, old text included, and must return its full new length.
  // With 10 characters present, writing "#42" returns 13 whatever the room was. Nothing checks the
  // bound, so `room` must cover the longest output of `write`.
  out_.resize_and_overwrite(size + room, [&](char* text, std::size_t) {
    return static_cast<std::size_t>(write(text + size) - text);
  });
}

void StepSink::put_id(StepId id) {
  put_bounded(kMaxIdLength, [&](char* o) { return write_id(o, id); });
}

void StepSink::put_integer(std::uint64_t n) {
  put_bounded(core::kMaxIntegerLength, [&](char* o) { return write_integer(o, n); });
}

void StepSink::begin(StepId id) {
  entity_ = id;
  put_bounded(kMaxIdLength + kLineStart.size(), [&](char* o) {
    o = write_id(o, id);
    std::memcpy(o, kLineStart.data(), kLineStart.size());
    return o + kLineStart.size();
  });
}

bool StepSink::put_real(double value) {
  // Tested before anything is appended, so a refused number leaves the text as it was.
  if (!std::isfinite(value)) return fail(non_finite_number_message(entity_, value));
  put_bounded(core::kMaxStepRealLength, [&](char* o) { return core::write_step_real(o, value); });
  return true;
}

// For a real that follows another in a list: the separator and the number share one reservation,
// and neither is written when the number is refused.
bool StepSink::put_next_real(double value) {
  if (!std::isfinite(value)) return fail(non_finite_number_message(entity_, value));
  put_bounded(kListSeparator.size() + core::kMaxStepRealLength, [&](char* o) {
    std::memcpy(o, kListSeparator.data(), kListSeparator.size());
    return core::write_step_real(o + kListSeparator.size(), value);
  });
  return true;
}

namespace {

// Lists are written in pieces of at most this many items, each in room
// made once for its longest text.
constexpr std::size_t kItemsAPiece = 64;
// Counts a separator for every item, although the first of a list has none; the surplus is cut off
// afterwards.
constexpr std::size_t kRealItemRoom = kListSeparator.size() + core::kMaxStepRealLength;

// The reals of a list from item `start` on, each after ", " but the first.
char* write_reals(char* o, std::span<const double> values, std::size_t start) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (start + i > 0) {
      std::memcpy(o, kListSeparator.data(), kListSeparator.size());
      o += kListSeparator.size();
    }
    o = core::write_step_real(o, values[i]);
  }
  return o;
}

}  // namespace

// Checks the whole list ahead of the writing, so that a list is written completely or not at all
// and write_reals needs no way to fail. The message names the first offending value.
bool StepSink::all_finite(StepId id, std::span<const double> values) {
  for (const double v : values) {
    if (!std::isfinite(v)) return fail(non_finite_number_message(id, v));
  }
  return true;
}

bool StepSink::put_real_list(std::span<const double> values) {
  if (!all_finite(entity_, values)) return false;
  std::size_t start = 0;
  // The body runs once even for an empty list, where the only piece is both first and last and
  // gives "()". A list of 150 goes out as pieces of 64, 64 and 22, with the brackets in the first
  // and third.
  do {
    const auto piece = values.subspan(start, std::min(kItemsAPiece, values.size() - start));
    const bool last = start + piece.size() == values.size();
    put_bounded(2 + piece.size() * kRealItemRoom, [&](char* o) {
      if (start == 0) *o++ = '(';
      o = write_reals(o, piece, start);
      if (last) *o++ = ')';
      return o;
    });
    start += piece.size();
  } while (start < values.size());
  return true;
}

bool StepSink::put_real_tuple_line(StepId id, std::string_view name, std::span<const double> values) {
  // Set before the check as well as for the writing, so the sink names this entity from here on.
  entity_ = id;
  if (!all_finite(id, values)) return false;
  constexpr std::string_view kOpen = "('', (";
  constexpr std::string_view kClose = "));\n";
  const std::size_t room =
      kMaxIdLength + kLineStart.size() + name.size() + kOpen.size() + values.size() * kRealItemRoom + kClose.size();
  // A long list takes the piecewise path, which bounds the room made at once; both paths give the
  // same text, "#12 = NAME('', (x, y));" and a line feed for two values.
  if (values.size() > kItemsAPiece) {
    begin(id);
    put(name);
    put("('', ");
    // The result can be dropped because all_finite has already passed these values.
    put_real_list(values);
    put(");\n");
    return true;
  }
  // Short tuples, such as the coordinates of points and directions, are built in one reservation
  // instead of one for each token.
  put_bounded(room, [&](char* o) {
    o = write_id(o, id);
    std::memcpy(o, kLineStart.data(), kLineStart.size());
    o += kLineStart.size();
    std::memcpy(o, name.data(), name.size());
    o += name.size();
    std::memcpy(o, kOpen.data(), kOpen.size());
    o = write_reals(o + kOpen.size(), values, 0);
    std::memcpy(o, kClose.data(), kClose.size());
    return o + kClose.size();
  });
  return true;
}

void StepSink::put_id_range(StepId first, StepId last, bool exhausted) {
  // An exhausted range is an empty list whatever its ends say.
  if (exhausted || first > last) {
    put("()");
    return;
  }
  constexpr std::size_t kIdItemRoom = kListSeparator.size() + kMaxIdLength;
  StepId id = first;
  bool done = false;
  while (!done) {
    put_bounded(2 + kItemsAPiece * kIdItemRoom, [&](char* o) {
      // The id only grows, so comparing it with `first` opens the list in the first piece alone
      // and puts a separator before every later id, also across pieces: 3 to 5 gives "(#3, #4,
      // #5)".
      if (id == first) *o++ = '(';
      for (std::size_t k = 0; k < kItemsAPiece; ++k) {
        if (id != first) {
          std::memcpy(o, kListSeparator.data(), kListSeparator.size());
          o += kListSeparator.size();
        }
        o = write_id(o, id);
        // Counting up to `last` inclusive without stepping past the largest id.
        if (id == last) {
          // Ends the outer loop too. A range of exactly 64 ids closes within its first piece, and
          // no empty second piece follows.
          done = true;
          *o++ = ')';
          break;
        }
        ++id;
      }
      return o;
    });
  }
}

std::string non_finite_number_message(StepId id, double value) {
  return fmt::format("cannot write STEP: entity #{} would hold the number {}, which is not finite", id,
                     core::format_debug(value));
}

bool step_write_real(StepSink& sink, double value) { return sink.put_real(value); }

bool step_write_real_list(StepSink& sink, std::span<const double> values) { return sink.put_real_list(values); }

// Integers are always finite, so unlike the lists of reals this needs no check for each item.
bool step_write_integer_list(StepSink& sink, std::span<const std::uint64_t> values) {
  sink.put('(');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) sink.put(", ");
    sink.put_integer(values[i]);
  }
  sink.put(')');
  return sink.ok();
}

bool step_write_ref_range(StepSink& sink, const StepRefRange& range) {
  sink.put_id_range(range.first, range.last, range.exhausted);
  return sink.ok();
}

// Each row is a list of its own inside the outer brackets, and an empty row still takes its place
// as "()".
bool step_write_ref_grid(StepSink& sink, std::span<const StepRefRange> rows) {
  sink.put('(');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) sink.put(", ");
    if (!step_write_ref_range(sink, rows[i])) return false;
  }
  sink.put(')');
  return sink.ok();
}

// Finiteness is checked row by row, so when a later row fails the earlier ones are already in the
// text. The sink must have begun the entity for the message to name it.
bool step_write_real_grid(StepSink& sink, std::span<const std::vector<double>> rows) {
  sink.put('(');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) sink.put(", ");
    if (!step_write_real_list(sink, rows[i])) return false;
  }
  sink.put(')');
  return sink.ok();
}

namespace {

template <std::size_t N>
bool write_tuple_entity(StepSink& sink, StepId id, std::string_view entity, const double (&values)[N]) {
  return sink.put_real_tuple_line(id, entity, values);
}

}  // namespace

bool step_write_point2(StepSink& sink, const NumberedPoint2& p) {
  const double values[] = {p.point.x, p.point.y};
  return write_tuple_entity(sink, p.id, "CARTESIAN_POINT", values);
}

bool step_write_point3(StepSink& sink, const NumberedPoint3& p) {
  const double values[] = {p.point.x, p.point.y, p.point.z};
  return write_tuple_entity(sink, p.id, "CARTESIAN_POINT", values);
}

// Each point carries its own id, so the lines follow the order of the span. The first failure
// stops the writing and leaves the earlier lines in place.
bool step_write_points2(StepSink& sink, std::span<const NumberedPoint2> points) {
  for (const auto& p : points) {
    if (!step_write_point2(sink, p)) return false;
  }
  return true;
}

bool step_write_points3(StepSink& sink, std::span<const NumberedPoint3> points) {
  for (const auto& p : points) {
    if (!step_write_point3(sink, p)) return false;
  }
  return true;
}

// The components are written as given; making them unit length is up to the caller.
bool step_write_direction2(StepSink& sink, const NumberedVector2& d) {
  const double values[] = {d.vector.x, d.vector.y};
  return write_tuple_entity(sink, d.id, "DIRECTION", values);
}

bool step_write_direction3(StepSink& sink, const NumberedVector3& d) {
  const double values[] = {d.vector.x, d.vector.y, d.vector.z};
  return write_tuple_entity(sink, d.id, "DIRECTION", values);
}

namespace {

// Refers to the direction as id + 1 without writing it, so the caller must write a DIRECTION under
// that number. A refused magnitude leaves the line unfinished.
bool write_vector_line(StepSink& sink, StepId id, double magnitude) {
  sink.begin(id);
  sink.put("VECTOR('', ");
  sink.put_id(id + 1);
  sink.put(", ");
  if (!sink.put_real(magnitude)) return false;
  sink.put(");\n");
  return true;
}

}  // namespace

// Takes two consecutive ids, one for the VECTOR and one for its unit direction. For (3, 4) at id 7
// the magnitude is 5: line #7 refers to #8, and #8 holds (0.6, 0.8).
bool step_write_vector2(StepSink& sink, const NumberedVector2& v) {
  const double m = core::magnitude(v.vector);
  if (!write_vector_line(sink, v.id, m)) return false;
  return step_write_direction2(sink, {v.vector / m, v.id + 1});
}

// Uses v.id and v.id + 1 like the planar form, so the next free number is v.id + 2.
bool step_write_vector3(StepSink& sink, const NumberedVector3& v) {
  const double m = core::magnitude(v.vector);
  if (!write_vector_line(sink, v.id, m)) return false;
  return step_write_direction3(sink, {v.vector / m, v.id + 1});
}

}  // namespace lv::io
