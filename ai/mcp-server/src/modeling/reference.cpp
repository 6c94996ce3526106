/*
 * Answers a request for reference text with an index, one topic, or all part-modelling topics
 * joined. The main text is cut at its markers anew for each request that needs it, while drawings,
 * assemblies and materials are separate texts handled by their own cases. The topic bodies are
 * views into the texts passed in, so those texts must outlive the split; the answers themselves
 * are fresh strings. Names link the pieces: the enum's word, the marker's name and the contents
 * table must agree for a topic to be found and described.
 */
#include "ai/mcp-server/src/modeling/reference.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "kernel/core/ascii.hpp"

namespace lv::mcp::modeling {

namespace {

// Matched byte for byte, including the space at the end, so a marker with other spacing is not
// seen. The closing mark has no space before it; the one in the text is trimmed off with the name.
constexpr std::string_view kMarkerOpen = "<!-- topic: ";
constexpr std::string_view kMarkerClose = "-->";
// A rough estimate used with integer division: a body of 1,023 bytes counts as 255 tokens.
constexpr std::size_t kBytesPerToken = 4;
constexpr std::string_view kFullClosingLine =
    "(2D drawings of parts: call modeling_reference with topic \"drawings\"; materials, appearances and renders: "
    "topic \"materials\".)";

// The contents column of the index by topic name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kContents = {{
    {"overview", "document model, units, ids, bodies, boolean operations"},
    {"operations", "the apply_operations operation list and transaction rules"},
    {"expressions", "expression syntax"},
    {"sketch", "sketch planes and profile kinds"},
    {"constraints", "constrained sketches: entities, constraints, dimensions"},
    {"features", "every feature type with fields (extrude, revolve, loft, sweep, shell, draft ...)"},
    {"selectors", "edge selectors (fillet/chamfer) and face selectors"},
    {"examples", "complete worked batches"},
    {"references", "reference images as tracing underlays"},
    {"design_check", "check_design rules, limits, fixing issues"},
    {"imported", "editing imported STEP geometry"},
    {"holes", "hole wizard and threads"},
    {"sketch_tools", "splines, ellipses, slots, text, edit_sketch, DXF import/export"},
    {"surface_analysis", "analyze_surfaces, G0/G1/G2 and tolerances, zebra / curvature views, class A workflow"},
    {"drawings", "2D drawings of parts"},
    {"assemblies", "components, mates, solving, BOM, interference"},
    {"materials", "materials, appearances, renders"},
}};

std::string_view contents_of(std::string_view topic) {
  for (const auto& [name, contents] : kContents) {
    if (name == topic) return contents;
  }
  // A topic missing from the table still gets its index row, with an empty contents cell.
  return {};
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && core::is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// One decimal, rounded to nearest ("7.1").
std::string one_decimal(double x) { return fmt::format("{:.1f}", x); }

// Sizes come from the texts themselves, so the index follows when they are edited. The total
// covers the main topics alone, because that is what the full topic joins; the three separate
// texts get rows but do not add to it.
std::string topic_index(const ReferenceTexts& texts) {
  struct Row {
    std::string name;
    std::size_t size;
  };
  std::vector<Row> rows;
  std::size_t total = 0;
  for (const TopicBody& t : split_reference_topics(texts.main)) {
    rows.push_back({t.name, t.body.size()});
    total += t.body.size();
  }
  rows.push_back({"drawings", texts.drawings.size()});
  rows.push_back({"assemblies", texts.assemblies.size()});
  rows.push_back({"materials", texts.materials.size()});
  // Starts at the largest value so that the first row replaces it; the three rows pushed above
  // guarantee there is one.
  std::size_t smallest = SIZE_MAX;
  std::size_t largest = 0;
  for (const Row& r : rows) {
    smallest = std::min(smallest, r.size / kBytesPerToken);
    largest = std::max(largest, r.size / kBytesPerToken);
  }
  // The lower bound is cut down to a multiple of 50 and the upper one given in thousands: 437 and
  // 7,149 tokens read as "400 to 7.1k".
  std::string out = fmt::format(
      "Lumovessa modeling reference: topic index. Call modeling_reference with one `topic` at a time (topics "
      "run from about {} to {}k tokens); start with `overview`, `operations` and the topics for what you are "
      "about to build.\n\n| topic | size | ~tokens | contents |\n|---|---|---|---|\n",
      smallest / 50 * 50, one_decimal(static_cast<double>(largest) / 1000.0));
  for (const Row& r : rows) {
    out += fmt::format("| {} | {} KB | {} | {} |\n", r.name, one_decimal(static_cast<double>(r.size) / 1024.0),
                       r.size / kBytesPerToken, contents_of(r.name));
  }
  // Dividing bytes by 4000 is four bytes per token and a thousand tokens per k in one step: 98,000
  // bytes give "96 KB, about 24k tokens".
  out += fmt::format(
      "\nTopic `full` returns every part-modeling topic in one text: {:.0f} KB, about {}k tokens. Use it only if "
      "you need everything.",
      static_cast<double>(total) / 1024.0, total / 4000);
  return out;
}

}  // namespace

