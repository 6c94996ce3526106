// Exported STEP files read by an independent reader, OCCT (Debian's
// packages, through the small reader program beside this test): random
// Boolean results of boxes and cylinders, each turned at random, are
// written and read back; every file must read as valid solids whose volume
// is the kernel's (1e-7 relative, or 1e-9 of the operands' size cubed for a
// sliver; the files write curves fitted within 1e-9 of their extent), or,
// where the kernel's own measure of its result stands off, that of OCCT's
// own Boolean of the same two operands (counted and printed apart). The
// suite runs 300 seeds, and 100 with cones, spheres and tori among the
// operands (where a share may read off); LV_STEP_DIFFERENTIAL_CASES asks for
// that many instead (from LV_STEP_DIFFERENTIAL_SEED, 1 by default),
// LV_STEP_DIFFERENTIAL_ALL=1 adds cones, spheres and tori,
// LV_STEP_DIFFERENTIAL_VERBOSE=1 prints each case's times and each reading
// more than 1e-9 off the kernel's volume, and
// LV_STEP_DIFFERENTIAL_SCALE=s makes every case of the run s times as large
// about the origin (the same operands; volumes by s cubed, the sliver's
// allowance with them), LV_STEP_DIFFERENTIAL_KEEP=1 keeps the files and
// LV_STEP_DIFFERENTIAL_OURS=1 reads each file back with this system's own
// reader too (every file must come back as exact bodies with the kernel's
// volume, by the same allowance). Every failure names its
// seed. Skipped where OCCT's development packages were not found at
// configure time.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <functional>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/tests/step_file_checks.hpp"
#include "kernel/boolean/ladder.hpp"
#include "kernel/boolean/tests/ball_in_box.hpp"
#include "kernel/boolean/tests/torus_ball_common.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/interface/tests/loft_holes.hpp"
#include "kernel/interface/tests/random_step_cases.hpp"
#include "kernel/io/tests/led_intersections.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"

namespace lv::interface::occt_reading {
namespace {

using api::BodyHandle;
using core::Point3;
using core::Vector3;
namespace profile = sections::profile;
using boolean::BooleanOp;
using random_cases::Case;
using random_cases::case_of;
using random_cases::Operand;
using random_cases::turn_about;
using random_cases::value;

const KernelObject kKernel;
const Modeler& kModeler = kKernel.modeler();

constexpr std::uint64_t kSuiteCases = 300;
constexpr double kRelativeVolume = 1e-7;
// With every kind of operand, fewer than one file in this many may read
// invalid.
constexpr std::size_t kAllowedInvalidShare = 100;
// ... and fewer than one in this many off in volume.
constexpr std::size_t kAllowedOffShare = 20;
// Seeds of every kind of operand the suite runs.
constexpr std::uint64_t kSuiteEveryKindCases = 100;
// A sliver's volume is held to this share of its operands' size cubed
// instead, when that is more: the file's curves stand within a share of
// the extent, not of the volume.
constexpr double kSliverVolume = 1e-9;

// What the reader says of one file.
struct Reading {
  bool read = false;
  bool valid = false;
  std::size_t solids = 0;
  double volume = 0.0;
  double diagonal = 0.0;  // of the plain box
  double edge_tolerance = 0.0;  // the largest of an edge
  // Of the shape converted to nets, where it has surfaces of revolution.
  std::optional<double> net_volume;
  std::string line;
};

std::optional<double> number_after(const std::string& line, std::string_view key) {
  const std::string needle = fmt::format("\"{}\":", key);
  const std::size_t at = line.find(needle);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(line.c_str() + at + needle.size(), nullptr);
}

Reading reading_of(const std::string& line) {
  Reading r;
  r.line = line;
  r.read = line.find("\"read\":true") != std::string::npos;
  r.valid = line.find("\"valid\":true") != std::string::npos;
  r.solids = static_cast<std::size_t>(number_after(line, "solids").value_or(0));
  r.volume = number_after(line, "volume").value_or(0.0);
  r.edge_tolerance = number_after(line, "edge_tolerance").value_or(0.0);
  r.net_volume = number_after(line, "net_volume");
  const std::size_t box = line.find("\"box\":[");
  if (box != std::string::npos) {
    std::array<double, 6> b{};
    const char* at = line.c_str() + box + 7;
    for (double& x : b) {
      char* end = nullptr;
      x = std::strtod(at, &end);
      at = end + 1;
    }
    r.diagonal = std::hypot(b[3] - b[0], b[4] - b[1], b[5] - b[2]);
  }
  return r;
}

#ifdef LV_OCCT_STEP_READER
// Every file read by one run of the reader, in order.
std::vector<Reading> read_with_occt(const std::vector<std::filesystem::path>& files) {
  std::string command = LV_OCCT_STEP_READER;
  for (const auto& f : files) command += " '" + f.string() + "'";
  std::vector<Reading> out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back(reading_of(line));
    line.clear();
  }
  ::pclose(pipe);
  return out;
}

// OCCT's own Boolean of a seed's two operands, each written to a file of
// its own: its volume, or none where OCCT makes none.
std::optional<double> occt_boolean_volume(std::uint64_t seed, const Case& c, const std::filesystem::path& folder) {
  const std::filesystem::path a = folder / fmt::format("operand{}a.step", seed);
  const std::filesystem::path b = folder / fmt::format("operand{}b.step", seed);
  const auto text_a = kModeler.export_step(std::vector{c.a.body}, "a");
  const auto text_b = kModeler.export_step(std::vector{c.b.body}, "b");
  if (!text_a || !text_b) return std::nullopt;
  std::ofstream(a, std::ios::binary) << *text_a;
  std::ofstream(b, std::ios::binary) << *text_b;
  const std::string command = fmt::format("{} --boolean {} '{}' '{}'", LV_OCCT_STEP_READER,
                                          boolean::boolean_op_word(c.op), a.string(), b.string());
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string line;
  for (int ch; (ch = std::fgetc(pipe)) != EOF && ch != '\n';) line.push_back(static_cast<char>(ch));
  ::pclose(pipe);
  if (line.find("\"boolean\":true") == std::string::npos) return std::nullopt;
  return number_after(line, "volume");
}

std::optional<double> occt_boolean_volume(std::uint64_t seed, bool all, const std::filesystem::path& folder,
                                          double scale = 1.0) {
  return occt_boolean_volume(seed, case_of(kModeler, seed, all, scale), folder);
}

// A file's one reading, or a failure and a reading of nothing where the
// reader gives another count.
Reading read_one(const std::filesystem::path& file) {
  std::vector<Reading> readings = read_with_occt({file});
  if (readings.size() == 1u) return std::move(readings.front());
  ADD_FAILURE() << file << ": " << readings.size() << " readings";
  return {};
}

// Writes an exported text to the file and reads it back (read_one).
Reading read_back(const std::string& text, const std::filesystem::path& file) {
  std::ofstream(file, std::ios::binary) << text;
  return read_one(file);
}

// Reads an exported text back (read_back), expecting `solids` valid solids
// whose volume is `volume` within `relative` of it; the reading, for a
// test's further checks.
Reading expect_read_valid(const std::string& text, const std::filesystem::path& file, double volume,
                          double relative, std::size_t solids = 1) {
  SCOPED_TRACE(file.filename().string());
  Reading read = read_back(text, file);
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_EQ(read.solids, solids) << read.line;
  EXPECT_NEAR(read.volume, volume, relative * volume) << read.line;
  return read;
}
#endif

// The body's file, once the kernel's measure of the body is found within
// 1e-12 of the closed form's `volume`; none, with a failure, where the
// measure or the export fails.
std::optional<std::string> exported_at_its_volume(const BodyHandle& body, double volume, const char* name) {
  const auto mass = kModeler.body_mass_properties(body);
  if (!mass) {
    ADD_FAILURE() << "no mass properties: " << mass.error().message;
    return std::nullopt;
  }
  EXPECT_NEAR(mass->volume, volume, 1e-12 * volume);
  auto text = kModeler.export_step(std::vector{body}, name);
  if (!text) {
    ADD_FAILURE() << text.error().message;
    return std::nullopt;
  }
  return std::move(*text);
}

// Imports an exported text with this system's reader, expecting one exact
// body whose volume is `volume` within `relative` of it.
void expect_reread_exact(const std::string& text, double volume, double relative) {
  const auto back = static_cast<const ModelerExt&>(kKernel).import_step(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_EQ(back->bodies.size(), 1u);
  EXPECT_TRUE(back->bodies[0].exact) << fmt::format("{}", fmt::join(back->warnings, "; "));
  const auto again = kModeler.body_mass_properties(back->bodies[0].body);
  ASSERT_TRUE(again.has_value());
  EXPECT_NEAR(again->volume, volume, relative * volume);
}

struct Written {
  std::uint64_t seed = 0;
  std::string what;
  double volume = 0.0;
  double size = 0.0;  // of the operands
  std::filesystem::path file;
};

class TempFolder {
 public:
  TempFolder() : path_(std::filesystem::temp_directory_path() / fmt::format("lv_step_occt_{}", ::getpid())) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    if (std::getenv("LV_STEP_DIFFERENTIAL_KEEP")) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A written file's text.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The result of seed's pair and operation (`c`, whose Boolean gave
// `result`) written to a file, or none where the Boolean refused it, left
// nothing or gave an invalid solid (those are not the writer's). A test
// that made the result for checks of its own passes it here rather than
// asking the Boolean again.
std::optional<Written> write_result(std::uint64_t seed, const Case& c,
                                    const std::expected<BodyHandle, api::KernelError>& result,
                                    const std::filesystem::path& folder,
                                    std::chrono::steady_clock::duration boolean_time = {}) {
  const Operand& a = c.a;
  const Operand& b = c.b;
  const BooleanOp op = c.op;
  const double size = c.size;
  const auto t1 = std::chrono::steady_clock::now();
  if (!result) return std::nullopt;
  const auto validity = kModeler.check_validity(*result);
  if (!validity || !validity->valid) return std::nullopt;
  const auto mass = kModeler.body_mass_properties(*result);
  if (!mass || !(mass->volume > 0.0)) return std::nullopt;
  const auto t2 = std::chrono::steady_clock::now();
  const auto text = kModeler.export_step(std::vector{*result}, "case");
  if (std::getenv("LV_STEP_DIFFERENTIAL_VERBOSE")) {
    std::printf("seed %llu boolean %.3f s, checks %.3f s, export %.3f s\n", static_cast<unsigned long long>(seed),
                std::chrono::duration<double>(boolean_time).count(), std::chrono::duration<double>(t2 - t1).count(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count());
  }
  if (!text) {
    ADD_FAILURE() << "seed " << seed << ": " << text.error().message;
    return std::nullopt;
  }
  Written w{seed, fmt::format("{} {} {}", a.text, boolean::boolean_op_word(op), b.text), mass->volume, size,
            folder / fmt::format("case{}.step", seed)};
  std::ofstream(w.file, std::ios::binary) << *text;
  return w;
}

// The result of seed's pair and operation, made here, written to a file
// (write_result).
std::optional<Written> write_case(std::uint64_t seed, const std::filesystem::path& folder, bool all,
                                  double scale = 1.0) {
  const Case c = case_of(kModeler, seed, all, scale);
  const auto t0 = std::chrono::steady_clock::now();
  const auto result = kModeler.boolean(c.a.body, c.b.body, c.op);
  return write_result(seed, c, result, folder, std::chrono::steady_clock::now() - t0);
}

#ifdef LV_OCCT_STEP_READER
// The result of a seed of every kind of operand, written and read back by
// OCCT: the file's one reading beside what the kernel wrote; none where
// nothing was written or OCCT gave no single answer.
std::optional<std::pair<Written, Reading>> occt_reading_of_case(std::uint64_t seed,
                                                               const std::filesystem::path& folder) {
  auto written = write_case(seed, folder, true);
  if (!written) return std::nullopt;
  std::vector<Reading> readings = read_with_occt({written->file});
  if (readings.size() != 1) return std::nullopt;
  return std::pair{std::move(*written), std::move(readings.front())};
}

// The result of a seed of every kind of operand read back by OCCT
// (occt_reading_of_case) as `solids` valid solids with the kernel's volume
// within `relative` of it.
void expect_case_read_with_its_volume(std::uint64_t seed, const std::filesystem::path& folder, double relative,
                                      std::size_t solids = 1) {
  const auto case_read = occt_reading_of_case(seed, folder);
  ASSERT_TRUE(case_read.has_value());
  const auto& [written, read] = *case_read;
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_EQ(read.solids, solids) << read.line;
  EXPECT_NEAR(read.volume, written.volume, relative * written.volume) << written.what << ": " << read.line;
}
#endif

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// The scale a run's cases are made at: LV_STEP_DIFFERENTIAL_SCALE (a
// positive number, 1 by default).
double scale_from_environment() {
  const char* text = std::getenv("LV_STEP_DIFFERENTIAL_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double s = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(s) || s <= 0) {
    throw std::invalid_argument(fmt::format("LV_STEP_DIFFERENTIAL_SCALE is not a positive number: \"{}\"", text));
  }
  return s;
}

#ifdef LV_OCCT_STEP_READER
// The files this system's own reader does not read back as exact bodies
// with their kernel's volume (within the differential's allowance), each
// named as a failure; their count.
std::size_t own_reader_misses(const std::vector<Written>& written) {
  std::size_t misses = 0;
  for (const Written& w : written) {
    const std::string text = file_text(w.file);
    const auto back = static_cast<const ModelerExt&>(kKernel).import_step(text);
    std::string fault;
    if (!back) {
      fault = back.error().message;
    } else if (back->bodies.empty()) {
      fault = fmt::format("no body read ({})", fmt::join(back->warnings, "; "));
    } else {
      double volume = 0.0;
      for (const auto& body : back->bodies) {
        const auto mass = kModeler.body_mass_properties(body.body);
        if (!body.exact || !mass) {
          std::vector<std::string> notes = back->warnings;
          for (const auto& notice : back->notices) notes.push_back(notice.code + ": " + notice.message);
          fault = fmt::format("{} not exact ({})", body.name, fmt::join(notes, "; "));
        }
        if (mass) volume += mass->volume;
      }
      const double allowed = std::max(kRelativeVolume * w.volume, kSliverVolume * std::pow(w.size, 3));
      if (fault.empty() && !(std::abs(volume - w.volume) <= allowed)) {
        fault = fmt::format("volume {:.12g} read, {:.12g} written", volume, w.volume);
      }
    }
    if (fault.empty()) continue;
    ++misses;
    ADD_FAILURE() << fmt::format("seed {} ({}): this system's reader: {}", w.seed, w.what, fault);
  }
  return misses;
}
#endif

// Seeds from `first`: every file must read valid and with its volume; with
// every kind of operand (`all`), fewer than one file in kAllowedInvalidShare
// may read invalid and fewer than one in kAllowedOffShare off in volume,
// each listed.
// The cases are made `scale` times as large.
void run_differential(std::uint64_t cases, std::uint64_t first, bool all, double scale = 1.0) {
#ifndef LV_OCCT_STEP_READER
  (void)cases;
  (void)first;
  (void)all;
  (void)scale;
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  std::vector<Written> written;
  for (std::uint64_t seed = first; seed < first + cases; ++seed) {
    try {
      if (auto w = write_case(seed, folder.path(), all, scale)) written.push_back(std::move(*w));
    } catch (const std::exception& e) {
      // An operand the modeller refuses is not a case.
      (void)e;
    }
  }
  std::vector<std::filesystem::path> files;
  for (const Written& w : written) files.push_back(w.file);
  std::vector<Reading> readings;
  // Read in batches, so that one command line stays short.
  constexpr std::size_t kBatch = 64;
  for (std::size_t i = 0; i < files.size(); i += kBatch) {
    const std::vector<std::filesystem::path> batch(files.begin() + static_cast<std::ptrdiff_t>(i),
                                                   files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), i + kBatch)));
    for (Reading& r : read_with_occt(batch)) readings.push_back(std::move(r));
  }
  ASSERT_EQ(readings.size(), written.size());
  std::size_t invalid = 0;
  std::vector<std::string> misses;
  std::size_t off = 0;
  std::size_t off_kernel = 0;
  std::size_t within_1e9 = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const Written& w = written[i];
    const Reading& r = readings[i];
    const double relative = std::abs(r.volume - w.volume) / w.volume;
    const double allowed = std::max(kRelativeVolume * w.volume, kSliverVolume * std::pow(w.size, 3));
    if (relative <= 1e-9) {
      ++within_1e9;
    } else if (std::getenv("LV_STEP_DIFFERENTIAL_VERBOSE")) {
      std::printf("seed %llu (%s): read %.3g off the kernel's volume\n", static_cast<unsigned long long>(w.seed),
                  w.what.c_str(), relative);
    }
    if (!r.read || !r.valid || r.solids == 0) {
      ++invalid;
      misses.push_back(fmt::format("seed {} ({}): OCCT reads it invalid: {}", w.seed, w.what, r.line));
    } else if (!(std::abs(r.volume - w.volume) <= allowed)) {
      // The kernel's measure of its result can stand off the solid its
      // geometry bounds (a face measured on its mesh, an edge the Boolean
      // left off a surface), while the file is right: a reading that agrees
      // with OCCT's own Boolean of the same operands is the writer's due.
      const auto occt = occt_boolean_volume(w.seed, all, folder.path(), scale);
      if (occt && std::abs(r.volume - *occt) <= allowed) {
        ++off_kernel;
        std::printf("seed %llu: volume %.12g read, %.12g written, %.12g by OCCT's own Boolean\n",
                    static_cast<unsigned long long>(w.seed), r.volume, w.volume, *occt);
        continue;
      }
      ++off;
      const std::string text =
          fmt::format("seed {} ({}): volume {:.12g} read, {:.12g} written, {} by OCCT's own Boolean (box diagonal {})",
                      w.seed, w.what, r.volume, w.volume, occt ? fmt::format("{:.12g}", *occt) : std::string("none"),
                      r.diagonal);
      if (all) {
        misses.push_back(text);
      } else {
        ADD_FAILURE() << text;
      }
    }
  }
  // A file OCCT's checker refuses is counted and listed. Of boxes and
  // cylinders every file must read valid (seed 22, two crossed cylinders,
  // read invalid while an ellipse edge was written as the rest of its
  // turn); with cones, spheres and tori the run fails when they reach one
  // in a hundred, or the files off in volume one in twenty.
  for (const std::string& m : misses) std::printf("%s\n", m.c_str());
  std::size_t ours_off = 0;
  const bool ours = std::getenv("LV_STEP_DIFFERENTIAL_OURS") != nullptr;
  if (ours) ours_off = own_reader_misses(written);
  if (all) {
    EXPECT_LT(invalid * kAllowedInvalidShare, written.size()) << invalid << " of " << written.size() << " files invalid";
    EXPECT_LT(off * kAllowedOffShare, written.size()) << off << " of " << written.size() << " files off in volume";
  } else {
    EXPECT_EQ(invalid, 0u) << invalid << " of " << written.size() << " files invalid";
  }
  std::printf("step differential: %zu results written from %llu seeds at %llu (scale %g), %zu invalid in OCCT, %zu "
              "off in volume (%zu more off the kernel's measure only), %zu within 1e-9\n",
              written.size(), static_cast<unsigned long long>(cases), static_cast<unsigned long long>(first), scale,
              invalid, off, off_kernel, within_1e9);
  if (ours) std::printf("step differential: %zu files read back off by this system's own reader\n", ours_off);
#endif
}

TEST(StepOcctDifferential, RandomBooleanResultsReadValidWithTheirVolume) {
  run_differential(from_environment("LV_STEP_DIFFERENTIAL_CASES", kSuiteCases),
                   from_environment("LV_STEP_DIFFERENTIAL_SEED", 1), from_environment("LV_STEP_DIFFERENTIAL_ALL", 0) != 0,
                   scale_from_environment());
}

// The same with cones, spheres and tori among the operands, whose
// intersections meet at grazing angles and poles (a torus cut by a sphere,
// seed 612, read invalid until an intersection edge's fit was held to its
// vertices): the suite's share of seeds.
TEST(StepOcctDifferential, RandomResultsOfEveryKindReadValid) {
  if (std::getenv("LV_STEP_DIFFERENTIAL_CASES")) GTEST_SKIP() << "the run above takes the asked seeds";
  run_differential(kSuiteEveryKindCases, 1, true);
}

// Results made a thousand times as large, 1e4 to 4e4 across (a box cut by
// a sphere, a cone cut by a box, a cylinder united with a sphere): their
// files wrote a length uncertainty of 1e-6 while their fitted curves stood
// up to 1e-9 of that size (1e-5) off their faces, and OCCT, taking the
// uncertainty for its precision, projected them again and read volumes
// 3.6e-7, 3.4e-5 and 2.4e-6 off. The uncertainty now grows with a model
// past a metre across; at the model's own size the file keeps 1e-6.
// Results made a thousand times as small, 0.004 to 0.006 across (a torus
// cut by a box, three times): their curves were fitted within 1e-9 plus a
// millimetre's share, 1e-7 of their size, and read 1e-7, 9.4e-8 and 2.6e-8
// off; a model smaller than a millimetre now takes its own size for that.
// Results made ten thousand times as small, 6e-4 and 1.1e-3 across (a cone
// and a torus, a ball cut by a box): their short circle arcs were written
// as ellipses fitted to their points (their three circle samples taken for
// collinear), and read 1.4e-7 and 8.2e-8 off; they read within 1e-9.
// A torus united with a cone at that size, 8.8e-4 across, has vertices
// 2.4e-7 apart: its file wrote an uncertainty of 1e-6, which the reader
// took for its precision, and read 2.7e-7 off. A model under 0.1 across
// now writes 1e-5 of its size (here 8.8e-9), and the file reads within 1e-9.
// A torus cut by a cylinder at 1e-4 (9.4e-4 across) wrote its cylinder
// pieces as their rational nets, read 9.6e-5 off: every normal of a net
// that small was taken for degenerate and pointed along z, and no surface
// was fitted to them. It writes them as cylinders and reads within 1e-9.
TEST(StepOcctDifferential, ModelsOfOtherSizesReadWithTheirVolume) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  struct Row {
    std::uint64_t seed;
    double scale;
    bool uncertainty_kept;  // the file writes 1e-6 (a model from 0.1 to a metre across)
    double relative;        // the volume read within this share
  };
  const TempFolder folder;
  for (const Row& row : {Row{420097, 1000.0, false, kRelativeVolume}, Row{420218, 1000.0, false, kRelativeVolume},
                         Row{420553, 1000.0, false, kRelativeVolume}, Row{420218, 1.0, true, kRelativeVolume},
                         Row{420581, 0.001, false, 1e-8}, Row{420101, 0.001, false, 1e-8},
                         Row{420106, 0.001, false, 1e-8}, Row{428057, 0.0001, false, 1e-9},
                         Row{428243, 0.0001, false, 1e-9}, Row{434253, 0.0001, false, 1e-9},
                         Row{428024, 0.0001, false, 1e-9}}) {
    SCOPED_TRACE(testing::Message() << "seed " << row.seed << " scale " << row.scale);
    const auto w = write_case(row.seed, folder.path(), true, row.scale);
    ASSERT_TRUE(w.has_value());
    const std::string text = file_text(w->file);
    EXPECT_EQ(text.find("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.0E-6)") != std::string::npos,
              row.uncertainty_kept);
    const Reading read = read_one(w->file);
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_NEAR(read.volume, w->volume, row.relative * w->volume) << w->what << ": " << read.line;
  }
#endif
}

