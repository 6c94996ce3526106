#include "kernel/io/step_writer_values.hpp"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/core/number_format_buffer.hpp"

namespace lv::io {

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
  if (!std::isfinite(value)) return fail(non_finite_number_message(entity_, value));
  put_bounded(core::kMaxStepRealLength, [&](char* o) { return core::write_step_real(o, value); });
  return true;
}

bool StepSink::put_next_real(double value) {
  if (!std::isfinite(value)) return fail(non_finite_number_message(entity_, value));
  put_bounded(kListSeparator.size() + core::kMaxStepRealLength, [&](char* o) {
    std::memcpy(o, kListSeparator.data(), kListSeparator.size());
    return core::write_step_real(o + kListSeparator.size(), value);
  });
  return true;
}

std::string non_finite_number_message(StepId id, double value) {
  return fmt::format("cannot write STEP: entity #{} would hold the number {}, which is not finite", id,
                     core::format_debug(value));
}

bool step_write_real(StepSink& sink, double value) { return sink.put_real(value); }

bool step_write_real_list(StepSink& sink, std::span<const double> values) {
  sink.put('(');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!(i == 0 ? sink.put_real(values[i]) : sink.put_next_real(values[i]))) return false;
  }
  sink.put(')');
  return true;
}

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
  sink.put('(');
  if (!range.exhausted && range.first <= range.last) {
    sink.put_id(range.first);
    // Counting up to `last` inclusive without stepping past the largest id.
    for (StepId id = range.first; id != range.last;) {
      ++id;
      sink.put(", ");
      sink.put_id(id);
    }
  }
  sink.put(')');
  return sink.ok();
}

bool step_write_ref_grid(StepSink& sink, std::span<const StepRefRange> rows) {
  sink.put('(');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) sink.put(", ");
    if (!step_write_ref_range(sink, rows[i])) return false;
  }
  sink.put(')');
  return sink.ok();
}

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
  sink.begin(id);
  sink.put(entity);
  sink.put("('', ");
  if (!step_write_real_list(sink, values)) return false;
  sink.put(");\n");
  return true;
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

bool step_write_direction2(StepSink& sink, const NumberedVector2& d) {
  const double values[] = {d.vector.x, d.vector.y};
  return write_tuple_entity(sink, d.id, "DIRECTION", values);
}

bool step_write_direction3(StepSink& sink, const NumberedVector3& d) {
  const double values[] = {d.vector.x, d.vector.y, d.vector.z};
  return write_tuple_entity(sink, d.id, "DIRECTION", values);
}

namespace {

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

bool step_write_vector2(StepSink& sink, const NumberedVector2& v) {
  const double m = core::magnitude(v.vector);
  if (!write_vector_line(sink, v.id, m)) return false;
  return step_write_direction2(sink, {v.vector / m, v.id + 1});
}

bool step_write_vector3(StepSink& sink, const NumberedVector3& v) {
  const double m = core::magnitude(v.vector);
  if (!write_vector_line(sink, v.id, m)) return false;
  return step_write_direction3(sink, {v.vector / m, v.id + 1});
}

}  // namespace lv::io
