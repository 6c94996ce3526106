#include "core/drawing/export/svg_writer.hpp"

#include <limits>

#include "core/drawing/export/tests/support.hpp"

namespace lv::drawing::exporting {
namespace {

using namespace testing_support;

// What lies between the background and the end tag.
std::string body_of(const SheetLayout& sheet) {
  const auto svg = write_drawing_svg(sheet, "t");
  const auto begin = svg.find("fill=\"#ffffff\"/>\n") + 17;
  return svg.substr(begin, svg.size() - begin - 7);
}

std::string element_of(SheetShape shape, double height, SheetLayer layer = SheetLayer::Visible) {
  const auto body = body_of({.width = 100, .height = height, .items = {item(std::move(shape), layer)}});
  const auto begin = body.find(">\n") + 2;
  return body.substr(begin, body.size() - begin - 5);
}

TEST(SvgWriter, OneLineSheet) {
  const auto svg = write_drawing_svg(one_line_sheet(), "T");
  EXPECT_EQ(svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"297mm\" height=\"210mm\" viewBox=\"0 0 297 210\">\n"
            "<title>T</title>\n"
            "<rect x=\"0\" y=\"0\" width=\"297\" height=\"210\" fill=\"#ffffff\"/>\n"
            "<g id=\"visible\" fill=\"none\" stroke=\"#000\" stroke-width=\"0.5\" stroke-linecap=\"round\" "
            "stroke-linejoin=\"round\">\n"
            "<line x1=\"10\" y1=\"200\" x2=\"20\" y2=\"190\"/>\n"
            "</g>\n"
            "</svg>\n");
  EXPECT_EQ(svg.size(), 332u);
}

TEST(SvgWriter, Elements) {
  struct Case { SheetShape shape; double height; const char* element; };
  const Case cases[] = {
      {SheetPolyline{{{10, 20}, {30, 40.5}}, false}, 210, "<polyline points=\"10,190 30,169.5\"/>\n"},
      {SheetPolyline{{{10, 20}, {30, 40}, {0, 0}}, true}, 210, "<polygon points=\"10,190 30,170 0,210\"/>\n"},
      // Every point is written, however few.
      {SheetPolyline{{{1, 2}}, false}, 10, "<polyline points=\"1,8\"/>\n"},
      {SheetPolyline{{}, true}, 10, "<polygon points=\"\"/>\n"},
      {SheetFill{{{0, 0}, {1, 0}, {0, 1}}}, 10, "<polygon points=\"0,10 1,10 0,9\" fill=\"#000\" stroke=\"none\"/>\n"},
      {SheetCircle{{50, 40}, 2.25}, 297, "<circle cx=\"50\" cy=\"257\" r=\"2.25\"/>\n"},
      {SheetArc{{0, 0}, 5, 0, 90}, 100, "<path d=\"M5 100 A5 5 0 0 0 0 95\"/>\n"},
      {SheetArc{{0, 0}, 5, 0, 180}, 100, "<path d=\"M5 100 A5 5 0 0 0 -5 100\"/>\n"},
      {SheetArc{{0, 0}, 5, 90, 270}, 100, "<path d=\"M0 95 A5 5 0 1 0 5 100\"/>\n"},
      // Clockwise: the same arc from its far end.
      {SheetArc{{0, 0}, 5, 90, -90}, 100, "<path d=\"M5 100 A5 5 0 0 0 0 95\"/>\n"},
      {SheetText{{50, 40}, 3.59, "A", TextAnchor::Start, 90, false}, 297,
       "<text x=\"50\" y=\"257\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"5\" text-anchor=\"start\" "
       "fill=\"#000\" stroke=\"none\" transform=\"rotate(-90 50 257)\">A</text>\n"},
      {SheetText{{1, 2}, 7.18, "Ø10 \"x\" <&>", TextAnchor::End, -0.0, true}, 10,
       "<text x=\"1\" y=\"8\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"10\" text-anchor=\"end\" "
       "fill=\"#000\" stroke=\"none\" font-weight=\"bold\">Ø10 &quot;x&quot; &lt;&amp;&gt;</text>\n"},
      {SheetText{{1, 2}, 3.5, "a\x01z'", TextAnchor::Middle}, 10,
       "<text x=\"1\" y=\"8\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"4.8747\" "
       "text-anchor=\"middle\" fill=\"#000\" stroke=\"none\">a?z'</text>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(element_of(c.shape, c.height), c.element);
  }
}

TEST(SvgWriter, GroupsFollowTheLayerOrder) {
  const auto l = [](double y) { return SheetLine{{0, y}, {1, y}}; };
  const auto open = [](const char* id, const char* width, const char* dash = nullptr) {
    return fmt::format(
        "<g id=\"{}\" fill=\"none\" stroke=\"#000\" stroke-width=\"{}\" stroke-linecap=\"round\" "
        "stroke-linejoin=\"round\"{}>\n",
        id, width, dash == nullptr ? "" : fmt::format(" stroke-dasharray=\"{}\"", dash));
  };
  const auto line = [](int y) { return fmt::format("<line x1=\"0\" y1=\"{0}\" x2=\"1\" y2=\"{0}\"/>\n", 10 - y); };
  struct Case { const char* name; std::vector<SheetItem> items; std::string body; };
  const Case cases[] = {
      {"text and visible, list order inside each group",
       {item(SheetText{{0, 1}, 1, "a"}, SheetLayer::Text), item(l(2), SheetLayer::Visible),
        item(SheetText{{0, 3}, 1, "b"}, SheetLayer::Text), item(l(4), SheetLayer::Visible)},
       open("visible", "0.5") + line(2) + line(4) + "</g>\n" + open("text", "0.25") +
           "<text x=\"0\" y=\"9\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"1.3928\" "
           "text-anchor=\"start\" fill=\"#000\" stroke=\"none\">a</text>\n"
           "<text x=\"0\" y=\"7\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"1.3928\" "
           "text-anchor=\"start\" fill=\"#000\" stroke=\"none\">b</text>\n</g>\n"},
      {"border and title are two border groups",
       {item(l(1), SheetLayer::Title), item(l(2), SheetLayer::Border)},
       open("border", "0.7") + line(2) + "</g>\n" + open("border", "0.35") + line(1) + "</g>\n"},
      {"visible and tangent around hidden, center and hatch",
       {item(l(1), SheetLayer::Hatch), item(l(2), SheetLayer::Tangent), item(l(3), SheetLayer::Center),
        item(l(4), SheetLayer::Hidden), item(l(5), SheetLayer::Visible), item(l(6), SheetLayer::Dim)},
       open("visible", "0.5") + line(5) + "</g>\n" + open("hidden", "0.25", "3 1.5") + line(4) + "</g>\n" +
           open("visible", "0.18") + line(2) + "</g>\n" + open("center", "0.18", "8 1.5 1.5 1.5") + line(3) +
           "</g>\n" + open("dim", "0.18") + line(6) + "</g>\n" + open("hatch", "0.13") + line(1) + "</g>\n"},
      {"no items, no group", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_of({.width = 100, .height = 10, .items = c.items}), c.body);
  }
}

TEST(SvgWriter, TitleIsEscaped) {
  const auto svg = write_drawing_svg({.width = 1, .height = 1}, "Gear <rev \"B\"> & \x01 more");
  EXPECT_NE(svg.find("\n<title>Gear &lt;rev &quot;B&quot;&gt; &amp; ? more</title>\n"), std::string::npos) << svg;
}

TEST(SvgWriter, ItemsThatCannotBeWrittenAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const SheetLine kept{{0, 1}, {1, 1}};
  // A group whose items are all left out is not written at all; one whose
  // first item is left out opens with the next.
  EXPECT_EQ(body_of({.width = 100,
                     .height = 10,
                     .items = {
                         item(SheetLine{{0, inf}, {1, 1}}, SheetLayer::Hidden),
                         item(SheetArc{{0, 0}, 1, 0, nan}, SheetLayer::Visible),
                         item(kept, SheetLayer::Visible),
                         item(SheetPolyline{{{0, 0}, {nan, 1}}, false}, SheetLayer::Visible),
                         item(SheetText{{0, 0}, 1, "a", TextAnchor::Start, nan}, SheetLayer::Text),
                         item(SheetCircle{{0, 0}, -inf}, SheetLayer::Text),
                     }}),
            "<g id=\"visible\" fill=\"none\" stroke=\"#000\" stroke-width=\"0.5\" stroke-linecap=\"round\" "
            "stroke-linejoin=\"round\">\n<line x1=\"0\" y1=\"9\" x2=\"1\" y2=\"9\"/>\n</g>\n");

  // A sheet size that is not finite is written as 0.
  EXPECT_TRUE(write_drawing_svg({.width = nan, .height = inf}, "").starts_with(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0mm\" height=\"0mm\" viewBox=\"0 0 0 0\">\n"));
}

}  // namespace
}  // namespace lv::drawing::exporting
