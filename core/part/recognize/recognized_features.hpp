#pragma once
// Feature recognition on one exact solid: the holes, bosses, fillet chains,
// chamfers and planar faces of a body, read from the kernel's face
// classification, face outlines and edge listing with no further kernel
// call, and the hole-wizard feature and thread that made each hole of a
// part.
//
// Numbers written into the records are rounded to six decimals (halves away
// from zero), so that equal geometry gives equal texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/regen/cached_records.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/face_classification.hpp"
#include "kernel/adapter/listings.hpp"
#include "kernel/core/vector.hpp"

namespace lv::part::recognize {

// The hole-wizard feature that cut a hole, and which of its diameters the
// cylinder is.
struct HoleWizardRef {
  std::string feature;
  std::string kind;
  std::optional<std::string> standard;
  std::optional<std::string> size;
  std::optional<std::string> fit;
  std::string role;  // "drill", "counterbore" or "counterdrill"
  std::vector<std::string> callout;
  friend bool operator==(const HoleWizardRef&, const HoleWizardRef&) = default;
};

struct RecognizedHole {
  std::string id;                        // "h1", "h2", ...
  std::vector<std::uint32_t> face_ids;   // walls and the faces inside, ascending
  std::vector<std::uint32_t> wall_face_ids;  // the cylindrical walls, ascending
  double diameter = 0.0;
  core::Vector3 axis;
  core::Point3 center;
  double depth = 0.0;
  bool through = false;
  std::vector<core::Point3> near;  // one per entry of face_ids
  std::optional<HoleWizardRef> wizard;
  std::optional<std::string> thread;
  friend bool operator==(const RecognizedHole&, const RecognizedHole&) = default;
};

struct RecognizedBoss {
  std::string id;  // "b1", "b2", ...
  std::vector<std::uint32_t> face_ids;
  std::vector<std::uint32_t> wall_face_ids;
  double diameter = 0.0;
  core::Vector3 axis;
  core::Point3 center;
  double height = 0.0;
  std::vector<core::Point3> near;
  friend bool operator==(const RecognizedBoss&, const RecognizedBoss&) = default;
};

struct RecognizedFillet {
  std::string id;  // "r1", "r2", ...
  std::vector<std::uint32_t> face_ids;
  std::optional<double> radius;
  bool convex = false;  // a round on an outside edge rather than a fillet in a corner
  std::vector<core::Point3> near;
  friend bool operator==(const RecognizedFillet&, const RecognizedFillet&) = default;
};

struct RecognizedChamfer {
  std::string id;  // "c1", "c2", ...
  std::vector<std::uint32_t> face_ids;  // the one planar strip
  double width = 0.0;     // across the strip, between its two sharp edges
  double distance = 0.0;  // the leg taken from each neighbouring face
  bool convex = false;
  std::vector<core::Point3> near;
  friend bool operator==(const RecognizedChamfer&, const RecognizedChamfer&) = default;
};

struct PlanarFace {
  std::uint32_t face_id = 0;
  core::Vector3 normal;  // (0, 0, 0) when the kernel gave none
  double area = 0.0;
  core::Point3 point;
  friend bool operator==(const PlanarFace&, const PlanarFace&) = default;
};

struct BodyFeatures {
  std::string body_id;
  std::vector<RecognizedHole> holes;
  std::vector<RecognizedBoss> bosses;
  std::vector<RecognizedFillet> fillets;
  std::vector<RecognizedChamfer> chamfers;
  std::vector<PlanarFace> planes;  // largest first, at most kMaxListedPlanes
  std::vector<CachedThread> threads;  // parts only: the part's threads on this body
  std::uint64_t faces = 0;
  std::uint64_t planes_omitted = 0;
  friend bool operator==(const BodyFeatures&, const BodyFeatures&) = default;
};

// The planar-face list is capped so that large models give a bounded answer.
inline constexpr std::size_t kMaxListedPlanes = 100;

// Sets the body's planes to the largest of them (area descending, equal
// areas by face id), at most kMaxListedPlanes, and how many were left out.
void list_largest_planes(std::vector<PlanarFace> planes, BodyFeatures& out);

// The features of one body. The classification's face list is indexed by
// face id and its edge list by edge id; outlines and edge descriptions are
// found by their own ids. `diagonal` is the body's box diagonal (0 for an
// empty box) and sets the length tolerance diagonal x 1e-6 + 1e-4. `threads`
// is left empty.
[[nodiscard]] BodyFeatures classify_recognized_faces(std::string_view body_id,
                                                     const adapter::FaceClassification& classification,
                                                     std::span<const adapter::FaceOutline> outlines,
                                                     std::span<const adapter::EdgeDescription> edges,
                                                     double diagonal);

// Ties each hole to the first wizard hole record of the body on its axis
// with a matching drill, counterbore or counterdrill diameter (a counterbore
// or counterdrill step is never through), and to the first internal thread
// of the body on its axis whose wall diameter matches ("{designation} -
// {class}").
void annotate_wizard_holes(std::vector<RecognizedHole>& holes, std::string_view body_id,
                           std::span<const CachedHole> hole_records, std::span<const CachedThread> threads);

}  // namespace lv::part::recognize
