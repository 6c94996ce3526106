/*
 * Reads and writes the hole and thread records, together with the nested counterbore, countersink
 * and counterdrill objects. A reader pairs a RecordSpec, which lists the member names, with a
 * RecordReader that pulls the members out one by one; finish then yields either the record or the
 * error. Nothing is checked between the member reads, so a failure surfaces only at finish. The
 * writers mirror the readers under the same JSON names and leave out unset optionals, which keeps
 * "not given" distinct from any given value.
 */
#include "core/part/features/hole.hpp"

namespace lv::part {

using json::JsonValue;
using json::RecordReader;
using json::RecordSpec;

namespace {

// Gives the generic vector reader a plain function name that field_with can take as its argument.
JsonResult<std::vector<ExprPoint2>> read_points(const JsonValue& v) {
  return json::JsonRead<std::vector<ExprPoint2>>::read(v);
}

// HoleFit has no WordSet specialization beside its words, unlike HoleKind, so the word list is
// passed explicitly.
JsonResult<HoleFit> read_hole_fit(const JsonValue& v) { return read_word_in<HoleFit>(v, kHoleFitWords); }

}  // namespace

// Kept outside the unnamed namespace because the header declares it. Hole and thread both read
// `standard` through it, so they accept the same words.
JsonResult<SizeStandard> read_size_standard(const JsonValue& v) {
  return read_word_in<SizeStandard>(v, kSizeStandardWords);
}

// Both members may be missing, so `{}` reads as a Counterbore with nothing set. In a Hole that is
// not the same as having no counterbore: the outer optional is filled, and writing gives `{}`
// back.
JsonResult<Counterbore> read_counterbore(const JsonValue& v) {
  // Built on the first call and reused afterwards. The names listed here have to match those asked
  // for below. There is no tag, since this object is nested and carries no `type`.
  static const RecordSpec spec{.name = "Counterbore", .members = {{"diameter"}, {"depth"}}};
  RecordReader r(v, spec);
  Counterbore c{.diameter = r.optional<Expr>("diameter"),
                .depth = r.optional<Expr>("depth")};
  return r.finish(std::move(c));
}

// Takes an angle where the counterbore takes a depth; the two specs differ in that member name.
JsonResult<Countersink> read_countersink(const JsonValue& v) {
  static const RecordSpec spec{.name = "Countersink", .members = {{"diameter"}, {"angle"}}};
  RecordReader r(v, spec);
  Countersink c{.diameter = r.optional<Expr>("diameter"),
                .angle = r.optional<Expr>("angle")};
  return r.finish(std::move(c));
}

// Has both a depth and an angle, each optional on its own, so one may be given without the other.
JsonResult<Counterdrill> read_counterdrill(const JsonValue& v) {
  static const RecordSpec spec{.name = "Counterdrill", .members = {{"diameter"}, {"depth"}, {"angle"}}};
  RecordReader r(v, spec);
  Counterdrill c{.diameter = r.optional<Expr>("diameter"),
                 .depth = r.optional<Expr>("depth"),
                 .angle = r.optional<Expr>("angle")};
  return r.finish(std::move(c));
}

// Just `plane` and `points` are required. Combinations are not judged here: an object with both
// `depth` and `through` fills both members and is left for later stages to resolve.
JsonResult<Hole> read_hole(const JsonValue& v) {
  // A new member has to be added in four places that agree: the struct, this list, the reads below
  // and write_hole_members. JSON names are camel case where the struct uses underscores, so
  // `endCondition` fills end_condition.
  static const RecordSpec spec{
      .name = "Hole",
      .members = {{"plane"},     {"points"},      {"diameter"},    {"depth"},        {"through"},
                  {"counterbore"}, {"target"},    {"standard"},    {"kind"},         {"size"},
                  {"fit"},       {"endCondition"}, {"upTo"},       {"threadDepth"},  {"drillPoint"},
                  {"thread"},    {"threadClass"}, {"leftHand"},    {"countersink"},  {"counterdrill"}},
      .tag = kFeatureTag};
  RecordReader r(v, spec);
  // Designated initializers must follow the struct's declaration order and are evaluated in that
  // order, so moving a member in Hole means moving its read here too.
  Hole h{.plane = r.field<Plane>("plane"),
         .points = r.field_with<std::vector<ExprPoint2>>("points", read_points),
         .diameter = r.optional<Expr>("diameter"),
         .depth = r.optional<Expr>("depth"),
         .through = r.optional<bool>("through"),
         .counterbore = r.optional_with<Counterbore>("counterbore", read_counterbore),
         .target = r.optional<std::string>("target"),
         .standard = r.optional_with<SizeStandard>("standard", read_size_standard),
         .kind = r.optional<HoleKind>("kind"),
         .size = r.optional<std::string>("size"),
         .fit = r.optional_with<HoleFit>("fit", read_hole_fit),
         .end_condition = r.optional<HoleEndCondition>("endCondition"),
         .up_to = r.optional<FaceSelector>("upTo"),
         .thread_depth = r.optional<Expr>("threadDepth"),
         .drill_point = r.optional<Expr>("drillPoint"),
         .thread = r.optional<ThreadMode>("thread"),
         .thread_class = r.optional<std::string>("threadClass"),
         .left_hand = r.optional<bool>("leftHand"),
         .countersink = r.optional_with<Countersink>("countersink", read_countersink),
         .counterdrill = r.optional_with<Counterdrill>("counterdrill", read_counterdrill)};
  return r.finish(std::move(h));
}

// `faces` is the one required member. Here `modeled` is a plain bool, while a hole expresses the
// same choice through the words of its `thread` member.
JsonResult<Thread> read_thread(const JsonValue& v) {
  static const RecordSpec spec{.name = "Thread",
                               .members = {{"faces"}, {"standard"}, {"size"}, {"length"}, {"offset"},
                                           {"reverse"}, {"threadClass"}, {"modeled"}, {"leftHand"},
                                           {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  Thread t{.faces = r.field<FaceSelector>("faces"),
           .standard = r.optional_with<SizeStandard>("standard", read_size_standard),
           .size = r.optional<std::string>("size"),
           .length = r.optional<Expr>("length"),
           .offset = r.optional<Expr>("offset"),
           .reverse = r.optional<bool>("reverse"),
           .thread_class = r.optional<std::string>("threadClass"),
           .modeled = r.optional<bool>("modeled"),
           .left_hand = r.optional<bool>("leftHand"),
           .target = r.optional<std::string>("target")};
  return r.finish(std::move(t));
}

namespace {

// Writes a complete object, because write_optional_with calls it for the value of a member. With
// only a diameter set, the object holds that one member.
void write_counterbore(json::JsonWriter& w, const Counterbore& c) {
  w.begin_object();
  write_optional_expr(w, "diameter", c.diameter);
  write_optional_expr(w, "depth", c.depth);
  w.end_object();
}

void write_countersink(json::JsonWriter& w, const Countersink& c) {
  w.begin_object();
  write_optional_expr(w, "diameter", c.diameter);
  write_optional_expr(w, "angle", c.angle);
  w.end_object();
}

// Keeps the declaration order diameter, depth, angle, the same order in which read_counterdrill
// takes them.
void write_counterdrill(json::JsonWriter& w, const Counterdrill& c) {
  w.begin_object();
  write_optional_expr(w, "diameter", c.diameter);
  write_optional_expr(w, "depth", c.depth);
  write_optional_expr(w, "angle", c.angle);
  w.end_object();
}

}  // namespace

// Expects an open object and adds members to it without closing it. The order of the calls is the
// order in the text, so it follows the struct's declaration.
void write_hole_members(json::JsonWriter& w, const Hole& h) {
  w.key("plane");
  write_plane(w, h.plane);
  // Written even when there are no points, as `[]`, because read_hole requires the member and
  // could not read the text back without it.
  w.key("points").begin_array();
  for (const ExprPoint2& p : h.points) write_expr_point2(w, p);
  w.end_array();
  write_optional_expr(w, "diameter", h.diameter);
  write_optional_expr(w, "depth", h.depth);
  write_optional_bool(w, "through", h.through);
  write_optional_with(w, "counterbore", h.counterbore, write_counterbore);
  write_optional_string(w, "target", h.target);
  // `standard` and `fit` need their word lists passed in, the same lists their readers use;
  // `kind`, `endCondition` and `thread` find theirs through WordSet.
  write_optional_word_in(w, "standard", h.standard, kSizeStandardWords);
  write_optional_word(w, "kind", h.kind);
  write_optional_string(w, "size", h.size);
  write_optional_word_in(w, "fit", h.fit, kHoleFitWords);
  write_optional_word(w, "endCondition", h.end_condition);
  write_optional_with(w, "upTo", h.up_to, write_face_selector);
  write_optional_expr(w, "threadDepth", h.thread_depth);
  write_optional_expr(w, "drillPoint", h.drill_point);
  write_optional_word(w, "thread", h.thread);
  write_optional_string(w, "threadClass", h.thread_class);
  write_optional_bool(w, "leftHand", h.left_hand);
  write_optional_with(w, "countersink", h.countersink, write_countersink);
  write_optional_with(w, "counterdrill", h.counterdrill, write_counterdrill);
}

// Like write_hole_members, adds to an object the caller has opened. A thread with nothing but its
// faces set gives the single member `faces`, and reading that gives an equal record.
void write_thread_members(json::JsonWriter& w, const Thread& t) {
  w.key("faces");
  write_face_selector(w, t.faces);
  write_optional_word_in(w, "standard", t.standard, kSizeStandardWords);
  write_optional_string(w, "size", t.size);
  write_optional_expr(w, "length", t.length);
  write_optional_expr(w, "offset", t.offset);
  write_optional_bool(w, "reverse", t.reverse);
  write_optional_string(w, "threadClass", t.thread_class);
  write_optional_bool(w, "modeled", t.modeled);
  write_optional_bool(w, "leftHand", t.left_hand);
  write_optional_string(w, "target", t.target);
}

}  // namespace lv::part
