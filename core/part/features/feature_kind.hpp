#pragma once
// The kind-specific part of a feature: one of 24 kinds, each holding its
// record, read from the feature object by its `type` tag and written back
// with `type` first and the record's members in declaration order.
//
// The part-document reader takes `id`, `name` and `suppressed` off the
// feature object, checks that `type` is there, and hands the rest here; it
// puts "feature '{id}': " in front of any error text that comes back.
//
//   auto kind = read_feature_kind(object);          // object holds `type`
//   if (!kind) return prefix(kind.error().message);
//   JsonWriter w(out);
//   w.begin_object().member("id", id);
//   write_feature_kind(w, *kind);                    // "type" and the members
//   w.end_object();

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/part/features/blend.hpp"
#include "core/part/features/extrude_revolve.hpp"
#include "core/part/features/face_features.hpp"
#include "core/part/features/hole.hpp"
#include "core/part/features/import_feature.hpp"
#include "core/part/features/loft.hpp"
#include "core/part/features/pattern.hpp"
#include "core/part/features/primitives.hpp"
#include "core/part/features/record_io.hpp"
#include "core/part/features/sweep.hpp"
#include "core/part/sketch/sketch_json.hpp"
#include "core/part/values/plane.hpp"

namespace lv::part {

// Alternatives in the kinds' index order; the index fixes the order of the
// tag words below and of any table kept by kind.
using FeatureKind = std::variant<Sketch, Extrude, Revolve, BoxFeature, Cylinder, Sphere, Hole, Fillet, Chamfer,
                                 LinearPattern, CircularPattern, Mirror, Loft, Sweep, Shell, Draft, PlaneFeature,
                                 ImportFeature, DeleteFace, OffsetFace, MoveFace, ResizeHole, Thread, Boundary>;

inline constexpr std::size_t kFeatureKindCount = 24;
inline constexpr std::array<std::string_view, kFeatureKindCount> kFeatureKindWords{
    "sketch",      "extrude",     "revolve",   "box",         "cylinder",   "sphere",
    "hole",        "fillet",      "chamfer",   "linear_pattern", "circular_pattern", "mirror",
    "loft",        "sweep",       "shell",     "draft",       "plane",      "import",
    "delete_face", "offset_face", "move_face", "resize_hole", "thread",     "boundary"};
static_assert(std::variant_size_v<FeatureKind> == kFeatureKindCount);

// The tag word of a kind.
inline std::string_view feature_kind_word(const FeatureKind& kind) { return kFeatureKindWords.at(kind.index()); }

// Reads the kind from a feature object that still holds its `type` member
// (the common members already taken). A wrong or unknown tag is reported
// before anything about the record's members. The error carries no position.
JsonResult<FeatureKind> read_feature_kind(const json::JsonValue& feature);

// Appends `type` and the record's members to the open feature object.
void write_feature_kind(json::JsonWriter& w, const FeatureKind& kind);

// The kind alone as a compact JSON object: `type` first, then the record's
// members in declaration order, absent members left out.
std::string feature_kind_to_json(const FeatureKind& kind);

// The same members as an in-memory JSON object, whose members (and those of
// every nested object) stand sorted by name, as in a saved part file.
json::JsonObject feature_kind_to_object(const FeatureKind& kind);

}  // namespace lv::part