// Results made ten thousand times as small, 4e-4 to 2e-3 across (a cone
// cut by a torus, a box cut by a torus, a torus cut by a ball), each with two
// vertices closer than the reader's fixed precision of 1e-7 (9.9e-8, 6.4e-8
// and 4.3e-8 apart): the reader merges them and reads the files 2.4e-5
// small and 12 and 4.6 times too large, one of them with a face left
// without its wire. The files hold their solids: read in
// kilometres instead of millimetres (every length a million times as long)
// they read valid with the kernel's volume, and this system's reader reads
// them back exact. So does a ball cut by a ring a thousand times as small
// (6.9e-3 across), whose edge 8.7e-8 long the reader merges away: it reads
// the file valid with a volume of 0.
TEST(StepOcctDifferential, ModelsFinerThanTheReadersPrecisionReadInKilometres) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  constexpr std::string_view kMillimetres = "SI_UNIT(.MILLI.,.METRE.)";
  constexpr double kCubicKilometre = 1e18;  // in cubic millimetres
  const TempFolder folder;
  struct Row {
    std::uint64_t seed;
    double scale;
  };
  for (const auto [seed, scale] : {Row{434022, 1e-4}, Row{434545, 1e-4}, Row{434582, 1e-4}, Row{442644, 1e-3}}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " scale " << scale);
    const auto w = write_case(seed, folder.path(), true, scale);
    ASSERT_TRUE(w.has_value());
    std::string text = file_text(w->file);
    expect_reread_exact(text, w->volume, 1e-9);
    const std::size_t unit = text.find(kMillimetres);
    ASSERT_NE(unit, std::string::npos);
    text.replace(unit, kMillimetres.size(), "SI_UNIT(.KILO.,.METRE.)");
    const Reading read = read_back(text, folder.path() / fmt::format("km{}.step", seed));
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_EQ(read.solids, 1u) << read.line;
    EXPECT_NEAR(read.volume / kCubicKilometre, w->volume, 1e-9 * w->volume) << w->what << ": " << read.line;
  }
#endif
}

// Results ten thousand times as small, 2e-4 to 2e-3 across, read back by
// this system's own reader. Where a sphere's meridian and a torus's
// intersection curve bound a lens 2e-6 wide, the healing of the read shell
// took the two edges for one (its tolerance was 1e-5 for any shell under
// ten millimetres): the lens was dropped, the torus face bounded by the
// meridian, and the file read as a mesh, off in volume or not manifold.
// Two balls' meridians meet at a pole a rounding of the file's coordinates
// apart (eleven digits below 0.01, 1.6e-10 of the radius), and the exact
// measure would not step from the pole to the next meridian: the faces
// were measured on meshes, which refused the small spheres. Each reads
// back exact with the kernel's volume within 1e-8 (one also at 1e-3).
TEST(StepOcctDifferential, SmallModelsReadBackExactByThisSystemsReader) {
  struct Row {
    std::uint64_t seed;
    double scale;
  };
  const TempFolder folder;
  for (const Row& row : {Row{439016, 1e-4}, Row{439123, 1e-4}, Row{439203, 1e-4}, Row{439216, 1e-4},
                         Row{439216, 1e-3}, Row{439055, 1e-4}, Row{439176, 1e-4}, Row{439178, 1e-4},
                         Row{439211, 1e-4}, Row{439234, 1e-4}, Row{439263, 1e-4}, Row{439296, 1e-4}}) {
    SCOPED_TRACE(testing::Message() << "seed " << row.seed << " scale " << row.scale);
    const auto w = write_case(row.seed, folder.path(), true, row.scale);
    ASSERT_TRUE(w.has_value());
    const std::string text = file_text(w->file);
    expect_reread_exact(text, w->volume, 1e-8);
  }
}

// A tilted cylinder r 1.594, 19.2 long, through a tilted box 9.888 x 14.936
// x 9.308 (the sizes of a random result whose file read invalid and 3e-6
// large: a B-spline face bounded by two polyline ellipses). Here its axis
// leans 20 degrees from the box's height, through the middle, so that it
// leaves by the top and the bottom and the union's volume has a closed form:
// the box, and the cylinder but for the length of axis between the two
// planes (an oblique cut keeps a cylinder's volume). The file writes the
// side as a cylinder and its rims as ellipses, and OCCT reads it as one
// valid solid of that volume.
TEST(StepOcctDifferential, TiltedCylinderThroughATiltedBox) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const Vector3 d{9.888, 14.936, 9.308};
  const double r = 1.594;
  const double h = 19.2;
  const double lean = 20.0 * core::kPi / 180.0;
  const Point3 centre{1.25, -0.5, 2.0};
  const core::Matrix4 turn = turn_about(core::normalize(Vector3{1, 2, 3}), 0.7, centre);
  const Vector3 axis{0, std::sin(lean), std::cos(lean)};
  const BodyHandle box = value(modeling::transform_body(value(kModeler.make_box(centre - d * 0.5, centre + d * 0.5)), turn));
  const BodyHandle cylinder =
      value(modeling::transform_body(value(kModeler.make_cylinder(centre - axis * (0.5 * h), axis, r, h)), turn));
  const BodyHandle both = value(kModeler.boolean(box, cylinder, BooleanOp::Union));
  const double expected = d.x * d.y * d.z + core::kPi * r * r * (h - d.z / std::cos(lean));
  const auto mass = kModeler.body_mass_properties(both);
  ASSERT_TRUE(mass.has_value());
  EXPECT_NEAR(mass->volume, expected, 1e-9 * expected);
  const TempFolder folder;
  const auto text = kModeler.export_step(std::vector{both}, "case");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  const Reading read = expect_read_valid(*text, folder.path() / "tilted.step", expected, 1e-9);
  EXPECT_GT(number_after(read.line, "cylinder").value_or(0), 0.0) << read.line;
  EXPECT_GT(number_after(read.line, "ellipse").value_or(0), 0.0) << read.line;
  EXPECT_EQ(read.line.find("bspline"), std::string::npos) << read.line;
#endif
}

// Balls that overlap by a hair (6.5e-4), lie a hair inside each other's
// reach (a lens of 2.8e-6 mm3) or poke out of a larger ball by 1.6e-3: their
// union came out as the wrong side of the lens, its file describing a solid
// of 4.8e-7 mm3, and the intersection and the cut empty. Each result's file
// reads valid in OCCT with the closed form of its volume.
TEST(StepOcctDifferential, NearTouchingBallsReadWithTheirVolumes) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  struct Case {
    Point3 c1;
    double r1;
    Point3 c2;
    double r2;
    BooleanOp op;
  };
  // The half circles' solid: the unit cylinder and the half disc of area
  // pi / 8 turned about its centroid, 2 / (3 pi) beyond x = 1.
  const Case cases[] = {
      {{0, 0, 0}, 4.068, {3.3208247247584328, -5.444579602345704, -5.5028625277081193}, 4.356, BooleanOp::Union},
      {{0, 0, 0}, 4.068, {8.4233497, 0, 0}, 4.356, BooleanOp::Intersect},
      {{0, 0, 0}, 7.396, {0, 0, 1.8265854}, 9.221, BooleanOp::Cut},
  };
  const TempFolder folder;
  int n = 0;
  for (const Case& k : cases) {
    // In long double: the cut and the intersection are what is left of
    // volumes a million times larger.
    using Wide = long double;
    const Wide dx = Wide{k.c2.x} - k.c1.x, dy = Wide{k.c2.y} - k.c1.y, dz = Wide{k.c2.z} - k.c1.z;
    const Wide d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const Wide r1 = k.r1, r2 = k.r2, pi = 3.141592653589793238462643383279502884L;
    SCOPED_TRACE(testing::Message() << "overlap " << static_cast<double>(r1 + r2 - d));
    // The lens where the balls overlap, from its two caps.
    const Wide lens =
        pi * (r1 + r2 - d) * (r1 + r2 - d) * (d * d + 2 * d * (r1 + r2) - 3 * (r1 - r2) * (r1 - r2)) / (12 * d);
    const Wide v1 = 4 * pi * r1 * r1 * r1 / 3;
    const Wide v2 = 4 * pi * r2 * r2 * r2 / 3;
    const double expected = static_cast<double>(k.op == BooleanOp::Union       ? v1 + v2 - lens
                                                : k.op == BooleanOp::Intersect ? lens
                                                                               : v1 - lens);
    const BodyHandle result = value(
        kModeler.boolean(value(kModeler.make_sphere(k.c1, k.r1)), value(kModeler.make_sphere(k.c2, k.r2)), k.op));
    // The kernel measures the lens of 2.8e-6 mm3 to 6e-13 mm3; OCCT reads
    // within its own integration's error.
    const auto mass = kModeler.body_mass_properties(result);
    ASSERT_TRUE(mass.has_value());
    EXPECT_NEAR(mass->volume, expected, std::max(1e-9 * expected, 1e-12));
    const auto text = kModeler.export_step(std::vector{result}, "balls");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    const Reading read = read_back(*text, folder.path() / fmt::format("balls{}.step", n++));
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_EQ(read.solids, 1u) << read.line;
    EXPECT_NEAR(read.volume, expected, std::max(1e-9 * expected, number_after(read.line, "volume_error").value_or(0.0)))
        << read.line;
  }
#endif
}

// A torus cut by a sphere (seed 612 of the differential with every kind of
// operand): the sphere meets the torus at a grazing angle next to the
// torus's top circle, where a sliver face of three edges 8e-4 across lies
// between the two and a tube circle. Found again on both surfaces from its
// leader, the intersection edge's last point slid 2.9e-3 along them, past
// its vertex, and OCCT read the sliver's wire as crossing itself; the fit
// now takes the kernel's own point there. The volume OCCT reads is 1.5e-6
// off: the sliver's piece of top circle stands 8e-4 off the sphere face it
// also bounds (the Boolean's edge, left without a curve on that face).
TEST(StepOcctDifferential, GrazingIntersectionEndsAtItsVertices) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  expect_case_read_with_its_volume(612, folder.path(), 1e-5);
#endif
}

// Seed 63084 of the differential with every kind of operand: a turned torus
// of radii 7.923 and 3.629 (a revolved circle) intersected with a ball of
// radius 7.144 leaves sliver faces of three edges on the torus, one 2.2e-4
// by 1.4e-2. Fitted from its own samples, such a sliver was named a plane
// or a sphere of radius 22799, and OCCT read the file 1.1e-5 small. Every
// face on the torus is now written as that torus, whatever its size, and
// the file reads valid with the kernel's volume.
TEST(StepOcctDifferential, SliverOnARevolvedCircleIsWrittenAsItsTorus) {
  const Case c = case_of(kModeler, 63084, true);
  ASSERT_EQ(c.op, BooleanOp::Intersect);
  double big = 0.0;
  double small = 0.0;
  ASSERT_EQ(std::sscanf(c.a.text.c_str(), "torus R %lf r %lf", &big, &small), 2) << c.a.text;
  const BodyHandle both = value(kModeler.boolean(c.a.body, c.b.body, c.op));
  const auto solid = topology::solid_of(both);
  ASSERT_TRUE(solid.has_value());
  std::size_t on_torus = 0;
  std::size_t slivers = 0;
  for (const topology::Face& face : (*solid)->boundaries.front().faces) {
    if (!std::holds_alternative<geometry::RevolutionSurface>(face.surface())) continue;
    ++on_torus;
    std::size_t edges = 0;
    for (const topology::Wire& w : face.boundaries) edges += w.edges.size();
    if (edges == 3) ++slivers;
    const auto recognised = adapter::recognize_elementary_surface(face, c.size);
    ASSERT_TRUE(recognised.has_value());
    const auto* torus = std::get_if<geometry::ToroidalSurface>(&*recognised);
    ASSERT_NE(torus, nullptr) << "surface kind " << recognised->index();
    EXPECT_NEAR(torus->entity.large_radius, big, 1e-12 * big);
    EXPECT_NEAR(torus->entity.small_radius, small, 1e-12 * big);
  }
  EXPECT_GE(on_torus, 4u);
  EXPECT_GE(slivers, 3u);
#ifdef LV_OCCT_STEP_READER
  const TempFolder folder;
  expect_case_read_with_its_volume(63084, folder.path(), 1e-9);
#endif
}

// Seed 61413 of the differential with every kind of operand: a turned box
// 13.43 x 14.88 x 10.54 intersected with a ball of radius 6.65 that three
// of the box's planes cut, one of them 0.027 beside the ball's pole. The
// kernel measured the result 445.576596877 mm3, 1.43e-4 small (its face on
// the ball, where that plane's circle passes the pole, 7.6e-5 mm2 short),
// while OCCT read the file as 445.576740074. Both hold the closed form of
// the ball inside the box, in the box's own frame (its corner and edges
// from its vertices, the ball's centre between its poles).
// A case of a box and a ball: the closed forms of the ball's and the box's
// volumes and of their common part's (the box's corner and three edges
// from there, the ball's centre and radius from its poles).
struct BallInBox {
  double common = 0.0;
  double ball = 0.0;
  double box = 0.0;
};

BallInBox ball_in_box_of(const Case& c) {
  const auto* box = c.a.body.as<topology::SolidBody>();
  const auto* ball = c.b.body.as<topology::SolidBody>();
  if (!box || !ball) throw std::runtime_error("not a box and a ball");
  const topology::Edge& first = box->solid.boundaries[0].faces[0].boundaries[0].edges[0];
  const Point3 corner = first.front().point();
  std::vector<Vector3> edges;
  for (const topology::Face& f : box->solid.boundaries[0].faces) {
    for (const topology::Edge& e : f.boundaries[0].edges) {
      const Vector3 along = e.back().point() - e.front().point();
      if (e.front().point() != corner) continue;
      if (std::none_of(edges.begin(), edges.end(), [&](const Vector3& v) { return core::magnitude(v - along) < 1e-9; })) {
        edges.push_back(along);
      }
    }
  }
  if (edges.size() != 3) throw std::runtime_error("no corner of three edges");
  const Point3 north = ball->solid.boundaries[0].faces[0].boundaries[0].edges[0].front().point();
  const Point3 south = ball->solid.boundaries[0].faces[0].boundaries[0].edges[0].back().point();
  const double r = 0.5 * core::distance(north, south);
  const Vector3 centre = (north - corner + (south - corner)) * 0.5;
  Point3 lo, hi;
  BallInBox out;
  out.box = 1.0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double length = core::magnitude(edges[k]);
    const double at = core::dot(centre, edges[k]) / length;
    lo[k] = -at;
    hi[k] = length - at;
    out.box *= length;
  }
  out.common = boolean::test::ball_in_box_volume(r, lo, hi);
  out.ball = 4.0 / 3.0 * std::numbers::pi * r * r * r;
  return out;
}

TEST(StepOcctDifferential, BallCutBesideItsPoleHasItsClosedFormVolume) {
  const Case c = case_of(kModeler, 61413, true);
  ASSERT_EQ(c.op, BooleanOp::Intersect);
  ASSERT_EQ(c.a.text.rfind("box", 0), 0u) << c.a.text;
  ASSERT_EQ(c.b.text.rfind("sphere", 0), 0u) << c.b.text;
  const double expected = ball_in_box_of(c).common;
  const BodyHandle result = value(kModeler.boolean(c.a.body, c.b.body, c.op));
  const auto mass = kModeler.body_mass_properties(result);
  ASSERT_TRUE(mass.has_value());
  // The closed form's sum of slices holds it to some 5e-10.
  EXPECT_NEAR(mass->volume, expected, 1e-9 * expected);
#ifdef LV_OCCT_STEP_READER
  const TempFolder folder;
  const auto text = kModeler.export_step(std::vector{result}, "case");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  const Reading read = read_back(*text, folder.path() / "beside_the_pole.step");
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_NEAR(read.volume, expected, 1e-9 * expected) << read.line;
#endif
}

// Every face of the result measured exactly (none over its mesh) and every
// edge's curve reaching its vertices within 1e-9 (an intersection curve's
// within `intersection_reach`).
void expect_measured_exactly(const BodyHandle& result, double intersection_reach) {
  const auto solid = topology::solid_of(result);
  ASSERT_TRUE(solid);
  const auto exact =
      meshing::exact_solid_integrals((*solid)->boundaries, meshing::integration_reference((*solid)->boundaries));
  EXPECT_TRUE(exact.unserved.empty()) << exact.unserved.size() << " faces measured over their meshes";
  for (const topology::Shell& shell : (*solid)->boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& e : wire.edges) {
          const geometry::Curve curve = e.curve();
          const double reach =
              std::holds_alternative<geometry::IntersectionCurve>(curve) ? intersection_reach : 1e-9;
          EXPECT_LE(core::distance(geometry::curve_front(curve), e.vertices[0].point()), reach);
          EXPECT_LE(core::distance(geometry::curve_back(curve), e.vertices[1].point()), reach);
        }
      }
    }
  }
}

