#pragma once
// Holes and threads. One hole feature drills the same hole at every point on
// one start plane: a plain hole, or a standard (wizard) hole whose sizes come
// from the hole tables and are only overridden by the record's members. A
// thread feature puts a thread on existing cylindrical faces. The reading
// checks form only; the hole-wizard resolution and regeneration apply the
// defaults and the rules on combinations.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"
#include "core/part/values/hole_tables.hpp"

namespace lv::part {

enum class HoleKind { Simple, Clearance, Tapped, Counterbore, Countersink, Counterdrill };
inline constexpr std::array<std::string_view, 6> kHoleKindWords{"simple",      "clearance",   "tapped",
                                                                "counterbore", "countersink", "counterdrill"};
template <>
struct WordSet<HoleKind> {
  static constexpr const auto& words = kHoleKindWords;
};
// The clearance classes are the hole tables' own (close, normal, loose).
inline constexpr std::array<std::string_view, 3> kHoleFitWords{"close", "normal", "loose"};
// Which size tables apply: "iso" the metric ones, "ansi" the inch ones, in
// the order of the tables' standards.
using SizeStandard = ThreadStandard;
inline constexpr std::array<std::string_view, 2> kSizeStandardWords{"iso", "ansi"};
enum class HoleEndCondition { Blind, ThroughAll, UpToFace };
inline constexpr std::array<std::string_view, 3> kHoleEndConditionWords{"blind", "through_all", "up_to_face"};
template <>
struct WordSet<HoleEndCondition> {
  static constexpr const auto& words = kHoleEndConditionWords;
};
enum class ThreadMode { Cosmetic, Modeled, None };
inline constexpr std::array<std::string_view, 3> kThreadModeWords{"cosmetic", "modeled", "none"};
template <>
struct WordSet<ThreadMode> {
  static constexpr const auto& words = kThreadModeWords;
};

struct Counterbore {
  std::optional<Expr> diameter;
  std::optional<Expr> depth;
  friend bool operator==(const Counterbore&, const Counterbore&) = default;
};
struct Countersink {
  std::optional<Expr> diameter;
  std::optional<Expr> angle;
  friend bool operator==(const Countersink&, const Countersink&) = default;
};
struct Counterdrill {
  std::optional<Expr> diameter;
  std::optional<Expr> depth;
  std::optional<Expr> angle;
  friend bool operator==(const Counterdrill&, const Counterdrill&) = default;
};

struct Hole {
  Plane plane;
  std::vector<ExprPoint2> points;
  std::optional<Expr> diameter;
  std::optional<Expr> depth;
  std::optional<bool> through;
  std::optional<Counterbore> counterbore;
  std::optional<std::string> target;
  std::optional<SizeStandard> standard;
  std::optional<HoleKind> kind;
  std::optional<std::string> size;
  std::optional<HoleFit> fit;
  std::optional<HoleEndCondition> end_condition;
  std::optional<FaceSelector> up_to;
  std::optional<Expr> thread_depth;
  std::optional<Expr> drill_point;
  std::optional<ThreadMode> thread;
  std::optional<std::string> thread_class;
  std::optional<bool> left_hand;
  std::optional<Countersink> countersink;
  std::optional<Counterdrill> counterdrill;
  friend bool operator==(const Hole&, const Hole&) = default;
};

struct Thread {
  FaceSelector faces;
  std::optional<SizeStandard> standard;
  std::optional<std::string> size;
  std::optional<Expr> length;
  std::optional<Expr> offset;
  std::optional<bool> reverse;
  std::optional<std::string> thread_class;
  std::optional<bool> modeled;
  std::optional<bool> left_hand;
  std::optional<std::string> target;
  friend bool operator==(const Thread&, const Thread&) = default;
};

JsonResult<Hole> read_hole(const json::JsonValue& v);
JsonResult<Thread> read_thread(const json::JsonValue& v);
void write_hole_members(json::JsonWriter& w, const Hole& h);
void write_thread_members(json::JsonWriter& w, const Thread& t);

// The `standard` word, shared by holes and threads.
JsonResult<SizeStandard> read_size_standard(const json::JsonValue& v);

JsonResult<Counterbore> read_counterbore(const json::JsonValue& v);
JsonResult<Countersink> read_countersink(const json::JsonValue& v);
JsonResult<Counterdrill> read_counterdrill(const json::JsonValue& v);

}  // namespace lv::part
