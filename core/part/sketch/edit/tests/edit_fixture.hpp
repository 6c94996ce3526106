/*
 * Lets a test state a sketch as entities and its edits as JSON text, then check what comes back.
 * The text goes through parse_json and edits into run, which hands the sketch and the edit list to
 * apply_sketch_edits; run_ok and run_error unwrap the outcome a test expects. Helpers that meet a
 * bad fixture or a missing entity record a non-fatal failure and return an empty value, so the
 * test is marked failed but keeps running.
 */
#pragma once
// Small builders for the sketch-edit tests: entities, relations, edits from
// JSON text, and the edit list run over a sketch.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/sketch_edit_json.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part::edit_test {

inline SketchEntity point(std::string id, Vec2 at) { return PointEntity{std::move(id), at}; }
inline SketchEntity line(std::string id, Vec2 a, Vec2 b, bool construction = false) {
  return LineEntity{std::move(id), a, b, construction};
}
inline SketchEntity arc(std::string id, Vec2 c, Vec2 s, Vec2 e) { return ArcEntity{std::move(id), c, s, e}; }
inline SketchEntity circle(std::string id, Vec2 c, double r) { return CircleEntity{std::move(id), c, r}; }

inline SketchConstraint constraint(std::string id, ConstraintKind kind, std::vector<std::string> refs) {
  // An empty id means a constraint without one, so it is stored as nullopt and not as an empty
  // string.
  return SketchConstraint{id.empty() ? std::nullopt : std::optional<std::string>(std::move(id)), kind, std::move(refs)};
}
inline SketchDimension dimension(std::string id, DimensionKind kind, std::vector<std::string> refs, double value) {
  SketchDimension d;
  if (!id.empty()) d.id = std::move(id);
  d.type = kind;
  d.refs = std::move(refs);
  d.value = Expr(value);
  return d;
}

inline json::JsonValue parse_json(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  if (!v) {
    ADD_FAILURE() << "bad fixture " << text << ": " << v.error().message;
    return {};
  }
  return std::move(*v);
}

// The edits of a JSON array text; a fixture that does not read fails the test.
inline std::vector<SketchEdit> edits(std::string_view text) {
  auto r = parse_sketch_edits(parse_json(text));
  if (!r) {
    ADD_FAILURE() << "bad edits " << text << ": " << r.error();
    return {};
  }
  return std::move(*r);
}

struct Sketch2 {
  std::vector<SketchEntity> entities;
  std::vector<SketchConstraint> constraints;
  std::vector<SketchDimension> dimensions;
};

// Edits that do not read are recorded as a failure and replaced by an empty list, so
// apply_sketch_edits still runs, with nothing to do.
inline std::expected<SketchEditResult, std::string> run(const Sketch2& s, std::string_view edits_text) {
  return apply_sketch_edits(s.entities, s.constraints, s.dimensions, edits(edits_text));
}

// The result of an edit list that must succeed.
inline SketchEditResult run_ok(const Sketch2& s, std::string_view edits_text) {
  auto r = run(s, edits_text);
  if (!r) {
    ADD_FAILURE() << edits_text << ": " << r.error();
    return {};
  }
  return std::move(*r);
}

// The message of an edit list that must fail.
inline std::string run_error(const Sketch2& s, std::string_view edits_text) {
  auto r = run(s, edits_text);
  // The marker makes an unexpected success show up as a plain mismatch in the caller's EXPECT_EQ.
  return r ? std::string("<ok>") : r.error();
}

inline const SketchEntity* find(const std::vector<SketchEntity>& list, std::string_view id) {
  for (const auto& e : list)
    if (entity_id(e) == id) return &e;
  return nullptr;
}

// The reference points into the list, so the list must outlive it. A missing id or another kind
// records a failure.
template <class T>
const T& get(const std::vector<SketchEntity>& list, std::string_view id) {
  const SketchEntity* e = find(list, id);
  if (e == nullptr || !std::holds_alternative<T>(*e)) {
    ADD_FAILURE() << "no entity '" << id << "' of the asked kind";
    // Static, because the reference has to stay valid after the return.
    static const T empty{};
    return empty;
  }
  return std::get<T>(*e);
}

// Refs are compared in order: l5.end, l6.start does not match l6.start, l5.end.
inline const SketchConstraint* find_constraint(const std::vector<SketchConstraint>& list, ConstraintKind kind,
                                               const std::vector<std::string>& refs) {
  for (const auto& c : list)
    if (c.type == kind && c.refs == refs) return &c;
  return nullptr;
}

inline std::vector<std::string> ids_of(const std::vector<SketchEntity>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(entity_id(e));
  return out;
}

inline std::vector<std::string> constraint_ids(const std::vector<SketchConstraint>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id.value_or("-"));
  return out;
}

inline void expect_near(Vec2 a, Vec2 b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

}  // namespace lv::part::edit_test