// Seed 206258, a turned box and a ball whose pole stands 4.3e-6 inside the
// box's side x+: one meridian crosses the side's circle at a grazing angle
// 1e-4 from the pole. The sliver between them dropped, the sewing took the
// pole into that crossing, and the other two meridians, cut at the pole,
// began 1e-4 from their vertex: two faces of the ball were measured over
// their meshes, and the common part's volume came out 7.8e-4 low (OCCT's
// own Boolean gives 312.949693766; the slices integrated at 30 digits,
// 312.949693871503). Each operation of the pair now has its closed form,
// every face measured exactly and every edge reaching its vertices.
TEST(StepOcctDifferential, BallWithItsPoleAHairInsideABoxSideHasItsClosedForms) {
  const Case c = case_of(kModeler, 206258, true);
  ASSERT_EQ(c.op, BooleanOp::Intersect);
  ASSERT_EQ(c.a.text.rfind("box", 0), 0u) << c.a.text;
  ASSERT_EQ(c.b.text.rfind("sphere", 0), 0u) << c.b.text;
  const BallInBox forms = ball_in_box_of(c);
  EXPECT_NEAR(forms.common, 312.949693871503, 1e-9 * forms.common);
  const struct {
    BooleanOp op;
    double volume;
  } rows[] = {{BooleanOp::Intersect, forms.common},
              {BooleanOp::Union, forms.ball + forms.box - forms.common},
              {BooleanOp::Cut, forms.box - forms.common}};
#ifdef LV_OCCT_STEP_READER
  const TempFolder folder;
#endif
  for (const auto& [op, expected] : rows) {
    SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(op));
    const BodyHandle result = value(kModeler.boolean(c.a.body, c.b.body, op));
    expect_measured_exactly(result, 1e-9);
    const auto mass = kModeler.body_mass_properties(result);
    ASSERT_TRUE(mass.has_value());
    EXPECT_NEAR(mass->volume, expected, 1e-9 * expected);
#ifdef LV_OCCT_STEP_READER
    const auto text = kModeler.export_step(std::vector{result}, "case");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    const Reading read = read_back(*text, folder.path() / fmt::format("pole_inside_{}.step", static_cast<int>(op)));
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_NEAR(read.volume, expected, 1e-9 * expected) << read.line;
#endif
  }
}

// A torus (R 6, r 2, about z) whose surface passes 5e-6 inside the top
// corner of a box 8 on a side, below the tube's equator (30 degrees about
// the axis, 20 below): the surface crosses the corner's three edges within
// 1.5e-5 of it, and the sewing takes those crossings into the corner, the
// point nearest every surface there, 5e-6 off the torus. The box's lines
// are brought to it; the intersection curves of the torus with the two
// sides that meet the corner's top keep their ends on both surfaces,
// 1.1e-5 from it in the union and the cut: with their leaders moved to the
// corner they ran there as a spike within 1e-6 of their parameter range,
// and OCCT read the union 4.8e-5 and the cut 3.1e-5 below the kernel's
// volume. Every face is integrated exactly, the three
// operations keep inclusion-exclusion with the closed forms of the box and
// the torus (2 pi^2 R r^2), and OCCT reads each within 1e-9.
TEST(StepOcctDifferential, TorusAHairInsideABoxCornerKeepsItsVolumesAndIsReadWithThem) {
  const double big = 6.0;
  const double small = 2.0;
  const double u = std::numbers::pi / 6.0;
  const double v = -std::numbers::pi / 9.0;
  const Vector3 normal{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
  const Point3 on_torus{(big + small * std::cos(v)) * std::cos(u), (big + small * std::cos(v)) * std::sin(u),
                        small * std::sin(v)};
  const Point3 corner = on_torus + normal * 5e-6;
  const Point3 low = corner - Vector3{8, 8, 8};
  const BodyHandle box = value(kModeler.make_box(low, corner));
  const BodyHandle torus = random_cases::turned_profile(kModeler, {0, 0, 0}, profile::Circle{{big, 0}, small});
  const double box_volume = (corner.x - low.x) * (corner.y - low.y) * (corner.z - low.z);
  const double torus_volume = 2.0 * std::numbers::pi * std::numbers::pi * big * small * small;
  std::array<double, 3> volumes{};
  const BooleanOp ops[] = {BooleanOp::Intersect, BooleanOp::Union, BooleanOp::Cut};
#ifdef LV_OCCT_STEP_READER
  const TempFolder folder;
#endif
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(ops[k]));
    const BodyHandle result = value(kModeler.boolean(box, torus, ops[k]));
    expect_measured_exactly(result, 1.2e-5);
    const auto mass = kModeler.body_mass_properties(result);
    ASSERT_TRUE(mass.has_value());
    volumes[k] = mass->volume;
#ifdef LV_OCCT_STEP_READER
    const auto text = kModeler.export_step(std::vector{result}, "case");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    const Reading read = read_back(*text, folder.path() / fmt::format("torus_corner_{}.step", k));
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_NEAR(read.volume, mass->volume, 1e-9 * mass->volume) << read.line;
#endif
  }
  const auto [common, fused, cut] = volumes;
  EXPECT_NEAR(fused + common, box_volume + torus_volume, 1e-9 * (box_volume + torus_volume));
  EXPECT_NEAR(cut + common, box_volume, 1e-9 * box_volume);
}

// Circles the Boolean made where a torus meets a sphere or a cylinder that
// stand off the torus by up to 1.3e-5 (seeds 527 and 659, a torus and a
// sphere intersected, and 1118, a cylinder and a torus): written as they
// were, their curves on the torus were up to 1.3e-5 from them, OCCT widened
// those edges' tolerances to match (to 1.3e-5, 4.7e-6 and 2.2e-6) and read
// the volume of faces bounded by the curves on the torus, 3.8e-7 off
// OCCT's own Boolean of the two operands for seed 527. They are found
// again where the two surfaces meet: every edge reads within twice the
// file's tolerance of 1e-7 (one fitted intersection of seed 527 at
// 1.02e-7), and OCCT reads each file within 1e-8 of its own Boolean
// (71.1234515085, 90.1915813888 and 1.6669152435, measured once with
// DRAW). The Boolean no longer makes such circles (see the next test).
TEST(StepOcctDifferential, CirclesOffTheirSurfacesAreWrittenWhereTheSurfacesMeet) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  const struct {
    std::uint64_t seed;
    double occt_boolean;
  } cases[] = {{527, 71.1234515085}, {659, 90.1915813888}, {1118, 1.6669152435}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    const auto case_read = occt_reading_of_case(c.seed, folder.path());
    ASSERT_TRUE(case_read.has_value());
    const Reading& read = case_read->second;
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_EQ(read.solids, 1u) << read.line;
    EXPECT_LE(read.edge_tolerance, 2e-7) << read.line;
    EXPECT_NEAR(read.volume, c.occt_boolean, 1e-8 * c.occt_boolean) << read.line;
  }
#endif
}

// Random results whose kernel measure stood 4e-8 to 1.1e-6 off OCCT's own
// Boolean of the same operands while the files read right: a box or a cone
// with a torus, a torus with a sphere, a cylinder with a torus or a box
// (seeds of every kind of operand, then two of boxes and cylinders). Their
// circles were fitted through three points where a plane, a cone or a
// cylinder meets a torus or a sphere off their common axis, and the curve
// met is no circle: they stood up to 1.3e-5 off the torus, and a face they
// bounded was measured over its mesh. Such seams keep their intersection
// curves now, and each result's faces are all integrated exactly, within
// 1e-8 of OCCT's Boolean (measured once with the reader's --boolean).
TEST(StepOcctDifferential, KernelMeasureOfCurvedResultsIsOcctsBoolean) {
  const struct {
    std::uint64_t seed;
    bool all;
    double occt_boolean;
  } cases[] = {{103, true, 75.6340115483}, {400, true, 10.9882792797},  {561, true, 2105.91324711},
               {659, true, 90.1915813888}, {753, true, 971.470678978},  {1118, true, 1.6669152435},
               {527, true, 71.1234515085}, {268, false, 5.58015921214}, {774, false, 275.835624655}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    const Case k = case_of(kModeler, c.seed, c.all);
    const auto result = kModeler.boolean(k.a.body, k.b.body, k.op);
    ASSERT_TRUE(result) << result.error().message;
    const auto solid = topology::solid_of(*result);
    ASSERT_TRUE(solid);
    const auto exact = meshing::exact_solid_integrals((*solid)->boundaries,
                                                      meshing::integration_reference((*solid)->boundaries));
    EXPECT_TRUE(exact.unserved.empty()) << exact.unserved.size() << " faces measured over their meshes";
    const auto mass = kModeler.body_mass_properties(*result);
    ASSERT_TRUE(mass);
    EXPECT_NEAR(mass->volume, c.occt_boolean, 1e-8 * c.occt_boolean);
  }
}

// A ball cut by a box to its cap 3 high about x: the cap's faces keep clear
// of the sphere's poles, so they are written with their parameter-space
// curves, and OCCT reads the cap valid with its closed-form volume
// (pi h^2 (3 r - h) / 3) to 1e-9; projecting the curves itself it read such
// sphere faces 1e-6 to 1e-5 off.
TEST(StepOcctDifferential, SphereCapReadWithItsVolume) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const double r = 5.0;
  const double h = 3.0;
  const BodyHandle ball = value(kModeler.make_sphere({0, 0, 0}, r));
  const BodyHandle box = value(kModeler.make_box({r - h, -10, -10}, {10, 10, 10}));
  const BodyHandle cap = value(kModeler.boolean(ball, box, BooleanOp::Intersect));
  const double expected = core::kPi * h * h * (3 * r - h) / 3;
  const auto text = kModeler.export_step(std::vector{cap}, "cap");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  const TempFolder folder;
  const Reading read = read_back(*text, folder.path() / "cap.step");
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_GT(number_after(read.line, "sphere").value_or(0), 0.0) << read.line;
  EXPECT_NEAR(read.volume, expected, 1e-9 * expected) << read.line;
#endif
}

std::size_t count_of(const std::string& text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A loft through circles of radii 2, 3 and 2: its sides are B-spline nets
// bounded by circles, and every edge gets a parameter-space curve on both
// its faces, the circles on the nets too (two PCURVEs under each surface
// curve). OCCT reads it valid with the kernel's volume, and so does this
// system's own reader.
TEST(StepOcctDifferential, LoftOfCirclesWithEveryParameterCurve) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const auto plane = [](double z) { return sections::PlaneFrame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; };
  const std::vector<sections::PlanarProfile> rings{{{}, profile::Circle{{0, 0}, 2.0}, plane(0)},
                                                   {{}, profile::Circle{{0, 0}, 3.0}, plane(2)},
                                                   {{}, profile::Circle{{0, 0}, 2.0}, plane(4)}};
  const BodyHandle body = value(kModeler.loft(rings, false));
  const auto mass = kModeler.body_mass_properties(body);
  ASSERT_TRUE(mass.has_value());
  const auto text = kModeler.export_step(std::vector{body}, "loft");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  const std::size_t surface_curves = count_of(*text, "= SURFACE_CURVE(") + count_of(*text, "= SEAM_CURVE(");
  EXPECT_GT(surface_curves, 0u);
  EXPECT_EQ(count_of(*text, "= PCURVE("), 2 * surface_curves);
  const TempFolder folder;
  const Reading read = read_back(*text, folder.path() / "loft.step");
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_GT(number_after(read.line, "circle").value_or(0), 0.0) << read.line;
  EXPECT_NEAR(read.volume, mass->volume, 1e-9 * mass->volume) << read.line;
  expect_reread_exact(*text, mass->volume, 1e-9);
#endif
}

// A STEP file's DATA section built entity by entity, numbered from 1.
class StepData {
 public:
  int add(const std::string& entity) {
    text_ += fmt::format("#{}={};\n", next_, entity);
    return next_++;
  }
  // A real with its decimal point, as the format writes one.
  static std::string real(double x) {
    std::string r = fmt::format("{:.17g}", x);
    if (r.find('.') == std::string::npos) r.insert(std::min(r.find('e'), r.size()), ".");
    return r;
  }
  static std::string list(const std::vector<std::string>& items) {
    std::string out = "(";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
    return out + ")";
  }
  static std::string ref(int id) { return fmt::format("#{}", id); }
  int point(const Point3& p) {
    return add(fmt::format("CARTESIAN_POINT('',({},{},{}))", real(p.x), real(p.y), real(p.z)));
  }
  int direction(const Vector3& d) {
    return add(fmt::format("DIRECTION('',({},{},{}))", real(d.x), real(d.y), real(d.z)));
  }
  int line(const Point3& a, const Point3& b) {
    const double length = core::distance(a, b);
    const int at = point(a);
    const int vector = add(fmt::format("VECTOR('',#{},{})", direction((b - a) / length), real(length)));
    return add(fmt::format("LINE('',#{},#{})", at, vector));
  }
  // A plane through `at` facing along `normal`.
  int plane(const Point3& at, const Vector3& normal, const Vector3& ref_direction) {
    const int frame = add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", point(at), direction(normal),
                                      direction(ref_direction)));
    return add(fmt::format("PLANE('',#{})", frame));
  }
  // The face of a surface bounded by one loop of (edge, forward) uses, the
  // surface's normal facing out.
  int face(int surface, const std::vector<std::pair<int, bool>>& loop) {
    std::vector<std::string> uses;
    for (const auto& [edge, forward] : loop) {
      uses.push_back(ref(add(fmt::format("ORIENTED_EDGE('',*,*,#{},{})", edge, forward ? ".T." : ".F."))));
    }
    const int loop_id = add(std::string("EDGE_LOOP('',") + list(uses) + ")");
    const int bound = add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop_id));
    return add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, surface));
  }
  [[nodiscard]] std::string file() const {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
           text_ + "ENDSEC;\nEND-ISO-10303-21;\n";
  }

 private:
  std::string text_;
  int next_ = 1;
};

// A unit square in x and y under a B-spline net z(u) at x = u, y = v, as
// another writer gives it with knots close together: quadratic in u over
// (0, 0, 0, 0.5, 0.5 + du, 1, 1, 1), linear in v over (0, 0, 0.5, 0.5 + dv,
// 1, 1) (one span where dv is 0), its control points above the Greville
// abscissae (so x and y are u and v) at heights 1, 1.3, 1.5, 1.2, 1, the
// sides planes and the top's edges along y = 0 and 1 the net's own
// quadratics. Its volume is the integral of z, sum z_i (t_(i+3) - t_i) / 3.
// With `pcurves` those two edges are surface curves with their quadratics in
// the parameters of the net and of their side plane, over the same knots.
struct NetTopBox {
  std::string text;
  double volume = 0.0;
  BodyHandle body;  // where the box is built as a body instead
};

NetTopBox net_top_box(double du, double dv, bool pcurves = false) {
  using namespace std::string_literals;
  const std::vector<double> ku{0, 0, 0, 0.5, 0.5 + du, 1, 1, 1};
  const std::vector<double> zs{1.0, 1.3, 1.5, 1.2, 1.0};
  std::vector<double> xs;
  for (std::size_t i = 0; i < zs.size(); ++i) xs.push_back((ku[i + 1] + ku[i + 2]) / 2);
  const std::vector<double> ys = dv > 0.0 ? std::vector<double>{0.0, 0.5, 0.5 + dv, 1.0} : std::vector<double>{0, 1};
  NetTopBox out;
  for (std::size_t i = 0; i < zs.size(); ++i) out.volume += zs[i] * (ku[i + 3] - ku[i]) / 3;
  StepData d;
  const auto reals = [](const std::vector<double>& v) {
    std::vector<std::string> r;
    for (const double x : v) r.push_back(StepData::real(x));
    return StepData::list(r);
  };
  const std::string u_multiplicities = "(3,1,1,3)";
  const std::string u_knots = reals({0, 0.5, 0.5 + du, 1});
  const std::string v_multiplicities = dv > 0.0 ? "(2,1,1,2)" : "(2,2)";
  const std::string v_knots = dv > 0.0 ? reals({0, 0.5, 0.5 + dv, 1}) : reals({0, 1});
  // The top's quadratic edge at y, in space or (with `pcurves`) also on the
  // net at (u, y) and on its side plane at (x, side * z).
  const Point3 p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const Vector3 x{1, 0, 0};
  const Vector3 y{0, 1, 0};
  const Vector3 z{0, 0, 1};
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < zs.size(); ++i) {
    std::vector<std::string> row;
    for (const double v : ys) row.push_back(StepData::ref(d.point({xs[i], v, zs[i]})));
    rows.push_back(StepData::list(row));
  }
  const int net = d.add("B_SPLINE_SURFACE_WITH_KNOTS('',2,1,"s + StepData::list(rows) + ",.UNSPECIFIED.,.F.,.F.,.F.," +
                        u_multiplicities + "," + v_multiplicities + "," + u_knots + "," + v_knots + ",.UNSPECIFIED.)");
  const int front = d.plane(p[0], -y, x);
  const int back = d.plane(p[3], y, x);
  const int context = d.add("(GEOMETRIC_REPRESENTATION_CONTEXT(2) PARAMETRIC_REPRESENTATION_CONTEXT() "
                            "REPRESENTATION_CONTEXT('2D SPACE',''))");
  const auto quadratic_2d = [&](const std::function<std::string(std::size_t)>& at) {
    std::vector<std::string> points;
    for (std::size_t i = 0; i < zs.size(); ++i) points.push_back(StepData::ref(d.add("CARTESIAN_POINT('',"s + at(i) + ")")));
    return d.add("B_SPLINE_CURVE_WITH_KNOTS('',2,"s + StepData::list(points) + ",.UNSPECIFIED.,.F.,.F.," +
                 u_multiplicities + "," + u_knots + ",.UNSPECIFIED.)");
  };
  const auto pcurve = [&](int surface, int curve) {
    const int representation = d.add(fmt::format("DEFINITIONAL_REPRESENTATION('',(#{}),#{})", curve, context));
    return d.add(fmt::format("PCURVE('',#{},#{})", surface, representation));
  };
  const auto quadratic = [&](double at_y) {
    std::vector<std::string> points;
    for (std::size_t i = 0; i < zs.size(); ++i) points.push_back(StepData::ref(d.point({xs[i], at_y, zs[i]})));
    const int curve = d.add("B_SPLINE_CURVE_WITH_KNOTS('',2,"s + StepData::list(points) + ",.UNSPECIFIED.,.F.,.F.," +
                            u_multiplicities + "," + u_knots + ",.UNSPECIFIED.)");
    if (!pcurves) return curve;
    const double side = at_y == 0.0 ? 1.0 : -1.0;
    const int on_net = pcurve(net, quadratic_2d([&](std::size_t i) {
      return fmt::format("({},{})", StepData::real(xs[i]), StepData::real(at_y));
    }));
    const int on_side = pcurve(at_y == 0.0 ? front : back, quadratic_2d([&](std::size_t i) {
      return fmt::format("({},{})", StepData::real(xs[i]), StepData::real(side * zs[i]));
    }));
    return d.add(fmt::format("SURFACE_CURVE('',#{},(#{},#{}),.CURVE_3D.)", curve, on_net, on_side));
  };
  int v[8];
  for (int i = 0; i < 8; ++i) v[i] = d.add(fmt::format("VERTEX_POINT('',#{})", d.point(p[i])));
  const auto edge = [&](int from, int to, int curve) {
    return d.add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", v[from], v[to], curve));
  };
  const auto straight = [&](int from, int to) { return edge(from, to, d.line(p[from], p[to])); };
  const int e01 = straight(0, 1), e12 = straight(1, 2), e23 = straight(2, 3), e30 = straight(3, 0);
  const int e04 = straight(0, 4), e15 = straight(1, 5), e26 = straight(2, 6), e37 = straight(3, 7);
  const int e45 = edge(4, 5, quadratic(0.0)), e56 = straight(5, 6), e76 = edge(7, 6, quadratic(1.0));
  const int e47 = straight(4, 7);
  const std::vector<std::string> faces{
      StepData::ref(d.face(d.plane(p[0], -z, x), {{e30, false}, {e23, false}, {e12, false}, {e01, false}})),
      StepData::ref(d.face(net, {{e45, true}, {e56, true}, {e76, false}, {e47, false}})),
      StepData::ref(d.face(front, {{e01, true}, {e15, true}, {e45, false}, {e04, false}})),
      StepData::ref(d.face(back, {{e37, true}, {e76, true}, {e26, false}, {e23, true}})),
      StepData::ref(d.face(d.plane(p[0], -x, y), {{e04, true}, {e47, true}, {e37, false}, {e30, true}})),
      StepData::ref(d.face(d.plane(p[1], x, y), {{e12, true}, {e26, true}, {e56, false}, {e15, false}})),
  };
  d.add(fmt::format("MANIFOLD_SOLID_BREP('net top',#{})", d.add("CLOSED_SHELL('',"s + StepData::list(faces) + ")")));
  out.text = d.file();
  return out;
}