// Uses the enumerator's number as an index, so ReferenceTopic and its EnumDecl words must keep the
// same order: Drawings is 10 and finds "drawings". A number past the table makes at() throw.
std::string_view topic_name(ReferenceTopic topic) {
  return args::EnumDecl<ReferenceTopic>::values.at(static_cast<std::size_t>(topic)).word;
}

// All four members are string views, so a changed order here would still compile and hand out the
// wrong texts.
ReferenceTexts stored_reference_texts() {
  return {main_reference_text(), drawings_text(), assemblies_text(), materials_text()};
}

// Text before the first marker is dropped, and a marker without a closing mark ends the scan. For
// example, marker a, "A", a blank line, marker b, "B" gives (a, "A") and (b, "B").
std::vector<TopicBody> split_reference_topics(std::string_view main) {
  std::vector<TopicBody> topics;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = main.find(kMarkerOpen, pos);
    if (open == std::string_view::npos) break;
    const std::size_t name_start = open + kMarkerOpen.size();
    const std::size_t close = main.find(kMarkerClose, name_start);
    if (close == std::string_view::npos) break;
    // Skips line breaks only, so an indented first line keeps its indent.
    std::size_t body_start = close + kMarkerClose.size();
    while (body_start < main.size() && (main[body_start] == '\n' || main[body_start] == '\r')) ++body_start;
    std::size_t body_end = main.find(kMarkerOpen, body_start);
    if (body_end == std::string_view::npos) body_end = main.size();
    topics.push_back({std::string(core::trim_ascii_space(main.substr(name_start, close - name_start))),
                      trim_end(main.substr(body_start, body_end - body_start))});
    // Stands on the next marker, which the next search then finds at once, or at the end of the
    // text, where the search fails and the loop stops.
    pos = body_end;
  }
  return topics;
}

std::string reference_text(std::optional<ReferenceTopic> topic) {
  return reference_text(topic, stored_reference_texts());
}

std::string reference_text(std::optional<ReferenceTopic> topic, const ReferenceTexts& texts) {
  if (!topic || *topic == ReferenceTopic::All) return topic_index(texts);
  switch (*topic) {
    case ReferenceTopic::Full: {
      const std::vector<TopicBody> topics = split_reference_topics(texts.main);
      // Exact size of the answer: two bodies of 10 and 20 bytes need 34 bytes plus the closing
      // line, the 2 being the blank line after each body.
      std::size_t size = kFullClosingLine.size();
      for (const TopicBody& t : topics) size += t.body.size() + 2;
      std::string out;
      out.reserve(size);
      for (const TopicBody& t : topics) {
        out += t.body;
        out += "\n\n";
      }
      out += kFullClosingLine;
      return out;
    }
    case ReferenceTopic::Drawings: return std::string(trim_end(texts.drawings));
    case ReferenceTopic::Materials: return std::string(trim_end(texts.materials));
    case ReferenceTopic::Assemblies:
      return fmt::format(
          "{}\n\n(Part modeling topics: overview, operations, expressions, sketch, constraints, features, "
          "selectors, examples.)",
          trim_end(texts.assemblies));
    // The remaining topics live in the main text and are looked up by name below.
    default: break;
  }
  const std::string_view name = topic_name(*topic);
  const std::vector<TopicBody> topics = split_reference_topics(texts.main);
  std::string_view body = "(topic not found)";
  // With a repeated name the first body wins, and the later ones are left out of the list of other
  // topics too.
  bool found = false;
  // Views of the names held in topics, which therefore has to live until the join below.
  std::vector<std::string_view> others;
  for (const TopicBody& t : topics) {
    if (t.name == name) {
      if (!found) body = t.body;
      found = true;
    } else {
      others.push_back(t.name);
    }
  }
  others.push_back("drawings");
  others.push_back("materials");
  return fmt::format("{}\n\n(Other topics: {}. Call modeling_reference with topic \"all\" for the topic index.)",
                     body, fmt::join(others, ", "));
}

}  // namespace lv::mcp::modeling
