#pragma once
// The leaf writers of the STEP writer: the text sink every entity line goes
// into, reals and the lists of reals, integers and entity references, and
// the one-line entities CARTESIAN_POINT, DIRECTION and VECTOR.
//
// The DATA section is built as plain text in one forward pass. Every writer
// appends to the sink and answers whether it succeeded; the first failure is
// kept in the sink and ends the writing. The one failure of the leaf writers
// is a number that is not finite: no STEP real can hold it, so the file is
// refused instead of being written with "NaN" or "inf".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::io {

// An entity instance name of the DATA section (#17 is entity 17).
using StepId = std::uint64_t;

class StepSink {
 public:
  explicit StepSink(std::string& out) noexcept : out_(out) {}
  StepSink(const StepSink&) = delete;
  StepSink& operator=(const StepSink&) = delete;

  [[nodiscard]] bool ok() const noexcept { return !error_.has_value(); }
  // The first failure's text, if any.
  [[nodiscard]] const std::optional<std::string>& error() const noexcept { return error_; }
  // Records a failure (the first one is kept) and answers false.
  bool fail(std::string message);

  [[nodiscard]] std::string& text() noexcept { return out_; }

  // Raw text, entity references "#n", plain decimal integers.
  void put(std::string_view s) { out_.append(s); }
  void put(char c) { out_.push_back(c); }
  void put_id(StepId id);
  void put_integer(std::uint64_t n);
  // "#n = " at the start of entity n's line; n names the entity in failures.
  void begin(StepId id);
  // One real in the number form of the DATA section; a value that is not
  // finite fails the sink and writes nothing.
  bool put_real(double value);
  // ", " and one real, as every item of a list after the first; fails as
  // put_real does, writing nothing.
  bool put_next_real(double value);
  // "(" reals joined by ", " ")"; "()" when empty. A value that is not
  // finite fails the sink and writes nothing of the list.
  bool put_real_list(std::span<const double> values);
  // "#id = NAME('', (reals));\n", failing as put_real_list does (in the
  // name of entity `id`).
  bool put_real_tuple_line(StepId id, std::string_view name, std::span<const double> values);
  // (#11, #12, #13) for 11 to 13; "()" when empty or exhausted.
  void put_id_range(StepId first, StepId last, bool exhausted);

 private:
  // Appends at most `room` bytes that `write` puts at the cursor it gets,
  // answering the end of what it wrote.
  template <class Write>
  void put_bounded(std::size_t room, Write write);
  // Fails, naming entity `id`, on the first value that is not finite.
  bool all_finite(StepId id, std::span<const double> values);

  std::string& out_;
  std::optional<std::string> error_;
  StepId entity_ = 0;
};

// The failure text of a number that is not finite in entity `id`.
[[nodiscard]] std::string non_finite_number_message(StepId id, double value);

// An inclusive range of entity numbers; empty when first > last or when it
// is exhausted.
struct StepRefRange {
  StepId first = 1;
  StepId last = 0;
  bool exhausted = false;
};

bool step_write_real(StepSink& sink, double value);
// "(" reals joined by ", " ")"; "()" when empty.
bool step_write_real_list(StepSink& sink, std::span<const double> values);
bool step_write_integer_list(StepSink& sink, std::span<const std::uint64_t> values);
// (#11, #12, #13) for 11 to 13; "()" when empty.
bool step_write_ref_range(StepSink& sink, const StepRefRange& range);
bool step_write_ref_grid(StepSink& sink, std::span<const StepRefRange> rows);
bool step_write_real_grid(StepSink& sink, std::span<const std::vector<double>> rows);

struct NumberedPoint2 {
  core::Point2 point;
  StepId id = 0;
};
struct NumberedPoint3 {
  core::Point3 point;
  StepId id = 0;
};
struct NumberedVector2 {
  core::Vector2 vector;
  StepId id = 0;
};
struct NumberedVector3 {
  core::Vector3 vector;
  StepId id = 0;
};

// "#n = CARTESIAN_POINT('', (x, y[, z]));"
bool step_write_point2(StepSink& sink, const NumberedPoint2& p);
bool step_write_point3(StepSink& sink, const NumberedPoint3& p);
bool step_write_points2(StepSink& sink, std::span<const NumberedPoint2> points);
bool step_write_points3(StepSink& sink, std::span<const NumberedPoint3> points);
// "#n = DIRECTION('', (x, y[, z]));" with the components as given.
bool step_write_direction2(StepSink& sink, const NumberedVector2& d);
bool step_write_direction3(StepSink& sink, const NumberedVector3& d);
// "#n = VECTOR('', #n+1, |v|);" and the DIRECTION n+1 of v / |v|: two
// entity numbers. A zero vector has no direction and fails.
bool step_write_vector2(StepSink& sink, const NumberedVector2& v);
bool step_write_vector3(StepSink& sink, const NumberedVector3& v);

}  // namespace lv::io
