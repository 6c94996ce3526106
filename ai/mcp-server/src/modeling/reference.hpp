#pragma once
// The modelling reference: Markdown texts built into the program that teach
// the AI client the part model, drawings, assemblies and materials. The main
// reference is cut into topics at its markers ("<!-- topic: NAME -->" alone
// on a line); the drawings, assemblies and materials texts stand alone.
// reference_text gives a topic's text, an index of all topics with their
// real sizes, or every part-modelling topic at once (the resource text).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/server/arg_record.hpp"

namespace lv::mcp::modeling {

// The topics a client may ask for, in declaration order.
enum class ReferenceTopic {
  All,
  Full,
  Overview,
  Operations,
  Expressions,
  Sketch,
  Constraints,
  Features,
  Selectors,
  Examples,
  Drawings,
  Assemblies,
  References,
  DesignCheck,
  Imported,
  Holes,
  SketchTools,
  Materials,
  SurfaceAnalysis,
};

std::string_view topic_name(ReferenceTopic topic);

// The stored texts.
std::string_view main_reference_text();
std::string_view drawings_text();
std::string_view assemblies_text();
std::string_view materials_text();

struct ReferenceTexts {
  std::string_view main;
  std::string_view drawings;
  std::string_view assemblies;
  std::string_view materials;
};
ReferenceTexts stored_reference_texts();

struct TopicBody {
  std::string name;
  std::string_view body;
};

// (name, body) of every topic of a main reference, in text order: the name
// between "<!-- topic: " and "-->" trimmed, the body from after the marker
// and the line breaks that follow it to the next marker, trailing white
// space removed.
std::vector<TopicBody> split_reference_topics(std::string_view main);

// The text of a topic (nothing or `all`: the topic index).
std::string reference_text(std::optional<ReferenceTopic> topic);
std::string reference_text(std::optional<ReferenceTopic> topic, const ReferenceTexts& texts);

}  // namespace lv::mcp::modeling

namespace lv::mcp::args {
template <>
struct EnumDecl<modeling::ReferenceTopic> {
  static constexpr std::string_view name = "ReferenceTopic";
  static constexpr std::string_view doc = "Topics of the modeling reference.";
  static constexpr std::array<EnumValue, 19> values = {{
      {"all", "A topic index with the real size of every topic (a few hundred tokens): pick the\n"
              "topics you need. The default."},
      {"full", "Every part-modeling topic in one text (about 70 KB, roughly 18k tokens). Prefer\n"
               "reading topics one by one."},
      {"overview", "Document model, units, ids, bodies and boolean operations."},
      {"operations", "The operation list for apply_operations and transaction rules."},
      {"expressions", "Expression syntax."},
      {"sketch", "Sketch planes (frames, offsets, faces, reference planes) and profile kinds."},
      {"constraints", "Constrained sketches: entities, constraints, driving dimensions."},
      {"features", "Every feature type with its fields (incl. loft, sweep, shell, draft)."},
      {"selectors", "Edge selectors (fillet/chamfer) and face selectors (shell/draft)."},
      {"examples", "Complete worked batches and the verification checklist."},
      {"drawings", "2D drawings of parts: views, edge ids, dimensions, annotations, drawing operations."},
      {"assemblies", "Assemblies: components, mates, solving, BOM, interference (not part of \"all\")."},
      {"references", "Reference images (photos/drawings as tracing underlays for image-to-CAD)."},
      {"design_check", "The design check (manufacturability) rules, limits and how to fix issues."},
      {"imported", "Editing imported STEP geometry: convert_to_part, recognize_features, delete_face,\n"
                   "offset_face, move_face, resize_hole, import, face selector filters."},
      {"holes", "Hole wizard (standard tapped, clearance, counterbore, countersink holes) and threads."},
      {"sketch_tools", "Sketch tools: splines, ellipses, slots, text, conics, construction; trim/offset/fillet/\n"
                       "mirror/pattern edits (edit_sketch); projected edges; DXF import; 3MF/OBJ export."},
      {"materials", "Materials (density, mass), appearances (colour, finish, per face) and beauty renders\n"
                    "(not part of \"all\")."},
      {"surface_analysis", "Surface quality: G0/G1/G2 continuity, analyze_surfaces spec and tolerances, zebra and\n"
                           "curvature display modes, workflow, and why class A is more than a continuity flag."},
  }};
};
}  // namespace lv::mcp::args
