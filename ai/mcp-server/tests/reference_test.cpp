/*
 * Checks the modeling reference from both ends: how the main text is cut at its topic markers and
 * put together into replies, and whether the figures and names it quotes agree with the part
 * library. Expected sizes, hole dimensions, material ids and function names are computed at run
 * time, so a change to a table without the matching change to the text fails here. Most tests read
 * the built-in texts; the cutting test passes small ReferenceTexts of its own to reach the edge
 * cases.
 */
#include "ai/mcp-server/src/modeling/reference.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <regex>
#include <set>

#include "core/part/values/appearance.hpp"
#include "core/part/values/expr_lang.hpp"
#include "core/part/values/hole_tables.hpp"
#include "core/part/values/material.hpp"
#include "core/part/values/text_util.hpp"

namespace lv::mcp::modeling {
namespace {

// Order counts here: the split topics are compared with this list element by element, and the
// index must show the same order followed by the three separate texts.
const std::vector<std::string> kTopics = {"overview",    "operations", "expressions",  "sketch",    "constraints",
                                          "features",    "selectors",  "examples",     "references", "design_check",
                                          "imported",    "holes",      "sketch_tools", "surface_analysis"};

TEST(Reference, FourteenTopicsInOrder) {
  const auto topics = split_reference_topics(main_reference_text());
  std::vector<std::string> names;
  for (const auto& t : topics) names.push_back(t.name);
  EXPECT_EQ(names, kTopics);
  EXPECT_TRUE(main_reference_text().starts_with("<!-- topic: overview -->\n"));
  EXPECT_TRUE(topics[0].body.starts_with("# Lumovessa modeling reference (part model v1)\n"));
  for (const auto& t : topics) {
    SCOPED_TRACE(t.name);
    if (t.name != "overview") {
      EXPECT_TRUE(t.body.starts_with("## ")) << t.body.substr(0, 40);
    }
    // A marker left behind by the cutting would show up as a comment opener inside a body.
    EXPECT_EQ(t.body.find("<!--"), std::string_view::npos);
    // The search needs a line break before the mark, so the heading that opens the overview
    // passes, and "## " headings do not match because a second # stands where the blank is
    // expected.
    EXPECT_EQ(t.body.find("\n# "), std::string_view::npos);  // one level-one heading in all texts
  }
  for (std::string_view text : {drawings_text(), assemblies_text(), materials_text()}) {
    EXPECT_TRUE(text.starts_with("## ")) << text.substr(0, 40);
    EXPECT_EQ(text.find("<!-- topic:"), std::string_view::npos);
    EXPECT_EQ(text.find("\n# "), std::string_view::npos);
    // isspace is undefined for negative values, which a plain char can hold for the bytes of
    // non-ASCII characters; hence the cast.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.back())));
  }
  EXPECT_TRUE(drawings_text().starts_with("## Drawings (2D engineering drawings of parts, assemblies and STEP models)\n"));
  EXPECT_TRUE(assemblies_text().starts_with("## Assemblies (kind \"assembly\", `.lvasm` files)\n"));
  EXPECT_TRUE(materials_text().starts_with("## Materials, appearances and product renders (part model v1.8)\n"));
}

TEST(Reference, TopicTexts) {
  const std::string full = reference_text(ReferenceTopic::Full);
  EXPECT_TRUE(full.starts_with("# Lumovessa modeling reference (part model v1)"));
  EXPECT_EQ(full.find("<!-- topic:"), std::string::npos);
  EXPECT_TRUE(full.ends_with(
      "\n\n(2D drawings of parts: call modeling_reference with topic \"drawings\"; materials, appearances and "
      "renders: topic \"materials\".)"));
  // Each cut body must appear in the full text unchanged. This is a plain search, so it proves
  // presence but not order.
  for (const auto& t : split_reference_topics(main_reference_text())) EXPECT_NE(full.find(t.body), std::string::npos);

  // The closing note leaves out the topic just asked for and names the other thirteen, then
  // drawings and materials.
  EXPECT_TRUE(reference_text(ReferenceTopic::Overview).ends_with(
      "\n\n(Other topics: operations, expressions, sketch, constraints, features, selectors, examples, references, "
      "design_check, imported, holes, sketch_tools, surface_analysis, drawings, materials. Call modeling_reference "
      "with topic \"all\" for the topic index.)"));
  EXPECT_EQ(reference_text(ReferenceTopic::Drawings), drawings_text());
  EXPECT_EQ(reference_text(ReferenceTopic::Materials), materials_text());
  // The part topics named after the assemblies text are just the first eight of kTopics, so this
  // note is not a join of the whole list.
  EXPECT_EQ(reference_text(ReferenceTopic::Assemblies),
            std::string(assemblies_text()) +
                "\n\n(Part modeling topics: overview, operations, expressions, sketch, constraints, features, "
                "selectors, examples.)");
  // Asking without a topic gives the index, the same answer as asking for All.
  EXPECT_EQ(reference_text(std::nullopt), reference_text(ReferenceTopic::All));
}

TEST(Reference, IndexWithRealSizes) {
  const std::string index = reference_text(std::nullopt);
  std::vector<std::string> rows;
  // A row matches only with a size such as 4.9 KB and a whole token count, so a heading row of
  // words or a separator row is passed over. Group 1 is the topic name.
  const std::regex row(R"(\| ([a-z_]+) \| (\d+\.\d) KB \| (\d+) \| ([^|]*) \|)");
  for (auto it = std::sregex_iterator(index.begin(), index.end(), row); it != std::sregex_iterator(); ++it) {
    rows.push_back((*it)[1]);
  }
  std::vector<std::string> expected = kTopics;
  for (const char* extra : {"drawings", "assemblies", "materials"}) expected.emplace_back(extra);
  EXPECT_EQ(rows, expected);
  std::size_t total = 0;
  std::size_t smallest = SIZE_MAX;
  std::size_t largest = 0;
  // The figures are worked out again from the bodies: bytes / 1024 with one decimal, and bytes / 4
  // rounded down as the token estimate. A body of 5000 bytes must be listed as 4.9 KB and 1250.
  for (const auto& t : split_reference_topics(main_reference_text())) {
    total += t.body.size();
    EXPECT_NE(index.find(fmt::format("| {} | {:.1f} KB | {} |", t.name, t.body.size() / 1024.0, t.body.size() / 4)),
              std::string::npos)
        << t.name;
    smallest = std::min(smallest, t.body.size() / 4);
    largest = std::max(largest, t.body.size() / 4);
  }
  // The separate texts widen the range of topic sizes but stay out of total, because the full text
  // holds the part topics alone.
  for (std::string_view text : {drawings_text(), assemblies_text(), materials_text()}) {
    smallest = std::min(smallest, text.size() / 4);
    largest = std::max(largest, text.size() / 4);
  }
  // Integer division rounds the lower end down to a multiple of 50, while the upper end is given
  // in thousands with one decimal: sizes from 437 to 5260 tokens read as "400 to 5.3k".
  EXPECT_TRUE(index.starts_with(fmt::format(
      "Lumovessa modeling reference: topic index. Call modeling_reference with one `topic` at a time (topics run "
      "from about {} to {:.1f}k tokens);",
      smallest / 50 * 50, largest / 1000.0)));
  // total / 4000 joins two steps, four bytes to a token and a thousand tokens to a k, and rounds
  // down. With 123456 bytes the line says 121 KB and 30k.
  EXPECT_TRUE(index.ends_with(fmt::format(
      "\nTopic `full` returns every part-modeling topic in one text: {:.0f} KB, about {}k tokens. Use it only if you "
      "need everything.",
      total / 1024.0, total / 4000)));
}

TEST(Reference, CuttingAtMarkers) {
  // The first marker has extra blanks around its name and a CRLF plus an empty line after it; the
  // second has no blank before its end and text right behind it. Names come out trimmed. Bodies
  // lose the line breaks in front and all blanks at the end, but the indent of their first text
  // line stays, hence "  Alpha body.".
  const ReferenceTexts texts{"<!-- topic:  alpha   -->\r\n\n  Alpha body.  \n\n<!-- topic: beta-->Beta\n",
                             "Drawings.\n", "Assemblies.", "Materials. \n"};
  const auto topics = split_reference_topics(texts.main);
  ASSERT_EQ(topics.size(), 2U);
  EXPECT_EQ(topics[0].name, "alpha");
  EXPECT_EQ(topics[0].body, "  Alpha body.");
  EXPECT_EQ(topics[1].name, "beta");
  EXPECT_EQ(topics[1].body, "Beta");
  EXPECT_EQ(reference_text(ReferenceTopic::Full, texts),
            "  Alpha body.\n\nBeta\n\n(2D drawings of parts: call modeling_reference with topic \"drawings\"; "
            "materials, appearances and renders: topic \"materials\".)");
  // Sketch is a valid topic value but has no marker in these texts, so the answer says so. The
  // list of other topics is built from the markers found, here alpha and beta.
  EXPECT_TRUE(reference_text(ReferenceTopic::Sketch, texts).starts_with("(topic not found)\n\n(Other topics: alpha, beta, drawings, materials."));
  EXPECT_EQ(reference_text(ReferenceTopic::Drawings, texts), "Drawings.");

  // Without markers: the three separate texts only, and `full` is the closing line alone.
  const ReferenceTexts bare{"no markers here", "d", "a", "m"};
  const std::string index = reference_text(ReferenceTopic::All, bare);
  // One byte rounds to 0.0 KB and 0 tokens, and the row is still written.
  EXPECT_NE(index.find("| drawings | 0.0 KB | 0 | 2D drawings of parts |\n| assemblies |"), std::string::npos);
  EXPECT_NE(index.find("one text: 0 KB, about 0k tokens."), std::string::npos);
  EXPECT_TRUE(reference_text(ReferenceTopic::Full, bare).starts_with("(2D drawings"));
}

// The numbers the texts quote are the application's own.
TEST(Reference, NumbersMatchTheTables) {
  // The search starts at the holes marker, so a matching row in an earlier topic cannot satisfy
  // the test. If the marker were gone, find would give npos and substr would throw, which fails
  // the test.
  const std::string_view holes = main_reference_text().substr(main_reference_text().find("<!-- topic: holes"));
  for (const char* size : {"M3", "M4", "M5", "M6", "M8", "M10", "M12"}) {
    SCOPED_TRACE(size);
    const auto s = part::resolve_thread_size(size, false);
    ASSERT_TRUE(s);
    const auto cb = part::counterbore_dimensions(*s);
    const auto cs = part::countersink_dimensions(*s);
    ASSERT_TRUE(cb && cs);
    const auto t = [](double x) { return part::format_trimmed_number(x); };
    // Rebuilds the whole table row: size, tap drill, clearance for close / normal / loose fit, the
    // counterbore pair and the first countersink value. The comparison is on text, so a cell
    // written as 3.0 where the formatter gives 3 fails as well.
    const std::string line = fmt::format(
        "| {} | {} | {} / {} / {} | Ø{} × {} | Ø{} |", size, t(part::tap_drill_diameter(*s)),
        t(*part::clearance_diameter(*s, part::HoleFit::Close)), t(*part::clearance_diameter(*s, part::HoleFit::Normal)),
        t(*part::clearance_diameter(*s, part::HoleFit::Loose)), t(cb->first), t(cb->second), t(cs->first));
    EXPECT_NE(holes.find(line), std::string_view::npos) << line;
    EXPECT_EQ(cs->second, 90.0);
  }
  const auto quarter = part::resolve_thread_size("1/4-20 UNC", true);
  ASSERT_TRUE(quarter);
  EXPECT_EQ(fmt::format("{:.2f}", part::tap_drill_diameter(*quarter)), "5.11");
  EXPECT_NE(holes.find("1/4-20 UNC taps with Ø5.11"), std::string_view::npos);
  // The inch size expects 82 as its second countersink value, where each metric size above expects
  // 90.
  EXPECT_EQ(part::countersink_dimensions(*quarter)->second, 82.0);

  // Every library material is named in the materials text, and the count is right.
  const auto& library = part::load_material_library();
  EXPECT_NE(materials_text().find(fmt::format("the built-in library of {} materials", library.size())),
            std::string_view::npos);
  // The backticks are part of the search, so an id that is merely the beginning of a longer one
  // does not count as named.
  for (const auto& m : library) EXPECT_NE(materials_text().find("`" + m.id + "`"), std::string_view::npos) << m.id;
  for (std::string_view finish : part::kFinishWords) {
    EXPECT_NE(materials_text().find(fmt::format("| `{}` |", finish)), std::string_view::npos) << finish;
  }

  // The expression functions are exactly the language's.
  const std::string expressions = reference_text(ReferenceTopic::Expressions);
  // Names are joined in table order with a blank after each, and the last blank is then turned
  // into the closing backtick. A function that is missing, added or moved in the text breaks the
  // match.
  std::string functions = "Functions: `";
  for (const auto& f : part::kExprFunctions) functions += std::string(f.name) + " ";
  functions.back() = '`';
  EXPECT_NE(expressions.find(functions), std::string_view::npos) << functions;
}

TEST(Reference, TopicSchemaAndNames) {
  // Nineteen values: the fourteen main topics, the three separate texts, and the two requests All
  // and Full.
  EXPECT_EQ(args::EnumDecl<ReferenceTopic>::values.size(), 19U);
  EXPECT_EQ(topic_name(ReferenceTopic::SurfaceAnalysis), "surface_analysis");
  EXPECT_EQ(topic_name(ReferenceTopic::DesignCheck), "design_check");
  args::SchemaBuilder b;
  const json::JsonValue topic = args::ArgType<ReferenceTopic>::schema(b);
  // The enumeration is written in place, so the builder collects no shared definitions for it.
  EXPECT_FALSE(b.has_definitions());
  EXPECT_EQ(*topic.find("type")->as_string(), "string");
  const auto& words = *topic.find("enum")->as_array();
  ASSERT_EQ(words.size(), 19U);
  EXPECT_EQ(*words[0].as_string(), "all");
  EXPECT_EQ(*words[18].as_string(), "surface_analysis");
}

}  // namespace
}  // namespace lv::mcp::modeling
