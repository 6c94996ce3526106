// The material and appearance operations: the part's and a body's material,
// and the looks of the part, of a body and of face sets of a body.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/part/ops/op_handlers.hpp"
#include "core/part/values/text_util.hpp"

namespace lv::part {

namespace {

constexpr std::size_t kMaxBodyIdLength = 64;

using detail::fail;

bool is_empty_style(const BodyStyle& style) { return !style.material && !style.appearance && style.faces.empty(); }

// Drops the body's entry when nothing is left in it.
void drop_if_empty(BodyStyles& styles, const std::string& body) {
  if (const auto it = styles.find(body); it != styles.end() && is_empty_style(it->second)) styles.erase(it);
}

// A selector of face ids alone.
bool ids_only(const FaceSelector& s) {
  FaceSelector bare;
  bare.ids = s.ids;
  return s.ids.has_value() && s == bare;
}

bool any_member_set(const Appearance& a) {
  return a.name || a.color || a.finish || a.metalness || a.roughness || a.clearcoat || a.clearcoat_roughness ||
         a.opacity;
}

// Removes the ids of `faces` from every face style of ids alone, and such
// styles left with no ids.
void remove_face_ids(std::vector<FaceStyle>& styles, const std::vector<std::uint32_t>& faces) {
  for (FaceStyle& style : styles) {
    if (!ids_only(style.faces)) continue;
    std::erase_if(*style.faces.ids,
                  [&](std::uint32_t id) { return std::find(faces.begin(), faces.end(), id) != faces.end(); });
  }
  std::erase_if(styles, [](const FaceStyle& style) { return ids_only(style.faces) && style.faces.ids->empty(); });
}

}  // namespace

std::optional<std::string> check_body_id(std::string_view body) {
  const bool well_formed =
      !body.empty() && body.size() <= kMaxBodyIdLength && std::all_of(body.begin(), body.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
      });
  if (well_formed) return std::nullopt;
  return fmt::format("invalid body id '{}' (use the ids from the regeneration report, e.g. \"b0\")", body);
}

std::expected<std::optional<Appearance>, std::string> merge_appearance(const std::optional<json::JsonValue>& value,
                                                                       const std::optional<Appearance>& current,
                                                                       bool replace) {
  if (!value || value->is_null()) return std::optional<Appearance>{};
  const json::JsonObject* patch = value->as_object();
  if (patch == nullptr) {
    return fail("'appearance' must be an object, e.g. {\"color\": \"#1e5bd8\", \"finish\": \"satin\"}");
  }
  json::JsonValue merged{json::JsonObject{}};
  if (!replace && current) merged = appearance_to_value(*current);
  detail::shallow_merge(*merged.as_object(), *patch);
  auto read = read_appearance(merged);
  if (!read) return fail(fmt::format("invalid appearance: {}", read.error().message));
  Appearance look = std::move(*read);
  if (auto problem = check_appearance(look)) return fail(std::move(*problem));
  if (look.color) {
    if (auto hex = named_colour_to_hex(*look.color)) look.color = std::move(*hex);
  }
  if (look.name && trim_unicode(*look.name).empty()) look.name.reset();
  if (!any_member_set(look)) return std::optional<Appearance>{};
  return std::optional<Appearance>(std::move(look));
}

namespace detail {

// Whether the body exists is not known here: a body id that names no body
// shows in the regeneration's appearance warnings.
PartOpResult set_material(PartDocument& document, SetMaterial op) {
  std::optional<MaterialSpec> material = std::move(op.material);
  if (material) {
    auto resolved = resolve_material(*material);
    if (!resolved) return fail(std::move(resolved.error()));
    if (const auto* text = std::get_if<std::string>(&material->value)) {
      if (const Material* found = find_library_material(*text)) material->value = found->id;
    }
  }
  if (!op.body) {
    document.material = std::move(material);
    return std::optional<std::string>{};
  }
  if (auto problem = check_body_id(*op.body)) return fail(std::move(*problem));
  document.body_styles[*op.body].material = std::move(material);
  drop_if_empty(document.body_styles, *op.body);
  return std::optional<std::string>{};
}

// With a body, its entry is created first and face styles are cleared before
// the look is read, so both stay when the look is refused.
PartOpResult set_appearance(PartDocument& document, SetAppearance op) {
  if (!op.body) {
    if (op.faces) return fail("face appearance needs `body` (the body id the faces belong to)");
    auto look = merge_appearance(op.appearance, document.appearance, op.replace);
    if (!look) return fail(std::move(look.error()));
    document.appearance = std::move(*look);
    return std::optional<std::string>{};
  }
  if (auto problem = check_body_id(*op.body)) return fail(std::move(*problem));
  BodyStyle& entry = document.body_styles[*op.body];
  if (op.clear_faces) entry.faces.clear();
  if (!op.faces) {
    auto look = merge_appearance(op.appearance, entry.appearance, op.replace);
    if (!look) return fail(std::move(look.error()));
    entry.appearance = std::move(*look);
    drop_if_empty(document.body_styles, *op.body);
    return std::optional<std::string>{};
  }
  const FaceSelector& faces = *op.faces;
  const auto match =
      std::find_if(entry.faces.begin(), entry.faces.end(), [&](const FaceStyle& s) { return s.faces == faces; });
  const bool matched = match != entry.faces.end();
  auto look = merge_appearance(op.appearance, matched ? std::optional<Appearance>(match->appearance) : std::nullopt,
                               op.replace);
  if (!look) return fail(std::move(look.error()));
  // A changed face style moves to the end, where it takes precedence over
  // the earlier ones.
  if (matched) entry.faces.erase(match);
  if (*look) {
    entry.faces.push_back(FaceStyle{faces, std::move(**look)});
  } else if (!matched && ids_only(faces)) {
    remove_face_ids(entry.faces, *faces.ids);
  }
  drop_if_empty(document.body_styles, *op.body);
  return std::optional<std::string>{};
}

}  // namespace detail

}  // namespace lv::part
