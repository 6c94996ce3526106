/*
 * Turns the JSON form of a drawing operation into a DrawingOp. decode_drawing_op hands the value
 * to the tagged-variant reader with the op words, the member specs and read_members, which builds
 * the struct for the kind's index. That index ties the parts together: the words, the variant
 * names, the key lists, the alternatives of DrawingOp and the cases of the switch must keep one
 * order. Payloads such as a view or a patch are passed on as raw JSON, to be judged when the
 * operation is applied.
 */
#include "core/drawing/drawing_op.hpp"

#include <utility>

#include "kernel/json/record.hpp"
#include "kernel/json/variant_spec.hpp"

namespace lv::drawing {

namespace {

using json::JsonError;
using json::JsonValue;
using json::RecordSpec;
template <class T>
using Result = std::expected<T, JsonError>;

// The members of each kind in field order (also the element order of the
// positional form and the order of "unknown field" lists).
const std::array<std::vector<std::string_view>, kDrawingOpCount> kKeys = {{
    {"view"},
    {"id", "patch"},
    {"id", "position", "sheet"},
    {"id"},
    {"dimension"},
    {"id", "patch"},
    {"id"},
    {"annotation"},
    {"id", "patch"},
    {"id"},
    {"patch"},
    {"patch", "sheet"},
    {"sheet", "index"},
    {"id"},
    {"id", "index"},
    {"view", "type", "axis", "origin", "refs", "position", "decimals"},
    {"view", "replace", "spacing", "side"},
    {"views", "replace"},
    {"name"},
}};

// Parallel to kKeys and kDrawingOpWords: entry 2 is "MoveView", with the keys id, position and
// sheet and the tag "move_view". The array size catches an extra name but not a swapped or missing
// one, which would still compile.
constexpr std::array<std::string_view, kDrawingOpCount> kVariantNames = {
    "AddView",          "UpdateView",      "MoveView",      "RemoveView",      "AddDimension",
    "UpdateDimension",  "RemoveDimension", "AddAnnotation", "UpdateAnnotation", "RemoveAnnotation",
    "UpdateTitleBlock", "UpdateSheet",     "AddSheet",      "RemoveSheet",     "MoveSheet",
    "AddDimensionSet",  "AutoBalloon",     "AutoDimension", "RenameDrawing"};

// Built once, on the first call, and shared afterwards. kKeys holds vectors and is filled at run
// time, so the first call must come after this file's statics are initialised.
const std::vector<json::VariantSpecs>& variant_specs() {
  static const std::vector<json::VariantSpecs> specs =
      json::tagged_variant_specs("DrawingOp", "op", kVariantNames, kKeys);
  return specs;
}

constexpr auto read_point = json::read_coordinates<core::Point2, 2>;
Result<std::vector<std::string>> read_texts(const JsonValue& v) {
  return json::read_sequence<std::string>(v, json::read_string);
}
// The limit of 255 is what makes the narrowing cast in Members::count lossless.
Result<std::uint64_t> read_count(const JsonValue& v) { return json::read_unsigned(v, "u8", UINT8_MAX); }

// The members of one kind, read by the record rules.
class Members : public json::VariantMembers<DrawingOp> {
 public:
  using VariantMembers::VariantMembers;

  // null reads as none, like absence.
  std::optional<JsonValue> optional_raw(std::string_view key) { return reader().optional<JsonValue>(key); }
  // Required, unlike optional_index: a sheet move must say where to, while an added sheet may
  // leave its place open.
  std::uint64_t index(std::string_view key) { return reader().field_with<std::uint64_t>(key, json::read_usize); }
  std::optional<std::uint64_t> optional_index(std::string_view key) {
    return reader().optional_with<std::uint64_t>(key, json::read_usize);
  }
  std::optional<std::uint8_t> count(std::string_view key) {
    const auto n = reader().optional_with<std::uint64_t>(key, read_count);
    // Tests presence, not value, so a count of 0 stays distinct from no count.
    return n ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*n)) : std::nullopt;
  }
  std::optional<core::Point2> point(std::string_view key) {
    return reader().optional_with<core::Point2>(key, read_point);
  }
  std::vector<std::string> texts(std::string_view key) {
    return reader().field_with<std::vector<std::string>>(key, read_texts);
  }
  std::optional<std::vector<std::string>> optional_texts(std::string_view key) {
    return reader().optional_with<std::vector<std::string>>(key, read_texts);
  }
  // For members that must be present; optional_choice is its counterpart for those that may be
  // left out. `words` has to belong to the enum E, as the two are paired only by the caller.
  template <class E, std::size_t N>
  E required_choice(std::string_view key, const std::array<std::string_view, N>& words) {
    return reader().field_with<E>(key, json::enum_word_reader<E>(words));
  }
  template <class E, std::size_t N>
  std::optional<E> optional_choice(std::string_view key, const std::array<std::string_view, N>& words) {
    return reader().optional_with<E>(key, json::enum_word_reader<E>(words));
  }
};

