/*
 * Reads and writes a sweep from the outside in: the sweep record reads its path through
 * read_sweep_path, which reads the helix through read_helix, and the writers nest the same way. An
 * error in an inner record comes out through the finish of the outer ones. The path and the helix
 * write their own braces, while write_sweep_members needs an object already opened by the caller.
 */
#include "core/part/features/sweep.hpp"

namespace lv::part {

using json::JsonValue;
using json::RecordReader;
using json::RecordSpec;

// The table order is also the order of the array form: [1,2,3,null,null,null] gives radius 1,
// pitch 2, turns 3 and three absent members.
JsonResult<Helix> read_helix(const JsonValue& v) {
  static const RecordSpec spec{
      .name = "Helix",
      .members = {{"radius"}, {"pitch"}, {"turns"}, {"axis"}, {"origin"}, {"leftHanded"}}};
  RecordReader r(v, spec);
  Helix h{.radius = r.field<Expr>("radius"),
          .pitch = r.field<Expr>("pitch"),
          .turns = r.field<Expr>("turns"),
          .axis = r.optional<AxisName>("axis"),
          .origin = r.optional<ExprPoint3>("origin"),
          .left_handed = r.optional<bool>("leftHanded")};
  return r.finish(std::move(h));
}

// All four members are optional, so an empty object reads as a path with nothing set.
JsonResult<SweepPath> read_sweep_path(const JsonValue& v) {
  static const RecordSpec spec{.name = "SweepPath",
                               .members = {{"plane"}, {"start"}, {"segments"}, {"helix"}}};
  RecordReader r(v, spec);
  SweepPath p{.plane = r.optional<Plane>("plane"),
              .start = r.optional<ExprPoint2>("start"),
              .segments = r.optional_with<std::vector<ProfileSegment>>("segments", read_profile_segments),
              .helix = r.optional_with<Helix>("helix", read_helix)};
  return r.finish(std::move(p));
}

JsonResult<Sweep> read_sweep(const JsonValue& v) {
  static const RecordSpec spec{.name = "Sweep",
                               .members = {{"sketch"}, {"path"}, {"orientation"}, {"operation"}, {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  Sweep s{.sketch = r.field<std::string>("sketch"),
          .path = r.field_with<SweepPath>("path", read_sweep_path),
          .orientation = r.optional<SweepOrientation>("orientation"),
          .operation = r.optional<SolidOperation>("operation"),
          .target = r.optional<std::string>("target")};
  return r.finish(std::move(s));
}

void write_helix(json::JsonWriter& w, const Helix& h) {
  w.begin_object();
  w.key("radius");
  write_expr(w, h.radius);
  w.key("pitch");
  write_expr(w, h.pitch);
  w.key("turns");
  write_expr(w, h.turns);
  write_optional_word(w, "axis", h.axis);
  write_optional_with(w, "origin", h.origin, write_expr_point3);
  write_optional_bool(w, "leftHanded", h.left_handed);
  w.end_object();
}

// A segment list that is present but empty is still written under its key, so it stays distinct
// from an absent one.
void write_sweep_path(json::JsonWriter& w, const SweepPath& p) {
  w.begin_object();
  write_optional_with(w, "plane", p.plane, write_plane);
  write_optional_with(w, "start", p.start, write_expr_point2);
  write_optional_with(w, "segments", p.segments, write_profile_segments);
  write_optional_with(w, "helix", p.helix, write_helix);
  w.end_object();
}

void write_sweep_members(json::JsonWriter& w, const Sweep& s) {
  w.member("sketch", std::string_view(s.sketch));
  w.key("path");
  write_sweep_path(w, s.path);
  write_optional_word(w, "orientation", s.orientation);
  write_optional_word(w, "operation", s.operation);
  write_optional_string(w, "target", s.target);
}

}  // namespace lv::part
