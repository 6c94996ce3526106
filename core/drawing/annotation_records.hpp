#pragma once
// Annotations: every drawing item that is neither a view nor a dimension
// (notes, hole callouts, centre lines and marks, datum symbols, feature
// control frames, surface-finish symbols, BOM tables, balloons), one record
// for all nine kinds, with its codecs.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/bom_row.hpp"
#include "core/drawing/json_rules.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing {

enum class AnnotationKind {
  Note,
  HoleCallout,
  Centerline,
  CenterMark,
  Datum,
  FeatureControlFrame,
  SurfaceFinish,
  BomTable,
  Balloon,
};
enum class GdtCharacteristic {
  Straightness,
  Flatness,
  Circularity,
  Cylindricity,
  ProfileLine,
  ProfileSurface,
  Perpendicularity,
  Parallelism,
  Angularity,
  Position,
  Concentricity,
  Symmetry,
  Runout,
  TotalRunout,
};
enum class MaterialModifier { M, L };
enum class SurfaceFinishProcess { Any, Removal, NoRemoval };
// A BOM table numbers its rows in one of the assembly's three structures.
using assembly::BomStructure;
enum class BomColumn { Item, Name, Quantity, File, Volume, Mass, Material };

// The written words of the kinds.
template <>
struct Words<AnnotationKind> {
  static constexpr std::array<std::string_view, 9> words{
      "note",  "hole_callout",  "centerline", "center_mark", "datum", "feature_control_frame",
      "surface_finish", "bom_table", "balloon"};
};
// The words the readers take for a kind: the written ones and two more names
// of the feature control frame, in the order the refusals list them.
inline constexpr std::array<std::string_view, 11> kAnnotationKindReadWords{
    "note", "hole_callout",          "centerline",          "center_mark",    "datum",     "fcf",
    "feature_control_frame", "geometric_tolerance", "surface_finish", "bom_table", "balloon"};
template <>
struct Words<GdtCharacteristic> {
  static constexpr std::array<std::string_view, 14> words{
      "straightness",     "flatness",    "circularity", "cylindricity", "profile_line",
      "profile_surface",  "perpendicularity", "parallelism", "angularity",  "position",
      "concentricity",    "symmetry",    "runout",      "total_runout"};
};
template <>
struct Words<MaterialModifier> {
  static constexpr std::array<std::string_view, 2> words{"M", "L"};
};
template <>
struct Words<SurfaceFinishProcess> {
  static constexpr std::array<std::string_view, 3> words{"any", "removal", "no_removal"};
};
template <>
struct Words<BomStructure> {
  static constexpr std::array<std::string_view, 3> words{"top", "indented", "flat"};
};
template <>
struct Words<BomColumn> {
  static constexpr std::array<std::string_view, 7> words{"item", "name", "quantity", "file",
                                                          "volume", "mass", "material"};
};

// The name messages give a characteristic ("circular runout", "total
// runout", else its word).
std::string_view characteristic_display_name(GdtCharacteristic c);

struct Annotation {
  std::string id{};
  AnnotationKind type = AnnotationKind::Note;
  std::optional<std::string> view{};
  std::vector<std::string> refs{};
  std::optional<std::string> text{};
  std::optional<core::Point2> position{};
  std::optional<double> height{};         // note: character height, sheet mm
  std::optional<std::string> sheet{};
  std::optional<std::string> dimension{};  // feature control frame under a dimension
  std::optional<GdtCharacteristic> characteristic{};
  std::optional<double> tolerance{};  // feature control frame, mm
  bool diameter = false;              // feature control frame: diameter zone
  std::optional<MaterialModifier> modifier{};
  std::vector<std::string> datums{};  // primary first: "A", "A-B", "B(M)"
  std::optional<SurfaceFinishProcess> process{};
  std::optional<BomStructure> structure{};
  std::vector<BomColumn> columns{};
  std::optional<double> density{};  // BOM table, g/cm³
  friend bool operator==(const Annotation&, const Annotation&) = default;
};

Read<Annotation> read_annotation(json::TextReader& r);
// The `annotations` member: a JSON array of annotations.
Read<std::vector<Annotation>> read_annotations(json::TextReader& r);
// From a value; failure "invalid annotation: {reason}".
std::expected<Annotation, std::string> decode_annotation_value(const json::JsonValue& v);
Read<Annotation> annotation_from_value(const json::JsonValue& v);

// `id`, `type` (the written word), then the present members in table order;
// lists only when not empty, `diameter` only when true.
void write_annotation(json::JsonWriter& w, const Annotation& annotation);
// The member "annotations" of the document object.
void write_annotations(json::JsonWriter& w, const std::vector<Annotation>& annotations);
json::JsonValue encode_annotation_value(const Annotation& annotation);

// "feature control frame '{id}': needs refs: [an edge of the view]" when the
// annotation has no refs; nothing otherwise.
std::optional<std::string> fcf_refs_error(const Annotation& annotation);
// "feature control frame '{id}': {message}".
std::string fcf_error(const Annotation& annotation, std::string message);

}  // namespace lv::drawing