// The distinct knot values written in the knot lists of the file's net.
std::vector<std::vector<double>> written_net_knots(const std::string& text) {
  std::vector<std::vector<double>> out;
  constexpr std::string_view kEntity = "B_SPLINE_SURFACE_WITH_KNOTS(";
  const std::size_t at = text.find(kEntity);
  if (at == std::string::npos) return out;
  // The two multiplicity lists, then the two knot lists: first in the
  // rational net's part, after the degrees, the grid and the four flags in
  // the entity of its own.
  std::size_t from = at + kEntity.size();
  if (text[from] != '(') {
    from = text.find(".U., .U., .U., ", at);
    if (from == std::string::npos) return out;
    from += 15;
  }
  for (int list = 0; list < 4; ++list) {
    const std::size_t open = text.find('(', from);
    const std::size_t close = text.find(')', open);
    if (list >= 2) {
      std::vector<double>& values = out.emplace_back();
      for (const char* c = text.c_str() + open + 1; c < text.c_str() + close;) {
        char* end = nullptr;
        values.push_back(std::strtod(c, &end));
        c = end + 1;
      }
    }
    from = close + 1;
  }
  return out;
}

// A net from another writer whose knots stand 1e-7 apart in u (3e-7 in v
// too) is written with those parameters multiplied so that every knot
// stands apart in the written lists (joined, the u knots read as another
// surface and the v knots, linear, stood twice as an interior knot of
// degree one, a net OCCT refuses), every edge with its parameter-space curve
// on the net in the multiplied parameters. OCCT and this system's reader
// read the file with the closed form's volume, also where the file gives
// its quadratic edges parameter-space curves with those knots on the net and
// on their side planes.
TEST(StepOcctDifferential, NetsWithKnotsWithinTheToleranceReadWithTheirVolume) {
  struct Case {
    const char* what;
    double du;
    double dv;
    bool pcurves = false;
  };
  // The half circles' solid: the unit cylinder and the half disc of area
  // pi / 8 turned about its centroid, 2 / (3 pi) beyond x = 1.
  const Case cases[] = {{"close in u", 1e-7, 0.0},
                        {"close in u and v", 1e-7, 3e-7},
                        {"close in u, edges with parameter-space curves", 1e-7, 0.0, true},
                        {"close in u and v, edges with parameter-space curves", 1e-7, 3e-7, true}};
  const TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NetTopBox box = net_top_box(c.du, c.dv, c.pcurves);
    // The one body a text imports, exact, with the closed form's volume.
    const auto imported_body = [&](const std::string& step) -> std::optional<BodyHandle> {
      const auto imported = static_cast<const ModelerExt&>(kKernel).import_step(step);
      if (!imported.has_value()) {
        ADD_FAILURE() << imported.error().message;
        return std::nullopt;
      }
      if (imported->bodies.size() != 1u) {
        ADD_FAILURE() << imported->bodies.size() << " bodies";
        return std::nullopt;
      }
      EXPECT_TRUE(imported->bodies[0].exact);
      const auto mass = kModeler.body_mass_properties(imported->bodies[0].body);
      EXPECT_TRUE(mass.has_value());
      if (mass) EXPECT_NEAR(mass->volume, box.volume, 1e-12 * box.volume);
      return imported->bodies[0].body;
    };
    const auto body = imported_body(box.text);
    ASSERT_TRUE(body.has_value());
    const auto text = kModeler.export_step(std::vector{*body}, "net");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    // Every distinct knot written apart: four values in u (three in v,
    // or two where v has one span).
    const auto knots = written_net_knots(*text);
    ASSERT_EQ(knots.size(), 2u) << *text;
    EXPECT_EQ(knots[0].size(), 4u) << *text;
    EXPECT_EQ(knots[1].size(), c.dv > 0.0 ? 4u : 2u) << *text;
    for (const auto& list : knots) {
      for (std::size_t i = 1; i < list.size(); ++i) EXPECT_GT(list[i] - list[i - 1], 2e-6) << *text;
    }
    const std::size_t surface_curves = count_of(*text, "= SURFACE_CURVE(") + count_of(*text, "= SEAM_CURVE(");
    EXPECT_EQ(count_of(*text, "= PCURVE("), 2 * surface_curves) << *text;
#ifdef LV_OCCT_STEP_READER
    expect_read_valid(*text, folder.path() / "net.step", box.volume, 1e-9);
#endif
    EXPECT_TRUE(imported_body(*text).has_value());
  }
}

// Sphere faces whose boundary reaches a pole of the kernel's sphere (the
// lunes of a ball meet at both) are written about their own axis where
// their edges reach the poles along meridians, else about an axis their
// boundary keeps clear of, every edge with its parameter-space curves; the
// ball itself is one face without edges. OCCT reads each result valid with
// its closed-form volume to 1e-9.
TEST(StepOcctDifferential, SphereFacesAtThePolesReadWithTheirVolume) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const double r = 5.0;
  const Point3 c{1.0, -2.0, 0.5};
  const double ball = 4.0 * core::kPi * r * r * r / 3.0;
  struct Case {
    std::string what;
    BodyHandle body;
    double volume;
  };
  const BodyHandle sphere = value(kModeler.make_sphere(c, r));
  // Half the ball: the lunes cut through both poles by the plane x = 1.
  const BodyHandle half =
      value(kModeler.boolean(sphere, value(kModeler.make_box({c.x, -20, -20}, {20, 20, 20})), BooleanOp::Intersect));
  // An eighth: the cut lunes keep only the north pole.
  const BodyHandle eighth =
      value(kModeler.boolean(sphere, value(kModeler.make_box(c, {20, 20, 20})), BooleanOp::Intersect));
  // Bored through along z: what is left of the lunes keeps off the poles,
  // a napkin ring of volume 4/3 pi (r^2 - a^2)^(3/2).
  const double a = 2.0;
  const BodyHandle bored = value(kModeler.boolean(
      sphere, value(kModeler.make_cylinder(c - Vector3{0, 0, 2 * r}, {0, 0, 1}, a, 4 * r)), BooleanOp::Cut));
  // A concentric void: both shells whole spheres, the inner one a void.
  const double inner = 2.5;
  const BodyHandle hollow = value(kModeler.boolean(sphere, value(kModeler.make_sphere(c, inner)), BooleanOp::Cut));
  // The half circles' solid: the unit cylinder and the half disc of area
  // pi / 8 turned about its centroid, 2 / (3 pi) beyond x = 1.
  const Case cases[] = {
      {"ball", sphere, ball},
      {"hollow ball", hollow, ball - 4.0 * core::kPi * inner * inner * inner / 3.0},
      {"half ball", half, ball / 2},
      {"eighth of a ball", eighth, ball / 8},
      {"bored ball", bored, 4.0 * core::kPi * std::pow(r * r - a * a, 1.5) / 3.0},
  };
  const TempFolder folder;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto text = kModeler.export_step(std::vector{k.body}, "ball");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    const std::size_t surface_curves = count_of(*text, "= SURFACE_CURVE(") + count_of(*text, "= SEAM_CURVE(");
    EXPECT_EQ(count_of(*text, "= PCURVE("), 2 * surface_curves);
    const Reading read = expect_read_valid(*text, folder.path() / "ball.step", k.volume, 1e-9);
    EXPECT_GT(number_after(read.line, "sphere").value_or(0), 0.0) << read.line;
    if (k.what == "ball" || k.what == "hollow ball") {
      // Each whole sphere as one face bounded by a vertex loop, nothing
      // fitted.
      const std::size_t shells = k.what == "ball" ? 1u : 2u;
      EXPECT_EQ(count_of(*text, "= ADVANCED_FACE("), shells);
      EXPECT_EQ(count_of(*text, "= VERTEX_LOOP("), shells);
      EXPECT_EQ(count_of(*text, "= EDGE_CURVE("), 0u);
      // Read back here too: one exact body with the volume.
      const auto back = static_cast<const ModelerExt&>(kKernel).import_step(*text);
      ASSERT_TRUE(back.has_value()) << back.error().message;
      ASSERT_EQ(back->bodies.size(), 1u);
      EXPECT_TRUE(back->bodies[0].exact);
      const auto mass = kModeler.body_mass_properties(back->bodies[0].body);
      ASSERT_TRUE(mass.has_value());
      EXPECT_NEAR(mass->volume, k.volume, 1e-9 * k.volume);
    }
  }
#endif
}


// A body imported from one of the adapter's sample files (beside this
// module's own data folder).
BodyHandle imported_sample(const std::string& name) {
  const std::filesystem::path kernel_dir =
      std::filesystem::path(LV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
  const std::string text = file_text(kernel_dir / "adapter/tests/data" / name);
  const auto imported = static_cast<const ModelerExt&>(kKernel).import_step(text);
  if (!imported || imported->bodies.size() != 1u) throw std::runtime_error(name + " does not import as one body");
  return imported->bodies[0].body;
}

// Every edge of these bodies has its parameter-space curve on every face
// it bounds (a straight edge between planes excepted, whose projection a
// reader makes exactly), and OCCT and this system's reader read each file
// with its volume to 1e-9. Among them faces on spheres that reach round
// half the sphere or more, which no axis of the sphere charts with loops
// closed in its parameters: a box less a half ball (its face a hemisphere,
// bounded by a great circle), a ball less an octant (seven eighths of the
// sphere, within three quarter circles) and that body bored through its
// far side by a tilted hole (the face between two loops). Such a face is
// written about a pole inside it, with a seam from its loop to the pole;
// without parameter-space curves OCCT projected its edges itself. Also the
// kernel's own ball united with a box, a ball bored through a pole, and the
// loft cut by 24 blind radial holes. Every spline edge reads back as its
// spline: the loft's hole rim piece whose curve on the hole's cylinder
// stands 1.4e-9 off it (within the writer's bound for its extent, 1.46e-9,
// not 1e-9 of the extent alone) read as the meeting of its two surfaces.
// And the sample of a spline profile turned about an axis, imported.
TEST(StepOcctDifferential, EveryEdgeHasItsParameterCurveOnEveryFace) {
  const double ball = 4.0 * core::kPi * 1000.0 / 3.0;
  const BodyHandle seven_eighths = imported_sample("import-cases/ball_octant_cut.step");
  const BodyHandle bored = value(kModeler.boolean(
      seven_eighths, value(kModeler.make_cylinder({0, 0, 0}, core::normalize(Vector3{-0.3, 0.2, -1.0}), 1.5, 20.0)),
      BooleanOp::Cut));
  const BodyHandle sphere = value(kModeler.make_sphere({0, 0, 0}, 10.0));
  const BodyHandle ball_box =
      value(kModeler.boolean(sphere, value(kModeler.make_box({3, 4, 5}, {20, 20, 20})), BooleanOp::Union));
  const BodyHandle pole_bored = value(kModeler.boolean(
      sphere, value(kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, 20.0)), BooleanOp::Cut));
  struct Case {
    std::string what;
    BodyHandle body;
    double volume;  // closed form, or none (NaN): the kernel's measure
  };
  const double kernels = std::numeric_limits<double>::quiet_NaN();
  // The half circles' solid: the unit cylinder and the half disc of area
  // pi / 8 turned about its centroid, 2 / (3 pi) beyond x = 1.
  const Case cases[] = {
      {"box less a half ball", imported_sample("step-samples/box_cut_sphere.step"), 1000.0 - 18.0 * core::kPi},
      {"ball less an octant", seven_eighths, ball * 7.0 / 8.0},
      {"ball less an octant, bored", bored, kernels},
      {"ball and box", ball_box, kernels},
      // The bore from the centre out through the north pole: the ball less
      // 2 pi / 3 (1000 - 96^(3/2)).
      {"ball bored through a pole", pole_bored, ball - 2.0 * core::kPi / 3.0 * (1000.0 - std::pow(96.0, 1.5))},
      {"loft with 24 radial holes", step_fixtures::loft_with_radial_holes(kModeler, 24), kernels},
      // Its faces written as surfaces of revolution, their rims and
      // meridians lines in their parameters.
      {"revolved spline", imported_sample("step-samples/revolve_bspline.step"), kernels},
  };
  const TempFolder folder;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const double measured = kModeler.body_mass_properties(k.body)->volume;
    const double volume = std::isnan(k.volume) ? measured : k.volume;
    EXPECT_NEAR(measured, volume, 1e-9 * volume);
    const auto text = kModeler.export_step(std::vector{k.body}, "part");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(adapter::testing::edge_uses_without_parameter_curves(*text), std::vector<std::string>{});
    const auto back = static_cast<const ModelerExt&>(kKernel).import_step(*text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_EQ(back->bodies.size(), 1u);
    EXPECT_TRUE(back->bodies[0].exact);
    EXPECT_NEAR(kModeler.body_mass_properties(back->bodies[0].body)->volume, volume, 1e-9 * volume);
    // Each spline edge reads as the spline its file gives, on both faces
    // where its parameter-space curves put it, not as the meeting of the
    // two surfaces found again.
    const auto solid = topology::solid_of(back->bodies[0].body);
    ASSERT_TRUE(solid);
    std::size_t meetings = 0;
    for (const auto& shell : (*solid)->boundaries) {
      for (const auto& face : shell.faces) {
        for (const auto& wire : face.boundaries) {
          for (const auto& edge : wire.edges) {
            meetings += std::holds_alternative<geometry::IntersectionCurve>(edge.curve()) ? 1 : 0;
          }
        }
      }
    }
    EXPECT_EQ(meetings, 0u);
#ifdef LV_OCCT_STEP_READER
    expect_read_valid(*text, folder.path() / "part.step", volume, 1e-9);
#endif
  }
}

// Random results whose cone faces lie on the revolution of a line crossing
// the axis (a double cone, which no cone entity holds): they were written
// as rational nets through the apex, which OCCT read 2 % off (seed 756, a
// box and a cone), with a volume of -1e12 (seed 1069, a cylinder and a cone)
// or -5e9 (seed 945, a cone and a torus). Each face is written on the nappe
// it lies on, as a cone, and reads with the kernel's volume.
TEST(StepOcctDifferential, ConeFacesOnADoubleConeReadAsCones) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  for (const std::uint64_t seed : {756u, 945u, 1069u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const auto w = write_case(seed, folder.path(), true);
    ASSERT_TRUE(w.has_value());
    const Reading read = read_one(w->file);
    EXPECT_TRUE(read.valid) << read.line;
    const std::size_t surfaces = read.line.find("\"surfaces\":{");
    ASSERT_NE(surfaces, std::string::npos) << read.line;
    const std::string kinds = read.line.substr(surfaces, read.line.find('}', surfaces) - surfaces);
    EXPECT_EQ(kinds.find("bspline"), std::string::npos) << read.line;
    EXPECT_GT(number_after(read.line, "cone").value_or(0), 0.0) << read.line;
    EXPECT_NEAR(read.volume, w->volume, kRelativeVolume * w->volume) << w->what << ": " << read.line;
  }
#endif
}



// Results whose intersection edges ran back and forth along their curves.
// Seed 421, a cylinder r 2.36 united with a cylinder r 5.18: their sides
// come near tangent where two branches of the intersection pass 0.03 apart,
// turning within a mesh cell; the meshes' crossing cut across those bends
// and joined one branch to the other (samples 1/2000 apart turned by up to
// 3.1 rad) and OCCT read the file 3.4e-4 small.
// Seed 612 (with every kind of operand), a torus cut by a sphere: an edge's
// end was joined to a vertex on a face's loop lying past the next two points
// of its leader, and OCCT read the file invalid (a self-crossing wire).
// Every intersection edge now runs one way along its curve, on both
// surfaces; the volume agrees with the inclusion-exclusion identity and OCCT
// reads the file valid with it.
TEST(StepOcctDifferential, IntersectionEdgesRunOneWayAlongTheirCurves) {
  struct Seed {
    std::uint64_t seed;
    bool all;
    BooleanOp op;
  };
  for (const Seed& s : {Seed{421, false, BooleanOp::Union}, Seed{612, true, BooleanOp::Cut}}) {
    SCOPED_TRACE(testing::Message() << "seed " << s.seed);
    const Case c = case_of(kModeler, s.seed, s.all);
    ASSERT_EQ(c.op, s.op);
    const auto result = kModeler.boolean(c.a.body, c.b.body, c.op);
    ASSERT_TRUE(result) << result.error().message;
    const auto solid = topology::solid_of(*result);
    ASSERT_TRUE(solid);
    constexpr int kSamples = 2000;
    std::size_t curves = 0;
    for (const auto& shell : (*solid)->boundaries) {
      for (const auto& face : shell.faces) {
        for (const auto& wire : face.boundaries) {
          for (const auto& edge : wire.edges) {
            const geometry::Curve curve = edge.curve();
            const auto* crossing = std::get_if<geometry::IntersectionCurve>(&curve);
            if (crossing == nullptr) continue;
            ++curves;
            const auto [t0, t1] = geometry::curve_range_tuple(curve);
            std::optional<Vector3> before;
            Point3 last = geometry::curve_subs(curve, t0);
            for (int i = 1; i <= kSamples; ++i) {
              const double t = t0 + (t1 - t0) * i / kSamples;
              const Point3 p = geometry::curve_subs(curve, t);
              // Within the refinement's acceptance of both surfaces; the ends
              // are vertices, where a third face meets too.
              for (const geometry::Surface* surface : {&*crossing->surface0, &*crossing->surface1}) {
                if (i == kSamples) break;
                const auto uv = geometry::surface_search_nearest_parameter(*surface, p, std::nullopt, 100);
                ASSERT_TRUE(uv);
                EXPECT_LT(core::distance(geometry::surface_subs(*surface, uv->first, uv->second), p), 1e-6)
                    << "curve " << curves << " at " << t;
              }
              const double step = core::distance(p, last);
              if (step > 0.0) {
                const Vector3 along = (p - last) / step;
                if (before) {
                  ASSERT_GT(core::dot(*before, along), 0.0) << "curve " << curves << " turns back at " << t;
                }
                before = along;
              }
              last = p;
            }
          }
        }
      }
    }
    EXPECT_GT(curves, 0u);
    const auto volume = [](const BodyHandle& body) { return kModeler.body_mass_properties(body).value().volume; };
    const double v = volume(*result);
    const auto common = kModeler.boolean(c.a.body, c.b.body, BooleanOp::Intersect);
    ASSERT_TRUE(common) << common.error().message;
    // A union with the common part is both operands; a cut with it the first.
    const double identity = c.op == BooleanOp::Union ? volume(c.a.body) + volume(c.b.body) - volume(*common)
                                                     : volume(c.a.body) - volume(*common);
    EXPECT_NEAR(v, identity, kRelativeVolume * v);
#ifdef LV_OCCT_STEP_READER
    const TempFolder folder;
    const auto w = write_result(s.seed, c, result, folder.path());
    ASSERT_TRUE(w);
    const Reading read = read_one(w->file);
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_NEAR(read.volume, v, kRelativeVolume * v);
#endif
  }
}