// `kind` is the position of the tag in kDrawingOpWords, from 0 to 18. Members are read in the
// order of kKeys, and finish comes last in each case, so it runs after all reads and turns the
// built struct into the result.
Result<DrawingOp> read_members(std::size_t kind, const JsonValue& body, const RecordSpec& spec) {
  Members m(body, spec);
  switch (kind) {
    case 0: return m.finish(AddView{m.raw("view")});
    case 1: {
      UpdateView op{m.text("id")};
      op.patch = m.raw("patch");
      return m.finish(std::move(op));
    }
    case 2: {
      MoveView op{m.text("id")};
      op.position = m.point("position");
      op.sheet = m.optional_text("sheet");
      return m.finish(std::move(op));
    }
    case 3: return m.finish(RemoveView{m.text("id")});
    case 4: return m.finish(AddDimension{m.raw("dimension")});
    case 5: {
      UpdateDimension op{m.text("id")};
      op.patch = m.raw("patch");
      return m.finish(std::move(op));
    }
    case 6: return m.finish(RemoveDimension{m.text("id")});
    case 7: return m.finish(AddAnnotation{m.raw("annotation")});
    case 8: {
      UpdateAnnotation op{m.text("id")};
      op.patch = m.raw("patch");
      return m.finish(std::move(op));
    }
    case 9: return m.finish(RemoveAnnotation{m.text("id")});
    case 10: return m.finish(UpdateTitleBlock{m.raw("patch")});
    // The patch comes first here, in both the struct and the key list, whereas the other patches
    // that have a target follow an id.
    case 11: {
      UpdateSheet op{m.raw("patch")};
      op.sheet = m.optional_text("sheet");
      return m.finish(std::move(op));
    }
    case 12: {
      // A null or missing sheet becomes none, and add_sheet then starts from a default Sheet with
      // a generated id.
      AddSheet op{m.optional_raw("sheet")};
      op.index = m.optional_index("index");
      return m.finish(std::move(op));
    }
    case 13: return m.finish(RemoveSheet{m.text("id")});
    case 14: {
      MoveSheet op{m.text("id")};
      op.index = m.index("index");
      return m.finish(std::move(op));
    }
    case 15: {
      AddDimensionSet op;
      // Members are assigned one statement at a time, which fixes the order of the reads to that
      // of the key list.
      op.view = m.text("view");
      op.type = m.required_choice<DimensionSetType>("type", kDimensionSetTypeWords);
      op.axis = m.required_choice<DimensionSetAxis>("axis", kDimensionSetAxisWords);
      op.origin = m.text("origin");
      op.refs = m.texts("refs");
      op.position = m.point("position");
      op.decimals = m.count("decimals");
      return m.finish(std::move(op));
    }
    case 16: {
      AutoBalloon op;
      op.view = m.optional_text("view");
      op.replace = m.flag("replace");
      op.spacing = m.optional_number("spacing");
      op.side = m.optional_choice<BalloonSide>("side", kBalloonSideWords);
      return m.finish(std::move(op));
    }
    case 17: {
      AutoDimension op;
      // Kept optional so that an absent list and an empty one remain different requests.
      op.views = m.optional_texts("views");
      op.replace = m.flag("replace");
      return m.finish(std::move(op));
    }
    // Takes index 18, rename_drawing. A kind appended to the tables without its own case would
    // also land here and be read as a rename.
    default: return m.finish(RenameDrawing{m.text("name")});
  }
}

}  // namespace

// The value is taken by value and moved on, so a caller that is done with it can move it in and
// avoid a copy.
std::expected<DrawingOp, JsonError> decode_drawing_op(JsonValue value) {
  return json::read_tagged_variant<DrawingOp>(std::move(value), "op", kDrawingOpWords, "DrawingOp", variant_specs(),
                                              read_members);
}

}  // namespace lv::drawing
