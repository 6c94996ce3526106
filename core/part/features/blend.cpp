/*
 * Converts fillets and chamfers between JSON and their records. The readers take the whole feature
 * object, while the writers append members to an object the caller has opened and must close.
 */
#include "core/part/features/blend.hpp"

namespace lv::part {

using json::RecordReader;
using json::RecordSpec;

JsonResult<Fillet> read_fillet(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "Fillet",
                               .members = {{"edges"}, {"radius"}, {"target"}, {"profile"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  // Braced initializers run left to right, so members are read in this order. No call is checked
  // on its own; the outcome is whatever finish returns.
  Fillet f{.edges = r.field<EdgeSelector>("edges"),
           .radius = r.field<Expr>("radius"),
           .target = r.optional<std::string>("target"),
           .profile = r.optional<FilletProfile>("profile")};
  return r.finish(std::move(f));
}

JsonResult<Chamfer> read_chamfer(const json::JsonValue& v) {
  static const RecordSpec spec{
      .name = "Chamfer", .members = {{"edges"}, {"distance"}, {"target"}}, .tag = kFeatureTag};
  RecordReader r(v, spec);
  Chamfer c{.edges = r.field<EdgeSelector>("edges"),
            .distance = r.field<Expr>("distance"),
            .target = r.optional<std::string>("target")};
  return r.finish(std::move(c));
}

// Members go out in the order the struct declares them, which the compact text, and so the cache
// keys, depend on.
void write_fillet_members(json::JsonWriter& w, const Fillet& f) {
  w.key("edges");
  write_edge_selector(w, f.edges);
  w.key("radius");
  write_expr(w, f.radius);
  write_optional_string(w, "target", f.target);
  write_optional_word(w, "profile", f.profile);
}

void write_chamfer_members(json::JsonWriter& w, const Chamfer& c) {
  w.key("edges");
  write_edge_selector(w, c.edges);
  w.key("distance");
  write_expr(w, c.distance);
  write_optional_string(w, "target", c.target);
}

}  // namespace lv::part