// Curves the Boolean took along a boundary the meshes met within the run's
// tolerance, which only grazes the other face's surface. Seed 43 of every
// kind: a box cut by a torus whose tube one box edge enters at a sixth of a
// degree; three pieces of the box edge bounded a face of the tube, standing
// up to 1.5e-4 off it, so that the face was measured over its mesh and OCCT
// widened the file's edges to 1.5e-4 (its reading 4e-9 off the kernel's
// volume). Seeds 705 and 732, a cone and a ball intersected with a box: a
// coarse run with such curves was taken, 7e-5 and 8e-4 off in volume. The
// crossings now meet where the boundary pierces the surface: every edge
// lies on the surfaces of both its faces, every face is measured exactly,
// OCCT reads the file with edges within 1e-6 and the kernel's volume within
// 1e-9, and its own Boolean agrees within 1e-9 for the torus (within 1e-8
// for the cone and the ball, where its Boolean stands 4e-9 and 6e-9 off
// the file it reads). In seed 732 the ball passes just beyond a corner of
// the box: where a crossing past an edge's end far from the curve's end was
// taken at the edge's point nearest to that end (2.2e-3 off the ball in the
// normalised copy), the first rung's file read invalid (a self-crossing
// wire, edges widened to 5.6e-4); that crossing stands, and the finer run
// is taken.
TEST(StepOcctDifferential, BoundariesGrazingASurfaceBoundNoFaceOfIt) {
  struct Seed {
    std::uint64_t seed;
    BooleanOp op;
    double occt_boolean;  // relative
  };
  for (const Seed& s : {Seed{43, BooleanOp::Cut, 1e-9}, Seed{705, BooleanOp::Intersect, 1e-8},
                        Seed{732, BooleanOp::Intersect, 1e-8}}) {
    SCOPED_TRACE(testing::Message() << "seed " << s.seed);
    const Case c = case_of(kModeler, s.seed, true);
    ASSERT_EQ(c.op, s.op);
    const auto result = kModeler.boolean(c.a.body, c.b.body, c.op);
    ASSERT_TRUE(result) << result.error().message;
    const auto solid = topology::solid_of(*result);
    ASSERT_TRUE(solid);
    const auto& shells = (*solid)->boundaries;
    constexpr int kSamples = 16;
    double farthest = 0.0;
    std::string where;
    for (const auto& shell : shells) {
      for (const auto& face : shell.faces) {
        const geometry::Surface surface = face.surface();
        for (const auto& wire : face.boundaries) {
          for (const auto& edge : wire.edges) {
            const geometry::Curve curve = edge.curve();
            const auto [t0, t1] = geometry::curve_range_tuple(curve);
            for (int i = 0; i <= kSamples; ++i) {
              const Point3 p = geometry::curve_subs(curve, t0 + (t1 - t0) * i / kSamples);
              const auto uv = geometry::surface_search_nearest_parameter(surface, p, std::nullopt, 100);
              ASSERT_TRUE(uv);
              const double d = core::distance(geometry::surface_subs(surface, uv->first, uv->second), p);
              if (d > farthest) {
                farthest = d;
                where = fmt::format("face {} at ({}, {}, {})", face.id, p.x, p.y, p.z);
              }
            }
          }
        }
      }
    }
    // The crossings' own accuracy: their points are placed on both surfaces
    // within the kernel tolerance.
    EXPECT_LT(farthest, core::kTolerance) << where;
    EXPECT_TRUE(meshing::exact_solid_integrals(shells, meshing::integration_reference(shells)).unserved.empty());
    const double v = kModeler.body_mass_properties(*result).value().volume;
#ifdef LV_OCCT_STEP_READER
    const TempFolder folder;
    const auto w = write_result(s.seed, c, result, folder.path());
    ASSERT_TRUE(w);
    const Reading read = read_one(w->file);
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_LE(read.edge_tolerance, 1e-6) << read.line;
    EXPECT_NEAR(read.volume, v, 1e-9 * v) << read.line;
    const auto occt = occt_boolean_volume(s.seed, c, folder.path());
    ASSERT_TRUE(occt);
    EXPECT_NEAR(*occt, v, s.occt_boolean * v);
#endif
  }
}

// Seeds 66722 and 66633 of the differential with every kind of operand: a
// torus united with a smaller one, and a ball less a torus, each with an
// intersection edge that turns back on itself (the fit's first points a few
// far apart, then many close together about the turn). The arc lengths the
// fit takes its parameters from swung off those points to 3.5e15, no fit
// was made, and the edge was written as the kernel's polyline leader, which
// a reader projects onto the faces: the union read 1.7e-4 large, the cut
// 3.8e-2. Both now read within 1e-9 of their true volumes: the union's that
// of OCCT's own Boolean, the cut's 1938.5350607 by a slice integral of the
// ball less the torus (the kernel's own measure of that cut stands 1.4e-2
// off).
TEST(StepOcctDifferential, IntersectionEdgesTurningBackAreFitted) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  for (const std::uint64_t seed : {66722u, 66633u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const auto case_read = occt_reading_of_case(seed, folder.path());
    ASSERT_TRUE(case_read.has_value());
    const auto& [written, read] = *case_read;
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_EQ(read.solids, 1u) << read.line;
    EXPECT_EQ(read.line.find("intersection"), std::string::npos) << read.line;
    // The cut's volume from the slice integral (OCCT's Boolean gives
    // 1938.5350585, 1.2e-9 below it).
    const auto occt = seed == 66633u ? std::optional<double>(1938.5350607) : occt_boolean_volume(seed, true, folder.path());
    ASSERT_TRUE(occt.has_value());
    EXPECT_NEAR(read.volume, *occt, 1e-9 * *occt) << read.line;
  }
#endif
}

// Results of the differential with every kind of operand whose edges stood
// off their vertices, or whose curves ran across their faces' own edges or
// lost their knots, and whose files read off or invalid in OCCT; each now
// reads valid, as its solids, within 1e-9 of the kernel's volume (the
// kernel's volumes of these pairs hold the quadrature of the common part,
// or the closed forms of both operands by inclusion-exclusion, in the
// Boolean's own tests).
// - Seed 75052: a turned cone and a ball whose pole lies 6.1e-6 inside the
//   cone's side, so that the crossing cuts a corner some 1.5e-5 wide off the
//   ball's face between two meridians at the pole. Its ends joined to the
//   pole, the result's edges ran through a vertex 6.1e-6 off the cone, and
//   the file read 1.6e-6 of its volume off; the corner now takes its own cut.
// - Seed 89219: a torus (R 4.13, r 1.51) less another (R 4.04, r 1.87) whose
//   curve crosses the top circle of the first's tube and the bottom circle
//   of the second's 2.33e-5 apart, the circles 1.36e-5 apart there. The
//   piece before the crossings ended at one on the first torus and at the
//   other on the second, both circles were split with one vertex, the
//   result's edges stood 2.33e-5 off their vertices, and the file read
//   2.35e-7 of its volume off; the stretch between the crossings is now an
//   edge of its own (the kernel's volume is OCCT's own Boolean within
//   1.2e-9).
// - Seed 105701: a turned box united with a torus, the box's edge crossing
//   the torus 3e-5 inside the tube's top circle, which crosses one side
//   1.76e-5 inside the box and the other side's plane 1.5e-4 beyond it. The
//   three crossings were joined in one vertex where the circle crosses that
//   plane, off the box, the edges stood 1.79e-4 off their vertices, and the
//   file read 4.3e-7 of its volume off; the crossings are now vertices of
//   their own.
// - Seeds 135476 and 143935: a ball united with a cone of about its radius
//   whose base centre lies just off the ball's centre; a ruling between two
//   quarters of the cone's side dips 3.2e-4 (2e-4) into the ball, and the
//   curve where the surfaces meet crosses it twice close together. The
//   meshes crossed on one quarter's side only, that quarter's curve ran
//   over the uncut ruling into the next, and OCCT read the face
//   unorientable (its wire crossing itself), with the volume right to
//   1e-8; the stretch across the ruling now bounds the quarter beside.
// - Seed 144946: a turned box intersecting a torus, a corner of the torus's
//   faces (the tube's top circle and a meridian) 2.5e-5 inside one of the
//   box's sides, which cuts a sliver 1.2e-4 long off the face there. The
//   meshes' piece of the sliver's cut went into the side only, the
//   crossings of the side with the circle and the meridian were joined in
//   one vertex, the edges stood 1.24e-4 off it, and the file read 9.4e-6 of
//   its volume off; the sliver now takes the corner's cut.
// - Seed 169383: a torus (R 2.96, r 0.672) intersecting a turned box, in two
//   solids, one of them 9e-5 mm3 at a corner of the box. An edge where a
//   side nearly touches the tube bends sharply near its end, and its fit
//   (692 points over its 1.06 of length) took spans down to 1e-9 long in
//   arc length; the writer merges knots within 1e-6, and wrote twenty of
//   them as one knot of multiplicity 20, on the curve and on both its
//   parameter-space curves. OCCT refused the curve and dropped the large
//   solid, reading the small one alone (50,000 times too small); the edge's
//   parameter is now multiplied until its knots stand apart.
// - Seed 305007: a turned box cut by a cylinder into two solids, an edge of
//   the box crossing the cap 1.4e-4 off the cylinder's side. The curves of
//   the box's sides with the cylinder's side were joined to that crossing,
//   the rim was split there, and the kernel measured the cylinder's side
//   over its mesh: the file read 2.8e-6 of the kernel's volume off. They
//   now end where the edge pierces the side.
TEST(StepOcctDifferential, ResultsWhoseEdgesStoodOffTheirVerticesReadWithTheirVolume) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  const struct {
    std::uint64_t seed;
    std::size_t solids;
  } cases[] = {{75052, 1}, {89219, 1}, {105701, 1}, {135476, 1}, {143935, 1}, {144946, 1}, {169383, 2}, {206258, 1}, {305007, 2}};
  for (const auto& [seed, solids] : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    expect_case_read_with_its_volume(seed, folder.path(), 1e-9, solids);
  }
#endif
}

// Seed 267557: a cylinder r 5.697 united with a cone whose base plane runs
// 0.004 rad off the cylinder's axis, cutting the side in an ellipse of
// semi-axes 1420.5 and 5.697 whose arcs bound slivers of that plane. The
// arcs, fitted from their points, were written as circles of radius 311,910
// and 312,583 (and one as another ellipse, 1074 by 3.41), all within the
// tolerance of the edges: OCCT crossed the first with its neighbour 7.8e-8
// from their shared vertex and read the file invalid (a wire crossing
// itself, a face it could not orient). They are now written as the ellipse
// the two written surfaces meet in, and the file reads valid with the
// kernel's volume.
TEST(StepOcctDifferential, PlaneArcsOnACylinderAreWrittenAsTheirEllipse) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  const auto case_read = occt_reading_of_case(267557, folder.path());
  ASSERT_TRUE(case_read.has_value());
  const auto& [written, read] = *case_read;
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_EQ(read.solids, 1u) << read.line;
  EXPECT_NEAR(read.volume, written.volume, 1e-9 * written.volume) << read.line;
  const std::string text = file_text(written.file);
  // The radii an ELLIPSE or CIRCLE entity at `at` gives, after its placement.
  const auto radii_at = [&](std::size_t at) {
    std::vector<double> out;
    const std::size_t close = text.find(')', at);
    std::size_t comma = text.find(',', text.find(',', at) + 1);
    while (comma < close) {
      out.push_back(std::stod(text.substr(comma + 1)));
      comma = text.find(',', comma + 1);
    }
    return out;
  };
  // Every ellipse is that section (semi-axes 1420.5 and 5.697), every
  // circle the cylinder's or the cone's (5.697 or 5.955): none as flat as
  // the fits were.
  std::size_t sections = 0;
  for (std::size_t at = text.find("ELLIPSE("); at != std::string::npos; at = text.find("ELLIPSE(", at + 1)) {
    const std::vector<double> radii = radii_at(at);
    ASSERT_EQ(radii.size(), 2u) << text.substr(at, 80);
    EXPECT_NEAR(radii[0], 1420.516, 1e-3) << text.substr(at, 80);
    EXPECT_NEAR(radii[1], 5.696889925778948, 1e-12) << text.substr(at, 80);
    ++sections;
  }
  EXPECT_EQ(sections, 6u);  // three edges, each in space and on the plane
  for (std::size_t at = text.find("CIRCLE("); at != std::string::npos; at = text.find("CIRCLE(", at + 1)) {
    const std::vector<double> radii = radii_at(at);
    ASSERT_EQ(radii.size(), 1u) << text.substr(at, 80);
    EXPECT_LT(radii[0], 6.0) << text.substr(at, 80);
  }
#endif
}

// The part with the apex of the cone of radius r and height h about z (its
// apex h up the axis) above the plane through (0, 0, at) whose normal leans
// from the axis by `lean` about y.
BodyHandle cone_tip_above(double r, double h, double at, double lean) {
  const BodyHandle cone = random_cases::turned_profile(
      kModeler, {0, 0, 0}, profile::Segments{{0, 0}, {profile::Line{{r, 0}}, profile::Line{{0, h}}}});
  const core::Matrix4 turn = turn_about(Vector3{0, 1, 0}, lean, Point3{0, 0, at});
  const BodyHandle above =
      value(modeling::transform_body(value(kModeler.make_box({-40, -40, at}, {40, 40, at + 80})), turn));
  return value(kModeler.boolean(cone, above, BooleanOp::Intersect));
}

// A cone r 4 h 10 (apex 10 up its axis) cut by planes through its axis,
// their normals leaning from it up to a hair short of its lines: the part
// with the apex, above the plane, bounded by arcs of the section ellipse,
// whose semi-axes a and b come from the two lines of the cone in the plane
// of the axis and the normal, and across the cone's circle at the
// section's centre. The file writes every arc as the ELLIPSE of those
// semi-axes (in space and on the plane; fitted from its points, the
// elongated ones came up to 9e-10 off them, within the edge's tolerance),
// and OCCT reads it valid with the kernel's volume: where the section lies
// above the base all round, the elliptic cone's pi a b d / 3 (d the apex's
// distance from the plane).
TEST(StepOcctDifferential, PlaneSectionOfAConeIsWrittenAsItsEllipse) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  constexpr double r = 4.0;
  constexpr double h = 10.0;
  const double slope = r / h;
  const double t_lines = 1.0 / slope;  // tan of the lean of a plane along a line
  const double lines = std::atan(t_lines);
  const struct {
    double at;
    double lean;
  } cases[] = {{6.0, 0.5}, {6.0, lines - 0.05}, {9.0, lines - 0.01}, {9.9, lines - 0.002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << " lean " << c.lean);
    // In the plane of the axis and the normal: z = at - x tan(lean) meets the
    // lines x = +-slope (h - z).
    const double t = std::tan(c.lean);
    const double z_plus = (c.at - t * slope * h) / (1.0 - t * slope);
    const double z_minus = (c.at + t * slope * h) / (1.0 + t * slope);
    const double x_plus = slope * (h - z_plus);
    const double x_minus = -slope * (h - z_minus);
    const double a = 0.5 * std::hypot(x_plus - x_minus, z_plus - z_minus);
    const double xm = 0.5 * (x_plus + x_minus);
    const double zm = 0.5 * (z_plus + z_minus);
    const double b = std::sqrt(slope * slope * (h - zm) * (h - zm) - xm * xm);
    const BodyHandle tip = cone_tip_above(r, h, c.at, c.lean);
    const auto mass = kModeler.body_mass_properties(tip);
    ASSERT_TRUE(mass.has_value());
    // Above the base all round, the tip is an elliptic cone.
    const bool whole = z_plus > 0.0 && z_minus > 0.0;
    const double d = (h - c.at) * std::cos(c.lean);
    if (whole) EXPECT_NEAR(mass->volume, core::kPi * a * b * d / 3.0, 1e-9 * mass->volume);
    const auto text = kModeler.export_step(std::vector{tip}, "case");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    const TempFolder folder;
    expect_read_valid(*text, folder.path() / "cone_section.step", mass->volume, 1e-9);
    std::size_t ellipses = 0;
    for (std::size_t found = text->find("ELLIPSE("); found != std::string::npos;
         found = text->find("ELLIPSE(", found + 1)) {
      // ELLIPSE('', #placement, major, minor)
      const std::size_t major_at = text->find(',', text->find(',', found) + 1) + 1;
      const std::size_t minor_at = text->find(',', major_at) + 1;
      EXPECT_NEAR(std::stod(text->substr(major_at)), a, 1e-12 * a) << text->substr(found, 80);
      EXPECT_NEAR(std::stod(text->substr(minor_at)), b, 1e-12 * b) << text->substr(found, 80);
      ++ellipses;
    }
    EXPECT_EQ(ellipses, 8u);  // an arc on each of the cone's four faces, in space and on the plane
  }
#endif
}

// The cone of the test above cut by a plane along one of its lines and by
// steeper ones: the part with the apex is bounded on the plane by an arc of
// the parabola or of the hyperbola the plane meets the cone in, from the
// base circle back to it. The file writes that arc as its exact degree-2
// spline (a polynomial Bezier segment for the parabola, rational for the
// hyperbola), every curve in space of degree 2 at most, and OCCT reads it
// valid with the kernel's volume.
TEST(StepOcctDifferential, PlaneSectionsOfAConeAlongAndAcrossItsLinesAreWrittenExactly) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  constexpr double r = 4.0;
  constexpr double h = 10.0;
  const double lines = std::atan(h / r);  // the lean of a plane along a line
  const struct {
    double at;
    double lean;
    bool rational;
  } cases[] = {{6.0, lines, false}, {3.0, lines, false}, {6.0, lines + 0.2, true}, {8.0, lines + 0.35, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << " lean " << c.lean);
    const BodyHandle tip = cone_tip_above(r, h, c.at, c.lean);
    const auto mass = kModeler.body_mass_properties(tip);
    ASSERT_TRUE(mass.has_value());
    const auto text = kModeler.export_step(std::vector{tip}, "case");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    const TempFolder folder;
    expect_read_valid(*text, folder.path() / "cone_open_section.step", mass->volume, 1e-9);
    // The curves in space: B-splines whose first control point has three
    // coordinates (those on the plane and the cone have two).
    const auto entity = [&](std::string_view id) {
      const std::string head = "\n" + std::string(id) + " = ";
      const std::size_t at = text->find(head);
      return at == std::string::npos ? std::string{} : text->substr(at + head.size(), text->find(';', at) - at);
    };
    std::size_t section_curves = 0;
    for (const std::string_view kind : {"B_SPLINE_CURVE_WITH_KNOTS('',", "B_SPLINE_CURVE("}) {
      for (std::size_t found = text->find(kind); found != std::string::npos; found = text->find(kind, found + 1)) {
        if (found > 0 && (*text)[found - 1] == '_') continue;  // RATIONAL_B_SPLINE_CURVE(
        const std::size_t degree_at = found + kind.size();
        const int degree = std::stoi(text->substr(degree_at));
        const std::size_t first = text->find('#', degree_at);
        const std::size_t end = text->find_first_of(",)", first);
        const std::string point = entity(std::string_view(*text).substr(first, end - first));
        if (std::ranges::count(point, ',') != 3) continue;  // CARTESIAN_POINT('',(x,y)) in the parameters
        EXPECT_LE(degree, 2) << text->substr(found, 120);
        ++section_curves;
      }
    }
    EXPECT_GE(section_curves, 1u);
    EXPECT_EQ(text->find("RATIONAL_B_SPLINE_CURVE") != std::string::npos, c.rational);
  }
#endif
}

// Seed 248095: a turned cone intersecting a ball whose surface passes
// 1.5e-4 beyond the cone's apex. Three of the tip's four crossings of the
// rulings were merged into one vertex off the rulings, and the rulings'
// lines, brought to it, cut 2.2e-4 into the cone: the file read 16.30376
// and the kernel measured 16.27954 where the common part is 16.30210 by
// the quadrature along the axis (OCCT's own Boolean 16.3021006). The lines
// now keep their rulings, a finer rung separates the crossings, and the
// file reads within 1e-7 of the kernel's volume, which holds the
// quadrature (ConeBallNearApex).
TEST(StepOcctDifferential, ConeWhoseApexStandsJustOutsideABallReadsWithItsVolume) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  const auto case_read = occt_reading_of_case(248095, folder.path());
  ASSERT_TRUE(case_read.has_value());
  const auto& [written, read] = *case_read;
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_EQ(read.solids, 1u) << read.line;
  constexpr double kQuadrature = 16.3021005828;
  EXPECT_NEAR(written.volume, kQuadrature, 1e-9 * kQuadrature);
  EXPECT_NEAR(read.volume, written.volume, kRelativeVolume * written.volume) << read.line;
