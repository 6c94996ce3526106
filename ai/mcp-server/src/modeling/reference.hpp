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
  static constexpr std::array<EnumValue, 19> values = {{
      {"all"},
      {"full"},
      {"overview"},
      {"operations"},
      {"expressions"},
      {"sketch"},
      {"constraints"},
      {"features"},
      {"selectors"},
      {"examples"},
      {"drawings"},
      {"assemblies"},
      {"references"},
      {"design_check"},
      {"imported"},
      {"holes"},
      {"sketch_tools"},
      {"materials"},
      {"surface_analysis"},
  }};
};
}  // namespace lv::mcp::args
