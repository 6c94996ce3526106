// The written files read back by independent readers: poppler and qpdf for
// the PDF, xmllint and rsvg-convert for the SVG, ezdxf for the DXF
// (scripts/setup.sh installs them).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "cmake/lv_test_command.hpp"
#include "core/drawing/export/dxf_writer.hpp"
#include "core/drawing/export/pdf_writer.hpp"
#include "core/drawing/export/svg_writer.hpp"
#include "core/drawing/export/tests/png_rows.hpp"
#include "core/drawing/export/tests/support.hpp"

namespace lv::drawing::exporting {
namespace {

using namespace testing_support;

test_support::CommandRun run(const std::string& command) { return test_support::run_command(command); }

class ReadBack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / fmt::format("lv-drawout-{}", ::getpid());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(ReadBack, PdfByPopplerAndQpdf) {
  const auto pdf = write("sheet.pdf", write_drawing_pdf({full_a3_sheet()}, "Gear housing <draft> & Ø"));

  const auto check = run("qpdf --check " + pdf);
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;

  const auto info = run("pdfinfo " + pdf);
  EXPECT_NE(info.out.find("Page size:       1190.55 x 841.89 pts"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Title:           Gear housing <draft> & Ø"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Pages:           1"), std::string::npos) << info.out;

  const auto text = run("pdftotext -enc UTF-8 " + pdf + " -");
  for (const char* t : {"GEAR HOUSING", "Ø10 ±0.1 90°", "Größe ÄÖÜ"}) {
    EXPECT_NE(text.out.find(t), std::string::npos) << t << "\n" << text.out;
  }

  const auto fonts = run("pdffonts " + pdf);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = fonts.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(fonts.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 4u) << fonts.out;
  EXPECT_TRUE(lines[2].starts_with("Helvetica ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("Helvetica-Bold ")) << lines[3];
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_NE(lines[i].find("Type 1"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("WinAnsi"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(" no  no  no "), std::string::npos) << lines[i];  // not embedded, no subset
  }

  // At 72 dpi a millimetre is 2.83 pixels: the inner frame at x = 10 mm runs
  // down column 28; the trim margin at x = 5 mm stays white.
  const auto pgm = run("pdftoppm -gray -r 72 -f 1 -l 1 " + pdf + " " + (dir_ / "page").string());
  ASSERT_EQ(pgm.status, 0) << pgm.out;
  std::ifstream in(dir_ / "page-1.pgm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  ASSERT_EQ(magic, "P5");
  ASSERT_EQ(w, 1191);
  ASSERT_EQ(h, 842);
  std::string pixels(static_cast<std::size_t>(w) * h, '\0');
  in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  auto at = [&](int x, int y) { return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * w + x]); };
  for (const int y : {100, 421, 700}) {
    EXPECT_LT(std::min({at(27, y), at(28, y), at(29, y)}), 100) << "frame row " << y;
    EXPECT_GT(at(14, y), 200) << "margin row " << y;
  }
}

TEST_F(ReadBack, SvgByXmllintAndRsvg) {
  const std::string title = "Gear housing <draft> & \"B\" \x01 Ø";
  const auto svg = write("sheet.svg", write_drawing_svg(full_a3_sheet(), title));

  const auto lint = run("xmllint --noout " + svg);
  EXPECT_EQ(lint.status, 0) << lint.out;
  EXPECT_EQ(lint.out, "");
  // xmllint ends each answer with a line feed.
  const auto xpath = [&](const std::string& expression) {
    auto answer = run("xmllint --xpath \"" + expression + "\" " + svg).out;
    if (answer.ends_with('\n')) answer.pop_back();
    return answer;
  };
  // The control character no XML may hold arrives as "?".
  EXPECT_EQ(xpath("string(/*[local-name()='svg']/*[local-name()='title'])"), "Gear housing <draft> & \"B\" ? Ø");
  EXPECT_EQ(xpath("count(//*[local-name()='g'])"), "9");
  EXPECT_EQ(xpath("count(//*[local-name()='g'][@id='border'])"), "2");
  EXPECT_EQ(xpath("string(//*[local-name()='text'][4])"), "SECTION A-A");
  EXPECT_EQ(xpath("string(//*[local-name()='text'][1])"), "Ø10 ±0.1 90°");

  // At 72 dpi a millimetre is 2.83 pixels: the inner frame at x = 10 mm runs
  // down column 28; the trim margin at x = 5 mm stays white. The PNG is read
  // by Python's own zlib (8-bit RGB or RGBA, not interlaced, as rsvg writes).
  const auto png = (dir_ / "sheet.png").string();
  const auto render = run("rsvg-convert --dpi-x 72 --dpi-y 72 -b white -o " + png + " " + svg);
  ASSERT_EQ(render.status, 0) << render.out;
  const auto script = write("pixels.py", std::string(kPngRowsPython) + R"(print(w, h)
for y in (100, 421, 700):
    print(y, min(rows[y][x * bpp] for x in (27, 28, 29)), rows[y][14 * bpp])
)");
  const auto pixels = run("/usr/bin/python3 " + script + " " + png);
  ASSERT_EQ(pixels.status, 0) << pixels.out;
  std::istringstream in(pixels.out);
  int w = 0, h = 0;
  in >> w >> h;
  EXPECT_EQ(w, 1191);
  EXPECT_EQ(h, 842);
  for (int row = 0, y = 0, frame = 0, margin = 0; row < 3 && (in >> y >> frame >> margin); ++row) {
    EXPECT_LT(frame, 100) << "frame row " << y;
    EXPECT_GT(margin, 200) << "margin row " << y;
  }
}

TEST_F(ReadBack, DxfByEzdxf) {
  const auto dxf = write("sheet.dxf", write_drawing_dxf(full_a3_sheet()));
  const auto script = write("check.py", R"(import sys, collections, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print("version", doc.dxfversion)
print("errors", len(auditor.errors), "fixes", len(auditor.fixes))
print("layers", " ".join(sorted(l.dxf.name for l in doc.layers)))
counts = collections.Counter((e.dxf.layer, e.dxftype()) for e in doc.modelspace())
for (layer, kind), n in sorted(counts.items()):
    print(layer, kind, n)
)");
  const auto r = run("/usr/bin/python3 " + script + " " + dxf);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "version AC1009\n"
            "errors 0 fixes 0\n"
            // ezdxf adds the layers "0" and "Defpoints" of its own.
            "layers 0 BORDER CENTER DIM Defpoints HATCH HIDDEN TEXT VISIBLE\n"
            "BORDER LINE 1\nBORDER POLYLINE 2\n"
            "CENTER LINE 1\n"
            "DIM ARC 1\nDIM LINE 1\nDIM SOLID 1\n"
            "HATCH POLYLINE 1\n"
            "HIDDEN LINE 1\n"
            "TEXT TEXT 4\n"
            "VISIBLE ARC 1\nVISIBLE CIRCLE 1\nVISIBLE LINE 2\n");
}

}  // namespace
}  // namespace lv::drawing::exporting