#endif
}

// Seed 169383 (in the table above), a torus intersecting a turned box: its
// file holds the common part's volume by the quadrature in the tube,
// 4.69288990712, to 1e-10 (OCCT reads 4.69288990716; its own Boolean of the
// operands gives 4.69288986011, 1e-8 under it). The kernel measures it
// within 3e-13; it measured 4.69288991153, 9.4e-10 over, while points of an
// intersection within 1e-6 of both surfaces were taken as they were: the
// sharply bending edge's leader stands up to 3.4e-8 off the torus over its
// last span, and its points are now located on to where the surfaces meet.
TEST(StepOcctDifferential, TorusMeetingATurnedBoxReadsWithTheQuadrature) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const Case c = case_of(kModeler, 169383, true);
  ASSERT_EQ(c.op, BooleanOp::Intersect);
  double big = 0.0;
  double small = 0.0;
  Vector3 d;
  ASSERT_EQ(std::sscanf(c.a.text.c_str(), "torus R %lf r %lf", &big, &small), 2) << c.a.text;
  ASSERT_EQ(std::sscanf(c.b.text.c_str(), "box %lf x %lf x %lf", &d.x, &d.y, &d.z), 3) << c.b.text;
  // The case's placements: the torus about its centre, the box about its
  // middle along its edges.
  const Point3 centre{7.2691530775454201, -1.3436879850103205, -2.4515285473170869};
  const Vector3 axis{-0.025649098742821633, -0.98369708363338848, 0.1779948633664675};
  const Point3 middle{6.1710024135025359, -0.71577944426172524, -1.2612364725408469};
  const std::array<Vector3, 3> edges{Vector3{0.56148754799823009, 0.49137744780197118, 0.66579271341353408},
                                     Vector3{-0.38018822300670213, 0.8678376696511827, -0.31986668194954415},
                                     Vector3{-0.73497527069279089, -0.073525389669322788, 0.67409596389834059}};
  const double exact =
      boolean::test::TorusBoxCommon(centre, axis, big, small, middle, edges, {0.5 * d.x, 0.5 * d.y, 0.5 * d.z})
          .volume(1e-12);
  const TempFolder folder;
  const auto case_read = occt_reading_of_case(169383, folder.path());
  ASSERT_TRUE(case_read.has_value());
  const auto& [written, read] = *case_read;
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_EQ(read.solids, 2u) << read.line;
  EXPECT_NEAR(read.volume, exact, 1e-10 * exact) << read.line;
  EXPECT_NEAR(written.volume, exact, 1e-12 * exact);
#endif
}

// Seed 66633 of the differential with every kind of operand: a ball of
// radius 8.144 less a torus of radii 7.197 and 1.877 that crosses it. The
// intersection edges turn back on themselves, and their leaders' spans
// beside the turns are few and long: measured at the few points a span that
// a long leader's spans take, the torus face they bound stood 4.4e-3 mm2
// off in area, by a different share in the cut than in the intersection
// (the same face used the other way), and the cut 1.4e-2 mm3 small. The
// kernel's volumes of the cut, the intersection and the union hold the
// closed forms of the ball and the torus by inclusion-exclusion, and the
// intersection is 324.1501224 mm3 by a slice integral (about the torus's
// axis, the ball's span in the radius across the tube's in closed form).
TEST(StepOcctDifferential, BallLessATorusMeasuresItsVolumesExactly) {
  const Case c = case_of(kModeler, 66633, true);
  ASSERT_EQ(c.op, BooleanOp::Cut);
  double ball = 0.0;
  double big = 0.0;
  double small = 0.0;
  ASSERT_EQ(std::sscanf(c.a.text.c_str(), "sphere r %lf", &ball), 1) << c.a.text;
  ASSERT_EQ(std::sscanf(c.b.text.c_str(), "torus R %lf r %lf", &big, &small), 2) << c.b.text;
  const double ball_volume = 4.0 * core::kPi * ball * ball * ball / 3.0;
  const double torus_volume = 2.0 * core::kPi * core::kPi * big * small * small;
  const auto volume = [&](BooleanOp op) {
    const auto mass = kModeler.body_mass_properties(value(kModeler.boolean(c.a.body, c.b.body, op)));
    return mass ? mass->volume : 0.0;
  };
  const double cut = volume(BooleanOp::Cut);
  const double both = volume(BooleanOp::Intersect);
  const double either = volume(BooleanOp::Union);
  EXPECT_NEAR(both, 324.1501224, 1e-9 * ball_volume);
  EXPECT_NEAR(cut + both, ball_volume, 1e-9 * ball_volume);
  EXPECT_NEAR(either + both, ball_volume + torus_volume, 1e-9 * ball_volume);
}


// The ids of the body's edges whose every sample passes the test.
std::vector<std::uint32_t> edge_ids_where(const BodyHandle& body,
                                          const std::function<bool(const adapter::EdgeDescription&)>& test) {
  const auto edges = kModeler.list_edges(body);
  if (!edges) throw std::runtime_error(edges.error().message);
  std::vector<std::uint32_t> ids;
  for (const auto& e : *edges) {
    if (test(e)) ids.push_back(e.edge_id);
  }
  return ids;
}

// An ordinary plate: 80 x 60 x 8 with R5 vertical corners, four through
// holes, a sharp-cornered pocket and a chamfered top outline; then every
// sharp edge rounded R0.5. The corners of the pocket are vertex blends of
// straight edges; the holes' rims meet no corner; the chamfer's edges run
// over arcs and lines where the faces on both sides change at once.
TEST(StepOcctDifferential, PlateWithEveryEdgeRoundedReadsWithItsVolume) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  BodyHandle plate = value(kModeler.make_box({0, 0, 0}, {80, 60, 8}));
  const auto vertical = edge_ids_where(plate, [](const adapter::EdgeDescription& e) {
    return e.direction && std::abs(std::abs(e.direction->z) - 1) < 1e-12;
  });
  ASSERT_EQ(vertical.size(), 4u);
  plate = value(kModeler.blend_edges(plate, vertical, false, 5));
  for (const core::Point2 c : {core::Point2{12, 12}, {68, 12}, {12, 48}, {68, 48}}) {
    const BodyHandle hole = value(kModeler.make_cylinder({c.x, c.y, -1}, {0, 0, 1}, 3, 10));
    plate = value(kModeler.boolean(plate, hole, BooleanOp::Cut));
  }
  plate = value(kModeler.boolean(plate, value(kModeler.make_box({25, 20, 5}, {55, 40, 9})), BooleanOp::Cut));
  const auto outline = edge_ids_where(plate, [](const adapter::EdgeDescription& e) {
    for (const Point3 p : e.points) {
      if (std::abs(p.z - 8) > 1e-9 || !(p.x < 6 || p.x > 74 || p.y < 6 || p.y > 54)) return false;
    }
    return !e.points.empty();
  });
  ASSERT_EQ(outline.size(), 8u);
  plate = value(kModeler.blend_edges(plate, outline, true, 1));
  const auto sharp = edge_ids_where(plate, [](const adapter::EdgeDescription& e) { return e.smooth == 0; });
  const double before = kModeler.body_mass_properties(plate)->volume;

  const auto rounded = kModeler.blend_edges(plate, sharp, false, 0.5);
  ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
  const auto report = kModeler.check_validity(*rounded);
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->valid) << report->problem.value_or("");
  const double volume = kModeler.body_mass_properties(*rounded)->volume;
  // Every convex edge loses material and every concave one gains some; the
  // plate's edges are mostly convex.
  EXPECT_LT(volume, before);
  EXPECT_GT(volume, before - 100);

  const TempFolder folder;
  const auto text = kModeler.export_step(std::vector{*rounded}, "plate");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  expect_read_valid(*text, folder.path() / "plate.step", volume, kRelativeVolume);
#endif
}


// Intersections of a torus and a cone, a cone and a ball, two tori, and a
// torus and a cylinder, whose files read 3e-8, 1.4e-8, 1.4e-8 and 1e-8 off
// the kernel's volume while the parameter-space curves (and the fitted
// curves in space) were held to ten times the writer's tolerance: a face
// bounded by such a curve is read as a band of that width larger or
// smaller, which on a small body is a few 1e-9 of its volume or more. Held
// to the tolerance itself, each reads valid with the kernel's volume within
// 1e-9.
TEST(StepOcctDifferential, FittedCurvesHoldSmallBodiesToTheirVolume) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  for (const std::uint64_t seed : {70u, 390u, 1048u, 115u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const Case c = case_of(kModeler, seed, true);
    ASSERT_EQ(c.op, BooleanOp::Intersect);
    const auto w = write_result(seed, c, kModeler.boolean(c.a.body, c.b.body, c.op), folder.path());
    ASSERT_TRUE(w);
    const Reading read = read_one(w->file);
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_NEAR(read.volume, w->volume, 1e-9 * w->volume) << read.line;
  }
#endif
}

// A ball cut by a cylinder running through it, off its centre (seed
// 90479): the cylinder's sides are meshed as strips along its axis, tilted
// to the axes, whose boxes each hold most of the ball. At the finer rungs
// two and three quarters of the ball were meshed whole at the rung's
// tolerance (151,956 and 309,517 triangles each, their graded meshes 12,704
// and 24,250), and the crossing of their meshes with the strips held every
// pair whose boxes meet, 77 million for one face pair, 13 GB for eight at
// once: the program was killed or, under a limit, aborted. That mended, it
// answered only as the ladder's last resort, an edge's end off its vertex
// at every rung, and its file read 3.1e-8 off the kernel's volume. It
// answers at the first rung, 1e-14 off the quadrature of the ball less the
// cylinder; its file reads valid within 1e-9 of it (3.5e-11), and OCCT's
// own Boolean gives it within the differential's share (7.7e-9).
TEST(StepOcctDifferential, BallCutByACylinderThroughItAnswers) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  constexpr std::uint64_t kSeed = 90479;
  // The seed's operands.
  const Point3 centre{-7.3369732201694191, 4.0025646309152627, 5.2133422844659565};
  constexpr double kRadius = 1.5362235266141082;
  const Point3 base{-6.2680165134547039, 0.40353517327230071, 4.7142062650009526};
  const Vector3 axis{-0.53201278540783392, 0.77333300129236937, 0.34484556728300036};
  constexpr double kR = 1.0932333046743814;
  constexpr double kH = 6.156958454195113;
  const TempFolder folder;
  const Case c = case_of(kModeler, kSeed, true);
  ASSERT_EQ(c.op, BooleanOp::Cut);
  ASSERT_EQ(c.a.text, fmt::format("sphere r {}", kRadius));
  ASSERT_EQ(c.b.text, fmt::format("cylinder r {} h {}", kR, kH));
  const double ball = 4.0 / 3.0 * core::kPi * kRadius * kRadius * kRadius;
  const double cut = ball - boolean::test::ball_cylinder_common(centre, kRadius, base, axis, kR, kH);
  boolean::ladder_stats() = {};
  const auto result = kModeler.boolean(c.a.body, c.b.body, c.op);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(boolean::ladder_stats().tried, 1u);
  const auto w = write_result(kSeed, c, result, folder.path());
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->volume, cut, 1e-9 * cut);
  const Reading read = read_one(w->file);
  EXPECT_TRUE(read.valid) << read.line;
  EXPECT_EQ(read.solids, 1u) << read.line;
  EXPECT_NEAR(read.volume, cut, 1e-9 * cut) << read.line;
  const auto occt = occt_boolean_volume(kSeed, c, folder.path());
  ASSERT_TRUE(occt);
  EXPECT_NEAR(*occt, cut, kRelativeVolume * cut);
#endif
}


// A cone cut by boxes and another cone (seeds 10, 653 and 720), whose files
// read 4.6e-8, 6.3e-8 and 8.1e-8 off the kernel's volume while OCCT's own
// Boolean of the same operands agreed with it within 2e-9: the file's
// parameter-space curves on the cones took v as the length along the
// cone's line where the reader takes the height along the axis, found them
// off their edges and projected the edges again within its own tolerance
// (one cone face 3.5e-8 large). With the height each reads valid, its
// cones as cones, within 1e-9 of the kernel's volume.
TEST(StepOcctDifferential, ConeParameterCurvesReadAsWritten) {
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  for (const std::uint64_t seed : {10u, 653u, 720u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const Case c = case_of(kModeler, seed, true);
    const auto w = write_result(seed, c, kModeler.boolean(c.a.body, c.b.body, c.op), folder.path());
    ASSERT_TRUE(w);
    const Reading read = read_one(w->file);
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_NE(read.line.find("\"cone\":"), std::string::npos) << read.line;
    EXPECT_NEAR(read.volume, w->volume, 1e-9 * w->volume) << read.line;
  }
#endif
}

// The curves of a cone's faces through its apex, where the cone's angle
// has no value: a revolved cone's faces, each a quarter turn, meet in
// rulings from the apex to the base circle. Their parameter-space curves are
// lines at the rulings' angles, found from the points beside the apex; the
// fit asked the apex's own parameters first and got none, at every bound,
// and the faces went without them. OCCT reads the file valid with the
// cone's volume, pi r^2 h / 3.
TEST(StepOcctDifferential, ConeRulingsFromTheApexHaveTheirParameterCurves) {
  const double r = 3.5;
  const double h = 7.25;
  const BodyHandle cone = random_cases::turned_profile(
      kModeler, {1, -2, 0.5}, profile::Segments{{0, 0}, {profile::Line{{r, 0}}, profile::Line{{0, h}}}});
  const auto text = kModeler.export_step(std::vector{cone}, "cone");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  // Each conical surface's entity and the parameter-space curves on it: the
  // two rulings and the piece of base circle of its face.
  std::size_t cones = 0;
  for (std::size_t at = text->find("= CONICAL_SURFACE("); at != std::string::npos;
       at = text->find("= CONICAL_SURFACE(", at + 1)) {
    ++cones;
    const std::size_t hash = text->rfind('#', at);
    const std::string on = "PCURVE('', " + text->substr(hash, text->find(' ', hash) - hash) + ",";
    std::size_t curves = 0;
    for (std::size_t p = text->find(on); p != std::string::npos; p = text->find(on, p + 1)) ++curves;
    EXPECT_EQ(curves, 3u) << "surface " << text->substr(hash, text->find(' ', hash) - hash);
  }
  EXPECT_EQ(cones, 4u);
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  expect_read_valid(*text, folder.path() / "cone.step", core::kPi * r * r * h / 3.0, 1e-9);
#endif
}

// The solid turned a full turn about z from the face in the plane y = 0
// bounded by the z axis, the radii at z = 0 and h, and `side`, from
// (h, 0, 0) to (top, 0, h), h the `height` (1 but for a model made
// smaller).
BodyHandle turned_face(const geometry::Curve& side, double top, double height = 1.0) {
  using geometry::Curve;
  const double h = height;
  const topology::Vertex a{Point3{0, 0, 0}}, b{Point3{h, 0, 0}}, c{Point3{top, 0, h}}, d{Point3{0, 0, h}};
  topology::Wire wire;
  wire.edges = {topology::Edge::make(a, b, Curve{geometry::Line{{0, 0, 0}, {h, 0, 0}}}),
                topology::Edge::make(b, c, side),
                topology::Edge::make(c, d, Curve{geometry::Line{{top, 0, h}, {0, 0, h}}}),
                topology::Edge::make(d, a, Curve{geometry::Line{{0, 0, h}, {0, 0, 0}}})};
  auto face = topology::Face::try_new({wire}, geometry::Surface{geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, true);
  if (!face) throw std::runtime_error("the turned profile's face");
  const auto body = kModeler.revolve(BodyHandle::make<topology::FaceBody>(std::move(*face)), {0, 0, 0}, {0, 0, 1}, 360);
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

// A solid turned a full turn about z from a profile in the plane y = 0
// whose outer side is a quadratic spline over (0, 0, 0, 0.5, 0.5 + dk, 1, 1,
// 1), its control points at radii 1, 1.3, 1.5, 1.2, 1 above the Greville
// abscissae (so that z = t), between discs at z = 0 and 1. Its volume is pi
// times the integral of x(t)^2, exact by three Gauss points a span.
struct TurnedSpline {
  BodyHandle body;
  double volume = 0.0;
};

TurnedSpline turned_spline(double dk) {
  using geometry::Curve;
  const std::vector<double> knots{0, 0, 0, 0.5, 0.5 + dk, 1, 1, 1};
  const std::vector<double> radii{1.0, 1.3, 1.5, 1.2, 1.0};
  std::vector<Point3> points;
  for (std::size_t i = 0; i < radii.size(); ++i) points.push_back({radii[i], 0, (knots[i + 1] + knots[i + 2]) / 2});
  const Curve side = geometry::BsplineCurve<Point3>{geometry::KnotVec{knots}, points};
  TurnedSpline out;
  const double gauss[3][2] = {{-0.7745966692414834, 5.0 / 9}, {0.0, 8.0 / 9}, {0.7745966692414834, 5.0 / 9}};
  for (std::size_t i = 2; i + 3 < knots.size(); ++i) {
    const double t0 = knots[i], t1 = knots[i + 1];
    if (!(t1 > t0)) continue;
    for (const auto& [x, w] : gauss) {
      const double r = geometry::curve_subs(side, (t0 + t1) / 2 + x * (t1 - t0) / 2).x;
      out.volume += core::kPi * w * (t1 - t0) / 2 * r * r;
    }
  }
  out.body = turned_face(side, 1.0);
  return out;
}

// A solid turned from a spline whose knots stand dk apart. Where that span
// is narrower than the writer's share of the profile's range (1e-7, 1e-4,
// 1e-3) its surfaces of revolution are written as nets, the profile's
// parameter multiplied (by 32 at 1e-7) so that every knot stands apart:
// read as a surface of revolution, OCCT's integration missed 6.3e-9 of the
// volume at 1e-4 and 6.3e-7 at 1e-3. At 1e-2 they are written as such, and
// every edge has its parameter-space curve on every face it bounds, the rims
// and the profile's copies lines in the surfaces' parameters. OCCT reads
// each file valid with the closed form's volume, and this system's reader
// too.
TEST(StepOcctDifferential, RevolvedSplineWithKnotsWithinTheToleranceReadsWithItsVolume) {
  const TempFolder folder;
  for (const double dk : {1e-7, 1e-4, 1e-3, 1e-2}) {
    SCOPED_TRACE(dk);
    const TurnedSpline turned = turned_spline(dk);
    const auto text = exported_at_its_volume(turned.body, turned.volume, "turned");
    ASSERT_TRUE(text.has_value());
    const bool swept = dk > 1e-3;
    EXPECT_EQ(count_of(*text, "= SURFACE_OF_REVOLUTION("), swept ? 4u : 0u);
    EXPECT_EQ(count_of(*text, "B_SPLINE_SURFACE_WITH_KNOTS("), swept ? 0u : 4u);
    // Each net's profile knots: 0, 0.5, 0.5 + dk and 1, all apart.
    for (std::size_t at = text->find("B_SPLINE_SURFACE_WITH_KNOTS("); at != std::string::npos;
         at = text->find("B_SPLINE_SURFACE_WITH_KNOTS(", at + 1)) {
      const auto knots = written_net_knots(text->substr(text->rfind("\n#", at)));
      ASSERT_EQ(knots.size(), 2u);
      EXPECT_TRUE(knots[0].size() == 4u || knots[1].size() == 4u) << text->substr(at, 400);
      for (const auto& list : knots) {
        for (std::size_t i = 1; i < list.size(); ++i) EXPECT_GT(list[i] - list[i - 1], 2e-6) << text->substr(at, 400);
      }
    }
    if (swept) {
      EXPECT_EQ(adapter::testing::edge_uses_without_parameter_curves(*text), std::vector<std::string>{});
      // Each swept profile's knots: 0, 0.5, 0.5 + dk and 1, all apart.
      for (std::size_t at = text->find("= SURFACE_OF_REVOLUTION('', #"); at != std::string::npos;
           at = text->find("= SURFACE_OF_REVOLUTION('', #", at + 1)) {
        const std::size_t profile = text->find("B_SPLINE_CURVE_WITH_KNOTS(", at);
        ASSERT_NE(profile, std::string::npos);
        const std::string line = text->substr(profile, text->find('\n', profile) - profile);
        const std::size_t last = line.rfind("), .UNSPECIFIED.");
        const std::size_t open = line.rfind('(', last);
        std::vector<double> knots;
        for (const char* p = line.c_str() + open + 1; p < line.c_str() + last;) {
          char* end = nullptr;
          knots.push_back(std::strtod(p, &end));
          p = end + 1;
        }
        ASSERT_EQ(knots.size(), 4u) << line;
        for (std::size_t i = 1; i < knots.size(); ++i) EXPECT_GT(knots[i] - knots[i - 1], 2e-6) << line;
      }
    }
#ifdef LV_OCCT_STEP_READER
    expect_read_valid(*text, folder.path() / fmt::format("turned{}.step", dk), turned.volume, 1e-9);
#endif
    expect_reread_exact(*text, turned.volume, 1e-12);
  }
}

// The unit square under the quadratic net of net_top_box (knots 0.5 and
// 0.5 + 1e-7 in u, heights 1, 1.3, 1.5, 1.2, 1 above the Greville
// abscissae), built as the kernel holds it: the top's edges along y = 0
// and 1 curves in the parameters of their side planes, (x, z) quadratics
// over the same knots. Its volume is sum z_i (t_(i+3) - t_i) / 3.
NetTopBox parameter_curve_top_box(double du) {
  using geometry::Curve;
  const std::vector<double> ku{0, 0, 0, 0.5, 0.5 + du, 1, 1, 1};
  const std::vector<double> zs{1.0, 1.3, 1.5, 1.2, 1.0};
  std::vector<double> xs;
  for (std::size_t i = 0; i < zs.size(); ++i) xs.push_back((ku[i + 1] + ku[i + 2]) / 2);
  NetTopBox out;
  for (std::size_t i = 0; i < zs.size(); ++i) out.volume += zs[i] * (ku[i + 3] - ku[i]) / 3;
  const Point3 p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  std::vector<topology::Vertex> v;
  for (const Point3& q : p) v.emplace_back(q);
  const auto line = [&](int from, int to) { return topology::Edge::make(v[from], v[to], Curve{geometry::Line{p[from], p[to]}}); };
  // The top's quadratic at y, on the plane through it whose (u, v) are (x, z).
  const auto quadratic = [&](int from, int to, double y) {
    std::vector<core::Point2> points;
    for (std::size_t i = 0; i < zs.size(); ++i) points.push_back({xs[i], zs[i]});
    const geometry::Surface side = geometry::Plane{{0, y, 0}, {1, y, 0}, {0, y, 1}};
    const Curve curve = geometry::ParameterCurve{geometry::BsplineCurve<core::Point2>{geometry::KnotVec{ku}, points},
                                                 geometry::Box<geometry::Surface>(side)};
    return topology::Edge::make(v[from], v[to], curve);
  };
  const topology::Edge e01 = line(0, 1), e12 = line(1, 2), e23 = line(2, 3), e30 = line(3, 0);
  const topology::Edge e04 = line(0, 4), e15 = line(1, 5), e26 = line(2, 6), e37 = line(3, 7);
  const topology::Edge e45 = quadratic(4, 5, 0.0), e56 = line(5, 6), e76 = quadratic(7, 6, 1.0), e47 = line(4, 7);
  std::vector<std::vector<Point3>> rows;
  for (std::size_t i = 0; i < zs.size(); ++i) rows.push_back({{xs[i], 0, zs[i]}, {xs[i], 1, zs[i]}});
  const geometry::Surface net =
      geometry::BsplineSurface<Point3>{{geometry::KnotVec{ku}, geometry::KnotVec{{0, 0, 1, 1}}}, rows};
  // Each face's loop counter-clockwise seen from outside, its surface's
  // normal facing out.
  const auto face = [](std::vector<topology::Edge> edges, geometry::Surface surface) {
    topology::Wire wire;
    wire.edges.assign(edges.begin(), edges.end());
    auto made = topology::Face::try_new({wire}, std::move(surface), true);
    if (!made) throw std::runtime_error("a face of the parameter-curve top box");
    return *made;
  };
  const auto plane = [](Point3 o, Point3 a, Point3 b) { return geometry::Surface{geometry::Plane{o, a, b}}; };
  std::vector<topology::Face> faces{
      face({e30.inverse(), e23.inverse(), e12.inverse(), e01.inverse()}, plane(p[0], p[3], p[1])),
      face({e45, e56, e76.inverse(), e47.inverse()}, net),
      face({e01, e15, e45.inverse(), e04.inverse()}, plane(p[0], p[1], p[4])),
      face({e37, e76, e26.inverse(), e23}, plane(p[3], p[7], p[2])),
      face({e04, e47, e37.inverse(), e30}, plane(p[0], p[4], p[3])),
      face({e12, e26, e56.inverse(), e15.inverse()}, plane(p[1], p[2], p[5])),
  };
  auto solid = adapter::solid_from_shells({topology::Shell{std::move(faces)}}, "parameter-curve top box");
  if (!solid) throw std::runtime_error(solid.error().message);
  out.body = BodyHandle::make<topology::SolidBody>(std::move(*solid));
  return out;
}

// Edges whose curves are splines with knots 1e-7 apart in a plane's
// parameters are written as the cubics through their points (before, as the
// 17 points joined straight, 3.9e-4 off, which OCCT took with an edge
// tolerance to match); OCCT and this system's reader read the file with the
// closed form's volume, as the curves with knots apart.
TEST(StepOcctDifferential, ParameterCurveEdgesWithKnotsWithinTheToleranceReadWithTheirVolume) {
  const TempFolder folder;
  for (const double du : {1e-7, 1e-3}) {
    SCOPED_TRACE(du);
    const NetTopBox box = parameter_curve_top_box(du);
    const auto text = exported_at_its_volume(box.body, box.volume, "top");
    ASSERT_TRUE(text.has_value());
#ifdef LV_OCCT_STEP_READER
    const Reading read = expect_read_valid(*text, folder.path() / fmt::format("top{}.step", du), box.volume, 1e-9);
    EXPECT_LT(read.edge_tolerance, 1e-6) << read.line;
#endif
    expect_reread_exact(*text, box.volume, 1e-12);
  }
}


// The solid turned_face makes of `side`, a curve in a surface's parameters
// or an intersection curve on the face's plane. Its volume is pi
// times the integral of x^2 dz along the side, by three Gauss points on
// each of 256 even spans of its parameter.
struct TurnedProfile {
  BodyHandle body;
  double volume = 0.0;
};

TurnedProfile turned_side(const geometry::Curve& curve, double top, double height = 1.0) {
  TurnedProfile out;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  constexpr int kSpans = 256;
  const double gauss[3][2] = {{-0.7745966692414834, 5.0 / 9}, {0.0, 8.0 / 9}, {0.7745966692414834, 5.0 / 9}};
  const double h = (t1 - t0) / kSpans;
  for (int i = 0; i < kSpans; ++i) {
    for (const auto& [x, w] : gauss) {
      const double t = t0 + h * (i + 0.5 + x / 2);
      const double r = geometry::curve_subs(curve, t).x;
      out.volume += core::kPi * w * h / 2 * r * r * geometry::curve_der(curve, t).z;
    }
  }
  out.body = turned_face(curve, top, height);
  return out;
}

TurnedProfile turned_parameter_curve(const geometry::ParameterCurve& side, double top) {
  return turned_side(geometry::Curve{side}, top);
}

// The swept curves of the file's surfaces of revolution that are PCURVEs.
std::size_t parameter_curves_swept(const std::string& text) {
  const auto entities = adapter::testing::entity_texts(text);
  std::size_t out = 0;
  for (const auto& [id, body] : entities) {
    if (!body.starts_with("SURFACE_OF_REVOLUTION(")) continue;
    const auto refs = adapter::testing::entity_refs(body);
    const auto swept = refs.empty() ? entities.end() : entities.find(refs.front());
    if (swept != entities.end() && swept->second.starts_with("PCURVE(")) ++out;
  }
  return out;
}

// A solid turned from a face whose side is a curve in a surface's
// parameters: the surfaces swept from it are written from the curve in
// space it stands for, never from a PCURVE, which neither OCCT nor this
// system's reader sweeps (OCCT read the spline's as 8 planar faces and no
// solid; this system's reader kept a mesh-only shell): a cone from a line
// in a plane's parameters, an exact net from a spline there, a torus from a
// half circle there run either way, and the net of the fitted cubic from a
// line in a quadratic net's parameters. OCCT and this system's reader read
// one valid exact solid with the closed form's volume.
TEST(StepOcctDifferential, SolidsTurnedFromParameterCurvesReadWithTheirVolume) {
  using geometry::Curve2D;
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  // x = 1 + u^2 / 2, z = v.
  const geometry::Surface net = geometry::BsplineSurface<Point3>{
      {geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
      {{{1, 0, 0}, {1, 0, 1}}, {{1, 0, 0}, {1, 0, 1}}, {{1.5, 0, 0}, {1.5, 0, 1}}}};
  // The half circle of radius 0.5 about (u0, 0.5) from (u0, 0) to (u0, 1)
  // bulging towards +u, run forwards or (its second axis turned over)
  // backwards over its angles.
  const auto half_circle = [](double u0, bool forwards) {
    core::Matrix3 m = core::Matrix3::identity();
    m.x = {0.5, 0, 0};
    m.y = {0, forwards ? 0.5 : -0.5, 0};
    m.z = {u0, 0.5, 1};
    return Curve2D{geometry::Conic2D{{geometry::UnitConic::Ellipse, {-core::kPi / 2, core::kPi / 2}}, m, forwards}};
  };
  const Curve2D quadratic = geometry::BsplineCurve<core::Point2>{geometry::KnotVec{{0, 0, 0, 0.5, 1, 1, 1}},
                                                                 {{1, 0}, {1.3, 0.25}, {1.5, 0.625}, {1.2, 1}}};
  struct Case {
    const char* what;
    geometry::ParameterCurve side;
    double top;
    double closed_form;  // by Pappus where there is one, else 0
    const char* surface;
    double reread;  // this system's reader, relative
  };
  // The half circles' solid: the unit cylinder and the half disc of area
  // pi / 8 turned about its centroid, 2 / (3 pi) beyond x = 1. On the net
  // the half circle about (0, 0.5) leaves its side u = 0 at rest (the net's
  // u partial vanishes there): x = 1 + u^2 / 2 with u = cos(t) / 2 over
  // dz = cos(t) dt / 2 gives pi (1 + 1/6 + 1/120).
  const Case cases[] = {
      {"line on a plane", {geometry::Line2D{{1, 0}, {1.5, 1}}, geometry::Box<geometry::Surface>(plane)}, 1.5,
       core::kPi * (1 + 1.5 + 2.25) / 3, "= CONICAL_SURFACE(", 1e-12},
      {"spline on a plane", {quadratic, geometry::Box<geometry::Surface>(plane)}, 1.2, 0.0,
       "RATIONAL_B_SPLINE_SURFACE(", 1e-12},
      {"half circle on a plane", {half_circle(1, true), geometry::Box<geometry::Surface>(plane)}, 1.0,
       core::kPi * (1 + core::kPi / 4 + 1.0 / 6), "= TOROIDAL_SURFACE(", 1e-12},
      {"half circle run backwards", {half_circle(1, false), geometry::Box<geometry::Surface>(plane)}, 1.0,
       core::kPi * (1 + core::kPi / 4 + 1.0 / 6), "= TOROIDAL_SURFACE(", 1e-12},
      {"line on a net", {geometry::Line2D{{0, 0}, {1, 1}}, geometry::Box<geometry::Surface>(net)}, 1.5, 0.0,
       "RATIONAL_B_SPLINE_SURFACE(", 1e-9},
      {"half circle on a net", {half_circle(0, true), geometry::Box<geometry::Surface>(net)}, 1.0,
       core::kPi * (1 + 1.0 / 6 + 1.0 / 120), "RATIONAL_B_SPLINE_SURFACE(", 1e-9},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TurnedProfile turned = turned_parameter_curve(c.side, c.top);
    if (c.closed_form > 0.0) EXPECT_NEAR(turned.volume, c.closed_form, 1e-13 * c.closed_form);
    const auto text = kModeler.export_step(std::vector{turned.body}, "turned");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(parameter_curves_swept(*text), 0u);
    EXPECT_GT(count_of(*text, c.surface), 0u);
#ifdef LV_OCCT_STEP_READER
    const Reading read = read_back(*text, folder.path() / fmt::format("{}.step", c.what));
    EXPECT_TRUE(read.valid) << read.line;
    EXPECT_EQ(read.solids, 1u) << read.line;
    EXPECT_NEAR(read.volume, turned.volume, 1e-9 * turned.volume) << read.line;
#endif
    const auto back = static_cast<const ModelerExt&>(kKernel).import_step(*text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_EQ(back->bodies.size(), 1u);
    EXPECT_TRUE(back->bodies[0].exact) << fmt::format("{}", fmt::join(back->warnings, "; "));
    const auto again = kModeler.body_mass_properties(back->bodies[0].body);
    ASSERT_TRUE(again.has_value());
    EXPECT_NEAR(again->volume, turned.volume, c.reread * turned.volume);
  }
}

// A solid turned from a face whose side is an intersection curve of the
// face's plane y = 0 and another surface, led by a curve in the plane's
// parameters that stands off where they meet (by up to 0.08): the surfaces
// swept from it are written from the curve an edge along it is written as,
// through the points where its surfaces meet, never from an
// INTERSECTION_CURVE on a PCURVE (which no reader sweeps; this system's
// reader kept a mesh-only shell): a cone from the line where a slanted plane
// meets it, a torus from the half circle where a ball does, and the net of
// the spline fitted to the hyperbola where a cone does. OCCT and this system's reader read one valid exact solid with
// the closed form's volume.
TEST(StepOcctDifferential, SolidsTurnedFromIntersectionsLedByParameterCurvesReadWithTheirVolume) {
  using geometry::Curve;
  struct Case {
    const char* what;
    Curve side;
    double top;
    double closed_form;
    const char* surface;
    double scale = 1.0;  // every length multiplied by this
  };
  // The half circle's solid: the unit cylinder and the half disc of area
  // pi / 8 turned about its centroid, 2 / (3 pi) beyond x = 1; the
  // hyperbola's x^2 = (z + 2)^2 - 3 integrates to 10 / 3 over [0, 1].
  // The hyperbola's solid made 1024 times as small, 0.0068 across: the
  // profile its surfaces are swept from was fitted within 1e-9 of a
  // millimetre, 1.5e-7 of the model, while its edges were held to a share
  // of the model's own size, and OCCT read its volume 7.5e-9 off; the
  // profile now takes the model's size too (1.7e-10 off).
  constexpr double kSmall = 0x1p-10;
  const Case cases[] = {
      {"line", io::test::led_line().curve, 1.5, core::kPi * (1 + 1.5 + 2.25) / 3, "= CONICAL_SURFACE("},
      {"half circle", io::test::led_half_circle(false).curve, 1.0, core::kPi * (1 + core::kPi / 4 + 1.0 / 6),
       "= TOROIDAL_SURFACE("},
      {"hyperbola", io::test::led_hyperbola().curve, std::sqrt(6.0), core::kPi * 10 / 3,
       "RATIONAL_B_SPLINE_SURFACE("},
      {"small hyperbola", io::test::led_hyperbola_curve(kSmall), std::sqrt(6.0) * kSmall,
       core::kPi * 10 / 3 * kSmall * kSmall * kSmall, "RATIONAL_B_SPLINE_SURFACE(", kSmall},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TurnedProfile turned = turned_side(c.side, c.top, c.scale);
    EXPECT_NEAR(turned.volume, c.closed_form, 1e-12 * c.closed_form);
    const auto text = kModeler.export_step(std::vector{turned.body}, "turned");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(count_of(*text, "SURFACE_OF_REVOLUTION("), 0u);
    EXPECT_EQ(count_of(*text, "INTERSECTION_CURVE("), 0u);
    EXPECT_GT(count_of(*text, c.surface), 0u);
#ifdef LV_OCCT_STEP_READER
    const Reading read =
        expect_read_valid(*text, folder.path() / fmt::format("led {}.step", c.what), turned.volume, 1e-9);
    EXPECT_LT(read.edge_tolerance, 1e-6) << read.line;
#endif
    expect_reread_exact(*text, turned.volume, 1e-9);
  }
}

// Solids turned from sides in the parameters of the plane y = 0, made 2^-10
// and 2^-13 times the size (about a thousandth and a ten-thousandth): a
// line running up the axis, written as the cone it stands for, a quadratic
// spline, written as the net of its surface, and a half circle, written as
// its torus. Each reads back in OCCT and this system's reader with its
// volume within 1e-9, as at its own size (the surfaces, their profiles and
// the faces' senses decided at the shell's own size).
TEST(StepOcctDifferential, SmallSolidsTurnedFromParameterCurvesReadAsAtTheirOwnSize) {
  using geometry::Curve2D;
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  struct Side {
    const char* what;
    Curve2D (*curve)(double s);  // at scale s
    double top;                  // at scale 1
    const char* surface;
  };
  const Side sides[] = {
      {"line", [](double s) { return Curve2D{geometry::Line2D{{s, 0}, {1.5 * s, s}}}; }, 1.5, "= CONICAL_SURFACE("},
      {"spline",
       [](double s) {
         return Curve2D{geometry::BsplineCurve<core::Point2>{
             geometry::KnotVec{{0, 0, 0, 0.5, 1, 1, 1}}, {{s, 0}, {1.3 * s, 0.25 * s}, {1.5 * s, 0.625 * s}, {1.2 * s, s}}}};
       },
       1.2, "RATIONAL_B_SPLINE_SURFACE("},
      {"half circle",
       [](double s) {
         core::Matrix3 m = core::Matrix3::identity();
         m.x = {0.5 * s, 0, 0};
         m.y = {0, 0.5 * s, 0};
         m.z = {s, 0.5 * s, 1};
         return Curve2D{
             geometry::Conic2D{{geometry::UnitConic::Ellipse, {-core::kPi / 2, core::kPi / 2}}, m, true}};
       },
       1.0, "= TOROIDAL_SURFACE("},
  };
  const TempFolder folder;
  for (const double scale : {0x1p-10, 0x1p-13}) {
    for (const Side& side : sides) {
      SCOPED_TRACE(testing::Message() << side.what << " at " << scale);
      const geometry::ParameterCurve curve{side.curve(scale), geometry::Box<geometry::Surface>(plane)};
      const TurnedProfile turned = turned_side(geometry::Curve{curve}, side.top * scale, scale);
      const auto own = kModeler.body_mass_properties(turned.body);
      ASSERT_TRUE(own.has_value());
      EXPECT_NEAR(own->volume, turned.volume, 1e-12 * turned.volume);
      const auto text = kModeler.export_step(std::vector{turned.body}, "turned");
      ASSERT_TRUE(text.has_value()) << text.error().message;
      EXPECT_GT(count_of(*text, side.surface), 0u);
#ifdef LV_OCCT_STEP_READER
      expect_read_valid(*text, folder.path() / fmt::format("small {} {}.step", side.what, scale), turned.volume, 1e-9);
#endif
      expect_reread_exact(*text, turned.volume, 1e-9);
    }
  }
}

// The solid turned from the half circle on the net, whose meridian starts
// and ends at rest: measured exactly as this system holds it, and read back
// by this system's reader, measured exactly and meshed for display at each
// chord with the volume it encloses (the meridian's sides once sent the
// surface searches half a unit off: the exact measure fell back to meshes,
// the read-back mesh came out inside out at one chord and not at all at
// the finer ones, after some forty seconds each).
TEST(StepOcctDifferential, SolidTurnedFromACurveThatStartsAtRestIsMeasuredAndMeshed) {
  const geometry::Surface net = geometry::BsplineSurface<Point3>{
      {geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
      {{{1, 0, 0}, {1, 0, 1}}, {{1, 0, 0}, {1, 0, 1}}, {{1.5, 0, 0}, {1.5, 0, 1}}}};
  core::Matrix3 m = core::Matrix3::identity();
  m.x = {0.5, 0, 0};
  m.y = {0, 0.5, 0};
  m.z = {0, 0.5, 1};
  const geometry::Curve2D half_circle{
      geometry::Conic2D{{geometry::UnitConic::Ellipse, {-core::kPi / 2, core::kPi / 2}}, m, true}};
  const double volume = core::kPi * (1 + 1.0 / 6 + 1.0 / 120);
  const TurnedProfile turned = turned_parameter_curve({half_circle, geometry::Box<geometry::Surface>(net)}, 1.0);
  const auto own = kModeler.body_mass_properties(turned.body);
  ASSERT_TRUE(own.has_value());
  EXPECT_NEAR(own->volume, volume, 1e-12 * volume);
  const auto text = kModeler.export_step(std::vector{turned.body}, "turned");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  const auto back = static_cast<const ModelerExt&>(kKernel).import_step(*text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_EQ(back->bodies.size(), 1u);
  ASSERT_TRUE(back->bodies[0].exact) << fmt::format("{}", fmt::join(back->warnings, "; "));
  const auto again = kModeler.body_mass_properties(back->bodies[0].body);
  ASSERT_TRUE(again.has_value());
  EXPECT_NEAR(again->volume, volume, 1e-9 * volume);
  for (const double chord : {0.05, 0.01, 1e-3}) {
    SCOPED_TRACE(chord);
    const auto mesh = kModeler.tessellate_body(back->bodies[0].body, chord);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
    double enclosed = 0.0;
    for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
      std::array<Point3, 3> p;
      for (std::size_t k = 0; k < 3; ++k) {
        const float* a = &mesh->positions[3 * mesh->indices[t + k]];
        p[k] = {a[0], a[1], a[2]};
      }
      enclosed += core::dot(p[0] - Point3{}, core::cross(p[1] - p[0], p[2] - p[0])) / 6.0;
    }
    EXPECT_NEAR(enclosed, volume, 0.02 * volume);
  }
}

}  // namespace
}  // namespace lv::interface::occt_reading

namespace lv::interface::occt_reading {
namespace {

// One solid as a reader gives it: its volume and centroid.
struct PlacedSolid {
  double volume = 0.0;
  Point3 centroid;
};

// Each expected solid found once among the read ones, at its centroid
// within 1e-7 and with its volume within 1e-9.
void expect_same_solids(std::vector<PlacedSolid> read, const std::vector<PlacedSolid>& expected,
                        std::string_view reader) {
  SCOPED_TRACE(std::string(reader));
  ASSERT_EQ(read.size(), expected.size());
  for (const PlacedSolid& e : expected) {
    const auto at = std::find_if(read.begin(), read.end(), [&](const PlacedSolid& r) {
      return core::distance(r.centroid, e.centroid) <= 1e-7 * (1.0 + core::distance(e.centroid, Point3{}));
    });
    ASSERT_NE(at, read.end()) << "no solid at " << e.centroid.x << " " << e.centroid.y << " " << e.centroid.z;
    EXPECT_NEAR(at->volume, e.volume, 1e-9 * e.volume);
    read.erase(at);
  }
}

// The solids this system's importer reads from the text (each exact), and
// OCCT's reader (each valid) where the build has it, checked against the
// expected ones.
void expect_read_back_solids(const std::string& text, const std::vector<PlacedSolid>& expected) {
  const auto back = static_cast<const ModelerExt&>(kKernel).import_step(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  std::vector<PlacedSolid> ours;
  for (const auto& body : back->bodies) {
    EXPECT_TRUE(body.exact) << body.name;
    const auto mass = kModeler.body_mass_properties(body.body);
    ASSERT_TRUE(mass.has_value());
    ours.push_back({mass->volume, mass->centroid});
  }
  expect_same_solids(ours, expected, "this system's importer");
#ifndef LV_OCCT_STEP_READER
  GTEST_SKIP() << "OCCT's development packages were not found when this build was configured";
#else
  const TempFolder folder;
  const std::filesystem::path file = folder.path() / "assembly.step";
  std::ofstream(file, std::ios::binary) << text;
  std::FILE* pipe = ::popen(fmt::format("{} --solids '{}'", LV_OCCT_STEP_READER, file.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<PlacedSolid> occt;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    EXPECT_NE(line.find("\"valid\":true"), std::string::npos) << line;
    PlacedSolid s{number_after(line, "volume").value_or(0.0), {}};
    const char* at = line.c_str() + line.find("\"centroid\":[") + 12;
    char* end = nullptr;
    s.centroid.x = std::strtod(at, &end);
    s.centroid.y = std::strtod(end + 1, &end);
    s.centroid.z = std::strtod(end + 1, &end);
    occt.push_back(s);
    line.clear();
  }
  ::pclose(pipe);
  expect_same_solids(occt, expected, "OCCT");
#endif
}

// An assembly's parts as the document exports them: a drilled block shown
// by three components (each turned and moved) and a ball shown by one. The
// block is written once with three placed copies, the ball moved into
// place; OCCT reads four valid solids, each with its volume at its place,
// and so does this system's importer.
TEST(StepOcctAssembly, PlacedCopiesReadWithEachSolidsVolumeAndPlace) {
  const double r = 1.5;
  const BodyHandle block = value(kModeler.boolean(value(kModeler.make_box({0, 0, 0}, {8, 6, 4})),
                                                  value(kModeler.make_cylinder({3, 2, -1}, {0, 0, 1}, r, 6)),
                                                  BooleanOp::Cut));
  const double block_volume = 8.0 * 6.0 * 4.0 - core::kPi * r * r * 4.0;
  const BodyHandle ball = value(kModeler.make_sphere({0, 0, 0}, 2.0));
  const double ball_volume = 4.0 / 3.0 * core::kPi * 8.0;
  const auto block_mass = kModeler.body_mass_properties(block);
  ASSERT_TRUE(block_mass.has_value());
  ASSERT_NEAR(block_mass->volume, block_volume, 1e-9 * block_volume);
  const auto moved = [](core::Matrix4 m, Vector3 t) {
    m.w = m.w + core::Vector4{t.x, t.y, t.z, 0.0};
    return m;
  };
  const std::vector<core::Matrix4> places{
      core::Matrix4::identity(),
      moved(turn_about(core::normalize(Vector3{1, 2, 3}), 0.7, {4, 3, 2}), {20, 0, 0}),
      moved(turn_about({0, 0, 1}, core::kPi / 2.0, {0, 0, 0}), {0, -30, 5}),
  };
  const core::Matrix4 ball_place = core::Matrix4::from_translation({0, 0, 40});
  std::vector<PlacedBody> placed;
  std::vector<PlacedSolid> expected;
  for (const core::Matrix4& m : places) {
    placed.push_back({block, m});
    const core::Vector4 c = m * core::Vector4{block_mass->centroid.x, block_mass->centroid.y,
                                             block_mass->centroid.z, 1.0};
    expected.push_back({block_volume, {c.x, c.y, c.z}});
  }
  placed.push_back({ball, ball_place});
  expected.push_back({ball_volume, {0, 0, 40}});
  const auto text = kModeler.export_step_placed(placed, "assembly");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(count_of(*text, "MAPPED_ITEM("), 3u);
  EXPECT_EQ(count_of(*text, "MANIFOLD_SOLID_BREP("), 2u);
  // The block's geometry is written once, as in a file of one block and
  // the ball.
  const auto alone =
      kModeler.export_step(std::vector{block, value(modeling::transform_body(ball, ball_place))}, "block");
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(count_of(*text, "CYLINDRICAL_SURFACE("), count_of(*alone, "CYLINDRICAL_SURFACE("));
  EXPECT_EQ(count_of(*text, "PCURVE("), count_of(*alone, "PCURVE("));

  expect_read_back_solids(*text, expected);
}

}  // namespace
}  // namespace lv::interface::occt_reading

namespace lv::interface::occt_reading {
namespace {

// A STEP file holding a drilled block placed three times (one at its own
// place) and a ball, opened and written again: the placed blocks stay the
// block's copies and are written as its one solid with three copies; once a
// copy is edited (a cut) or scaled or mirrored, that body is written on its
// own and the rest stay copies, while a copy moved rigidly stays a copy. Placed in an assembly, the copies are placed by the
// assembly's motion after their own. Every time both readers find each body valid at its
// place with its volume.
TEST(StepOcctAssembly, ReadFileWrittenAgainKeepsItsCopiesUntilOneIsEdited) {
  const double r = 1.5;
  const BodyHandle block = value(kModeler.boolean(value(kModeler.make_box({0, 0, 0}, {8, 6, 4})),
                                                  value(kModeler.make_cylinder({3, 2, -1}, {0, 0, 1}, r, 6)),
                                                  BooleanOp::Cut));
  const BodyHandle ball = value(kModeler.make_sphere({0, 0, 0}, 2.0));
  const std::vector<PlacedBody> placed{
      {block, core::Matrix4::identity()},
      {block, turn_about(core::normalize(Vector3{1, 2, 3}), 0.7, {24, 3, 2})},
      {ball, core::Matrix4::from_translation({0, 0, 40})},
      {block, turn_about({0, 0, 1}, core::kPi / 2.0, {0, -30, 5})},
  };
  const auto file = kModeler.export_step_placed(placed, "assembly");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  const auto opened = static_cast<const ModelerExt&>(kKernel).import_step(*file);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  ASSERT_EQ(opened->bodies.size(), 4u);

  std::vector<BodyHandle> bodies;
  for (const auto& b : opened->bodies) bodies.push_back(b.body);
  // The bodies of the file as a user has them now, each with its volume and
  // centroid.
  const auto solids_of = [&](const std::vector<BodyHandle>& list) {
    std::vector<PlacedSolid> out;
    for (const BodyHandle& b : list) {
      const auto mass = kModeler.body_mass_properties(b);
      EXPECT_TRUE(mass.has_value());
      if (mass) out.push_back({mass->volume, mass->centroid});
    }
    return out;
  };
  std::size_t marked = 0;
  for (const BodyHandle& b : bodies) marked += adapter::step_copy_of(b) != nullptr ? 1 : 0;
  // The three blocks are copies of one solid, the one at its own place
  // too; the ball is placed once.
  EXPECT_EQ(marked, 3u);

  const auto again = kModeler.export_step(bodies, "again");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(count_of(*again, "MAPPED_ITEM("), 3u);
  EXPECT_EQ(count_of(*again, "MANIFOLD_SOLID_BREP("), 2u);
  expect_read_back_solids(*again, solids_of(bodies));

  // The file's bodies placed once more, as an assembly shows the file: the
  // blocks are still one solid with three copies, each placed by both
  // motions.
  const core::Matrix4 shown = turn_about(core::normalize(Vector3{0, 1, 1}), 0.4, {-5, 7, 1});
  std::vector<PlacedBody> in_assembly;
  std::vector<BodyHandle> moved;
  for (const BodyHandle& b : bodies) {
    in_assembly.push_back({b, shown});
    moved.push_back(value(modeling::transform_body(b, shown)));
  }
  const auto shown_text = kModeler.export_step_placed(in_assembly, "shown");
  ASSERT_TRUE(shown_text.has_value()) << shown_text.error().message;
  EXPECT_EQ(count_of(*shown_text, "MAPPED_ITEM("), 3u);
  EXPECT_EQ(count_of(*shown_text, "MANIFOLD_SOLID_BREP("), 2u);
  expect_read_back_solids(*shown_text, solids_of(moved));

  // Each block in turn edited or moved. A cut, a scaling or a mirroring
  // makes that body a solid of its own and the others stay copies; a rigid
  // move (a turn then a shift, which do not commute, so that the file shows
  // the order the placements compose in) leaves it a copy, placed by the
  // move after its own placement.
  enum class Edit { Cut, TurnedThenShifted, Scaled, Mirrored };
  const core::Matrix4 turned_then_shifted =
      core::Matrix4::from_translation({0, 0, -20}) * turn_about(core::normalize(Vector3{2, -1, 1}), 1.1, {4, 3, 2});
  struct Case {
    const char* name;
    Edit edit;
    bool copy;
  };
  const Case cases[] = {
      {"cut", Edit::Cut, false},
      {"turned then shifted", Edit::TurnedThenShifted, true},
      {"scaled", Edit::Scaled, false},
      {"mirrored", Edit::Mirrored, false},
  };
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const adapter::StepCopyOf* copy = adapter::step_copy_of(bodies[i]);
    if (copy == nullptr) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("body {} {}", i, c.name));
      std::vector<BodyHandle> edited = bodies;
      switch (c.edit) {
        case Edit::Cut: {
          // A notch of a ball about the block's vertical edge at (8, 6).
          const core::Vector4 at = copy->placement * core::Vector4{8, 6, 2, 1};
          edited[i] = value(kModeler.boolean(bodies[i], value(kModeler.make_sphere({at.x, at.y, at.z}, 1.0)),
                                             BooleanOp::Cut));
          break;
        }
        case Edit::TurnedThenShifted: edited[i] = value(modeling::transform_body(bodies[i], turned_then_shifted)); break;
        case Edit::Scaled:
          edited[i] = value(modeling::transform_body(
              bodies[i], core::Matrix4::from_translation({0, 0, -20}) * core::Matrix4::from_scale(1.5)));
          break;
        case Edit::Mirrored:
          edited[i] = value(modeling::transform_body(
              bodies[i], core::Matrix4::from_translation({0, 0, -20}) * core::Matrix4::from_diagonal(1, -1, 1, 1)));
          break;
      }
      const adapter::StepCopyOf* kept = adapter::step_copy_of(edited[i]);
      ASSERT_EQ(kept != nullptr, c.copy);
      if (kept != nullptr) EXPECT_TRUE(kept->source.same_body(copy->source));
      const auto text = kModeler.export_step(edited, "edited");
      ASSERT_TRUE(text.has_value()) << text.error().message;
      EXPECT_EQ(count_of(*text, "MAPPED_ITEM("), c.copy ? 3u : 2u);
      EXPECT_EQ(count_of(*text, "MANIFOLD_SOLID_BREP("), c.copy ? 2u : 3u);
      expect_read_back_solids(*text, solids_of(edited));
    }
  }
}

}  // namespace
}  // namespace lv::interface::occt_reading

namespace lv::interface::occt_reading {
namespace {

// A STEP real: always with its point, to the last bit.
std::string step_real(double v) {
  std::string s = fmt::format("{:.17g}", v);
  if (s.find_first_of(".eE") == std::string::npos) s += ".";
  return s;
}

// One occurrence of a part in an assembly: its origin and its z and x axes.
struct Occurrence {
  Point3 origin;
  Vector3 z;
  Vector3 x;
};

// The part file `part` (one product, its shape representation #10 in
// context #11, its definition #5) made an assembly that places the part at
// each occurrence, as other systems write product structures.
std::string assembly_of(const std::string& part, const std::vector<Occurrence>& occurrences) {
  std::uint64_t next = 100000;
  std::string records;
  const auto add = [&](const std::string& record) {
    const std::uint64_t id = next++;
    records += fmt::format("#{}={};\n", id, record);
    return id;
  };
  const auto triple = [](double a, double b, double c) {
    return fmt::format("({},{},{})", step_real(a), step_real(b), step_real(c));
  };
  const auto frame = [&](const Occurrence& o) {
    const auto p = add("CARTESIAN_POINT(''," + triple(o.origin.x, o.origin.y, o.origin.z) + ")");
    const auto z = add("DIRECTION(''," + triple(o.z.x, o.z.y, o.z.z) + ")");
    const auto x = add("DIRECTION(''," + triple(o.x.x, o.x.y, o.x.z) + ")");
    return add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", p, z, x));
  };
  const auto own = frame({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
  const auto product = add("PRODUCT('assembly','assembly','',(#8))");
  const auto formation = add(fmt::format("PRODUCT_DEFINITION_FORMATION('','',#{})", product));
  const auto definition = add(fmt::format("PRODUCT_DEFINITION('design','',#{},#9)", formation));
  const auto shape = add(fmt::format("PRODUCT_DEFINITION_SHAPE('','',#{})", definition));
  const auto representation = add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#11)", own));
  add(fmt::format("SHAPE_DEFINITION_REPRESENTATION(#{},#{})", shape, representation));
  for (std::size_t k = 0; k < occurrences.size(); ++k) {
    const auto at = frame(occurrences[k]);
    const auto usage = add(fmt::format("NEXT_ASSEMBLY_USAGE_OCCURRENCE('{}','','',#{},#5,$)", k, definition));
    const auto usage_shape = add(fmt::format("PRODUCT_DEFINITION_SHAPE('','',#{})", usage));
    const auto moved = add(fmt::format("ITEM_DEFINED_TRANSFORMATION('','',#{},#{})", own, at));
    const auto relation = add(fmt::format(
        "(REPRESENTATION_RELATIONSHIP('','',#10,#{})REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{})"
        "SHAPE_REPRESENTATION_RELATIONSHIP())",
        representation, moved));
    add(fmt::format("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#{},#{})", relation, usage_shape));
  }
  std::string out = part;
  out.insert(out.rfind("ENDSEC;"), records);
  return out;
}

// A part of a drilled block and a ball placed three times by an assembly's
// product structure (at its own place, moved, turned about a slanted axis
// and moved; or with no occurrence at the part's own place, so that the
// solids the copies are placed from are held by the copies alone): the six
// bodies read are copies of the part's two solids, and written again the
// file holds the two solids once with six placed copies and no other solid;
// OCCT and this system's importer read both files with every solid valid in
// place with its volume.
TEST(StepOcctAssembly, ProductStructureReadAndWrittenAgainKeepsEachPartOnce) {
  const double r = 1.5;
  const BodyHandle block = value(kModeler.boolean(value(kModeler.make_box({0, 0, 0}, {8, 6, 4})),
                                                  value(kModeler.make_cylinder({3, 2, -1}, {0, 0, 1}, r, 6)),
                                                  BooleanOp::Cut));
  const BodyHandle ball = value(kModeler.make_sphere({4, 3, 10}, 2.0));
  const auto part = kModeler.export_step(std::vector{block, ball}, "part");
  ASSERT_TRUE(part.has_value()) << part.error().message;
  const Occurrence slanted{{0, -40, 7}, {1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0}, {2.0 / 3.0, -2.0 / 3.0, 1.0 / 3.0}};
  const std::vector<Occurrence> cases[] = {
      {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {{30, 0, 0}, {0, 0, 1}, {0, 1, 0}}, slanted},
      {{{0, 0, 50}, {0, 0, 1}, {1, 0, 0}}, {{30, 0, 0}, {0, 0, 1}, {0, 1, 0}}, slanted},
  };
  for (const std::vector<Occurrence>& occurrences : cases) {
    SCOPED_TRACE(fmt::format("first occurrence at z {}", occurrences.front().origin.z));
    const std::string file = assembly_of(*part, occurrences);
    const auto opened = static_cast<const ModelerExt&>(kKernel).import_step(file);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    ASSERT_EQ(opened->bodies.size(), 6u);
    std::vector<BodyHandle> bodies;
    std::vector<PlacedSolid> expected;
    for (const auto& b : opened->bodies) {
      EXPECT_NE(adapter::step_copy_of(b.body), nullptr) << b.name;
      bodies.push_back(b.body);
      const auto mass = kModeler.body_mass_properties(b.body);
      ASSERT_TRUE(mass.has_value());
      expected.push_back({mass->volume, mass->centroid});
    }
    expect_read_back_solids(file, expected);

    const auto again = kModeler.export_step(bodies, "again");
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(count_of(*again, "MAPPED_ITEM("), 6u);
    EXPECT_EQ(count_of(*again, "MANIFOLD_SOLID_BREP("), 2u);
    expect_read_back_solids(*again, expected);
  }
}

}  // namespace
}  // namespace lv::interface::occt_reading

