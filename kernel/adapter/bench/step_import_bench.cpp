// STEP import from bytes to exact bodies (and, by the model import, to display
// meshes as well): files written by the exporter from
// a grid of construction primitives (boxes, cylinders and spheres, one
// shell each), imported with their layout; the counter is the time per face
// of the file (goal: at most 1 ms).

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/model_import.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/io/bench/bench_file.hpp"
#include "kernel/io/bench/process_cpu.hpp"
#include "kernel/io/step_import_report.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/imported_faces.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/swept_solid.hpp"

namespace lv::adapter {
namespace {

struct GridFile {
  std::string text;
  std::size_t faces = 0;
};

// n boxes, n cylinders and n spheres side by side.
GridFile primitive_grid(int n) {
  std::vector<api::BodyHandle> bodies;
  GridFile out;
  for (int i = 0; i < n; ++i) {
    const double x = 10.0 * i;
    bodies.push_back(*modeling::make_box({x, 0, 0}, {x + 4, 3, 2}));
    bodies.push_back(*modeling::make_cylinder({x, 10, 0}, {0, 0, 1}, 2.0, 5.0));
    bodies.push_back(*modeling::make_sphere({x, 20, 0}, 3.0));
    out.faces += 6 + 6 + 4;
  }
  out.text = *export_step(bodies, "grid");
  return out;
}

void BM_StepImportPrimitiveGrid(benchmark::State& state) {
  const GridFile file = primitive_grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto imported = import_step_flagged(file.text);
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
  }
  state.counters["faces"] = static_cast<double>(file.faces);
  state.counters["time_per_face"] = benchmark::Counter(static_cast<double>(file.faces),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(file.text.size() * state.iterations()));
}
BENCHMARK(BM_StepImportPrimitiveGrid)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

using lv::bench::bench_file_text;

// The file named by LV_STEP_BENCH_FILE (skipped without it), parsed and
// imported as the program opens it, to be timed beside another system's
// reader on the same file: cold, what the kernel remembers of faces and
// curves by their content forgotten before each iteration (outside the
// timing), as a file is opened once. The counter process_cpu_ms is the
// processor time of an import, the worker pool's threads with the caller's.
void BM_StepImportFile(benchmark::State& state) {
  const std::optional<std::string> file = bench_file_text(state);
  if (!file) return;
  const std::string& text = *file;
  std::vector<ImportedBody> last;
  double cpu_ms = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    last.clear();
    state.ResumeTiming();
    const double cpu0 = lv::bench::process_cpu_ms();
    auto imported = import_step(text);
    cpu_ms += lv::bench::process_cpu_ms() - cpu0;
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
    last = std::move(imported->bodies);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["process_cpu_ms"] = cpu_ms / static_cast<double>(state.iterations());
  // A body kept as a mesh (its exact solid refused) is told from an exact
  // one; the exact bodies' volume (measured after the timing) tells a
  // reading that changed.
  double volume = 0.0;
  std::size_t exact = 0;
  for (const ImportedBody& b : last) {
    if (!b.exact) continue;
    ++exact;
    if (const auto mass = body_mass_properties(b.body)) volume += mass->volume;
  }
  state.counters["bodies"] = static_cast<double>(last.size());
  state.counters["exact"] = static_cast<double>(exact);
  state.counters["volume"] = volume;
}
BENCHMARK(BM_StepImportFile)->Unit(benchmark::kMillisecond);

// The same file imported as BM_StepImportFile imports it, then each exact
// body's mass properties asked for once, as the program asks for them when
// it finishes the imported bodies: the import and what it leaves to the
// first request, timed together (the difference from BM_StepImportFile is
// that request's).
void BM_StepImportFileMeasured(benchmark::State& state) {
  const std::optional<std::string> file = bench_file_text(state);
  if (!file) return;
  const std::string& text = *file;
  std::vector<ImportedBody> last;
  double volume = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    last.clear();
    state.ResumeTiming();
    auto imported = import_step(text);
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    volume = 0.0;
    for (const ImportedBody& b : imported->bodies) {
      if (!b.exact) continue;
      if (const auto mass = body_mass_properties(b.body)) volume += mass->volume;
    }
    benchmark::DoNotOptimize(volume);
    last = std::move(imported->bodies);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["volume"] = volume;
}
BENCHMARK(BM_StepImportFileMeasured)->Unit(benchmark::kMillisecond);

// A smooth loft through n sections (n >= 2), 5 apart along z: each a closed
// chain of four cubic Béziers whose bulge and turn change from section to
// section, so that the sides are B-spline surfaces through all sections. The
// file the exporter writes of it; with LV_STEP_BENCH_LOFT_DIR set, also kept
// there as loft<n>.step (to be read by another system's reader beside ours).
// With `round`, each section is a circle instead (its radius and centre
// changing likewise): the sides are then one closed B-spline surface, whose
// face the import splits at a seam; kept as round_loft<n>.step.
std::string loft_file(int n, bool round) {
  std::vector<sections::PlanarProfile> profiles;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n - 1);
    const double r = 10.0 + 3.0 * std::sin(3.0 * t) + 2.0 * t;
    if (round) {
      sections::PlanarProfile profile;
      profile.outer = sections::profile::Circle{{2.0 * std::sin(2.0 * t), 1.5 * t}, r};
      profile.plane = {{0, 0, 5.0 * i}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      profiles.push_back(profile);
      continue;
    }
    const double k = 0.45 + 0.25 * std::cos(5.0 * t);
    const double turn = 0.6 * t;
    const auto at = [&](double x, double y) {
      return core::Point2{x * std::cos(turn) - y * std::sin(turn), x * std::sin(turn) + y * std::cos(turn)};
    };
    sections::profile::Segments path;
    path.start = at(r, 0);
    path.segments = {
        sections::profile::Cubic{at(r, k * r), at(k * r, 0.8 * r), at(0, 0.8 * r)},
        sections::profile::Cubic{at(-k * r, 0.8 * r), at(-r, k * r), at(-r, 0)},
        sections::profile::Cubic{at(-r, -k * r), at(-k * r, -0.8 * r), at(0, -0.8 * r)},
        sections::profile::Cubic{at(k * r, -0.8 * r), at(r, -k * r), at(r, 0)},
    };
    sections::PlanarProfile profile;
    profile.outer = path;
    profile.plane = {{0, 0, 5.0 * i}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    profiles.push_back(profile);
  }
  const auto body = modeling::loft(profiles, false);
  if (!body) return {};
  const std::vector<api::BodyHandle> bodies{*body};
  const std::string name = fmt::format("{}loft{}", round ? "round_" : "", n);
  auto text = export_step(bodies, name);
  if (!text) return {};
  if (const char* dir = std::getenv("LV_STEP_BENCH_LOFT_DIR")) {
    std::ofstream(fmt::format("{}/{}.step", dir, name), std::ios::binary) << *text;
  }
  return *text;
}

// The loft's file imported as BM_StepImportFile imports a file (cold); the
// second argument 1 for the round sections.
void BM_StepImportLoft(benchmark::State& state) {
  const std::string text = loft_file(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (text.empty()) {
    state.SkipWithError("the loft or its file was refused");
    return;
  }
  double volume = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    state.ResumeTiming();
    auto imported = import_step(text);
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
    state.PauseTiming();
    volume = 0.0;
    for (const ImportedBody& b : imported->bodies) {
      if (!b.exact) continue;
      if (const auto mass = body_mass_properties(b.body)) volume += mass->volume;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["volume"] = volume;
}
BENCHMARK(BM_StepImportLoft)->ArgsProduct({{8, 24}, {0, 1}})->Unit(benchmark::kMillisecond);

// The chord tolerance the program opens a file's display meshes at.
constexpr double kOpenChordTolerance = 0.05;

// The same file opened as a model: its exact bodies with their display
// meshes, whose meshing is the solids' meshing test (the meshes the test
// makes are the display meshes, found again by their content). Cold as
// BM_StepImportFile is; the counters are the display triangles and bodies.
void BM_ModelImportFile(benchmark::State& state) {
  const std::optional<std::string> file = bench_file_text(state);
  if (!file) return;
  const std::string& text = *file;
  std::size_t triangles = 0;
  std::size_t bodies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    state.ResumeTiming();
    auto imported = import_model(text, kOpenChordTolerance);
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
    triangles = 0;
    for (const ModelDisplayBody& b : imported->bodies) triangles += b.mesh.indices.size() / 3;
    bodies = imported->bodies.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["bodies"] = static_cast<double>(bodies);
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ModelImportFile)->Unit(benchmark::kMillisecond);

// The model import: exact bodies plus a display mesh of each at 0.01.
void BM_ModelImportPrimitiveGrid(benchmark::State& state) {
  const GridFile file = primitive_grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto imported = import_model(file.text, 0.01);
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
  }
  state.counters["faces"] = static_cast<double>(file.faces);
  state.counters["time_per_face"] = benchmark::Counter(static_cast<double>(file.faces),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelImportPrimitiveGrid)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// An assembly: one part (a box, a cylinder and a sphere, written by the
// exporter: definition #5, representation #10, context #11) placed n times
// by an assembly product, each occurrence a NEXT_ASSEMBLY_USAGE_OCCURRENCE
// with its transformed representation relationship, 10 apart along x. The
// faces counted are those of all placed copies (16 per occurrence).
GridFile assembly(int n) {
  std::vector<api::BodyHandle> part{*modeling::make_box({0, 0, 0}, {4, 3, 2}),
                                    *modeling::make_cylinder({0, 10, 0}, {0, 0, 1}, 2.0, 5.0),
                                    *modeling::make_sphere({0, 20, 0}, 3.0)};
  GridFile out;
  out.text = *export_step(part, "part");
  std::string data;
  int next = 100000;
  const auto add = [&](const std::string& record) {
    data += fmt::format("#{}={};\n", next, record);
    return next++;
  };
  const int origin = add("CARTESIAN_POINT('',(0.,0.,0.))");
  const int z = add("DIRECTION('',(0.,0.,1.))");
  const int x = add("DIRECTION('',(1.,0.,0.))");
  const int identity = add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", origin, z, x));
  const int product = add("PRODUCT('assembly','assembly','',(#8))");
  const int formation = add(fmt::format("PRODUCT_DEFINITION_FORMATION('','',#{})", product));
  const int definition = add(fmt::format("PRODUCT_DEFINITION('design','',#{},#9)", formation));
  const int shape = add(fmt::format("PRODUCT_DEFINITION_SHAPE('','',#{})", definition));
  const int representation = add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#11)", identity));
  add(fmt::format("SHAPE_DEFINITION_REPRESENTATION(#{},#{})", shape, representation));
  for (int k = 0; k < n; ++k) {
    const int at = add(fmt::format("CARTESIAN_POINT('',({}.,0.,0.))", 10 * k));
    const int placement = add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", at, z, x));
    const int usage = add(fmt::format("NEXT_ASSEMBLY_USAGE_OCCURRENCE('{}','','',#{},#5,$)", k, definition));
    const int usage_shape = add(fmt::format("PRODUCT_DEFINITION_SHAPE('','',#{})", usage));
    const int op = add(fmt::format("ITEM_DEFINED_TRANSFORMATION('','',#{},#{})", identity, placement));
    const int relation = add(fmt::format(
        "(REPRESENTATION_RELATIONSHIP('','',#10,#{})REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{})"
        "SHAPE_REPRESENTATION_RELATIONSHIP())",
        representation, op));
    add(fmt::format("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#{},#{})", relation, usage_shape));
  }
  out.text.insert(out.text.rfind("ENDSEC;"), data);
  out.faces = 16 * static_cast<std::size_t>(n);
  return out;
}

// The assembly to exact bodies: every shell converted once, then placed.
// With LV_STEP_BENCH_WRITE_DIR, the file is kept there as assembly<n>.step.
void BM_StepImportAssembly(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const GridFile file = assembly(n);
  if (const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR")) {
    std::ofstream(fmt::format("{}/assembly{}.step", dir, n), std::ios::binary) << file.text;
  }
  for (auto _ : state) {
    auto imported = import_step_flagged(file.text);
    if (!imported || imported->bodies.size() != 3 * static_cast<std::size_t>(n)) {
      state.SkipWithError(imported ? "assembly did not give one body per shell and occurrence"
                                   : imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
  }
  state.counters["faces"] = static_cast<double>(file.faces);
  state.counters["time_per_face"] = benchmark::Counter(static_cast<double>(file.faces),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepImportAssembly)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The same assembly through the model import (display meshes at 0.01 moved
// to every occurrence).
void BM_ModelImportAssembly(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const GridFile file = assembly(n);
  for (auto _ : state) {
    auto imported = import_model(file.text, 0.01);
    if (!imported || imported->bodies.size() != 3 * static_cast<std::size_t>(n)) {
      state.SkipWithError(imported ? "assembly did not give one display body per shell and occurrence"
                                   : imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
  }
  state.counters["faces"] = static_cast<double>(file.faces);
  state.counters["time_per_face"] = benchmark::Counter(static_cast<double>(file.faces),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelImportAssembly)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The mesh-only fallback's tessellation of the reader's own geometry: the
// shells of the primitive grid converted once, then meshed at the import's
// 0.05 (clamped to each shell) by the imported-face pipeline; time per face.
void BM_ImportedShellTessellation(benchmark::State& state) {
  const GridFile file = primitive_grid(static_cast<int>(state.range(0)));
  const auto model = io::load_step(file.text);
  if (!model) {
    state.SkipWithError("grid file did not load");
    return;
  }
  std::vector<io::StepCompressedShell> shells;
  for (const ShellWorkItem& item : step_shell_work_items(*model)) {
    const auto* shell = model->closed_shell.find(item.id);
    if (shell == nullptr) {
      state.SkipWithError("a shell is missing");
      return;
    }
    auto converted = io::step_import_report(shell->cfs_faces, *model);
    if (!converted) {
      state.SkipWithError("a shell did not convert");
      return;
    }
    shells.push_back(std::move(converted->shell));
  }
  for (auto _ : state) {
    for (const io::StepCompressedShell& shell : shells) {
      const meshing::ImportedShellMesh mesh = meshing::tessellate_imported_shell(shell, kFallbackTolerance);
      if (!mesh.mesh || mesh.dropped_faces != 0) {
        state.SkipWithError("a shell did not mesh whole");
        return;
      }
      benchmark::DoNotOptimize(mesh.mesh->indices.data());
    }
  }
  state.counters["faces"] = static_cast<double>(file.faces);
  state.counters["time_per_face"] = benchmark::Counter(static_cast<double>(file.faces),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportedShellTessellation)->Arg(10)->Unit(benchmark::kMillisecond);

// A cube of side k whose faces are cut into k x k unit squares, each written
// as two triangular POLY_LOOP FACEs wound outwards: 12 k^2 facets sharing
// their points, one closed faceted shell.
GridFile faceted_cube(int k) {
  std::map<std::array<int, 3>, int> ids;
  std::string points;
  std::string faces;
  int next = 1;
  const auto point = [&](std::array<int, 3> p) {
    const auto [it, added] = ids.emplace(p, next);
    if (added) points += fmt::format("#{}=CARTESIAN_POINT('',({}.,{}.,{}.));\n", next++, p[0], p[1], p[2]);
    return it->second;
  };
  std::vector<int> face_ids;
  std::vector<std::array<int, 3>> triangles;
  // Axis a fixed at 0 or k; (u, v) the other two axes in right-handed order.
  for (int a = 0; a < 3; ++a) {
    const int u = (a + 1) % 3;
    const int v = (a + 2) % 3;
    for (const int side : {0, k}) {
      for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
          std::array<int, 3> c[4];
          for (int q = 0; q < 4; ++q) {
            c[q][static_cast<std::size_t>(a)] = side;
            c[q][static_cast<std::size_t>(u)] = i + (q == 1 || q == 2 ? 1 : 0);
            c[q][static_cast<std::size_t>(v)] = j + (q >= 2 ? 1 : 0);
          }
          // (0, 1, 2, 3) winds about +a; the face at 0 looks along -a.
          const int p0 = point(c[0]), p1 = point(c[1]), p2 = point(c[2]), p3 = point(c[3]);
          if (side == k) {
            triangles.push_back({p0, p1, p2});
            triangles.push_back({p0, p2, p3});
          } else {
            triangles.push_back({p0, p2, p1});
            triangles.push_back({p0, p3, p2});
          }
        }
      }
    }
  }
  for (const auto& t : triangles) {
    const int loop = next++;
    const int bound = next++;
    const int face = next++;
    faces += fmt::format("#{}=POLY_LOOP('',(#{},#{},#{}));\n#{}=FACE_OUTER_BOUND('',#{},.T.);\n#{}=FACE('',(#{}));\n",
                         loop, t[0], t[1], t[2], bound, loop, face, bound);
    face_ids.push_back(face);
  }
  std::string shell = fmt::format("#{}=CLOSED_SHELL('',(", next);
  for (std::size_t i = 0; i < face_ids.size(); ++i) shell += fmt::format("{}#{}", i == 0 ? "" : ",", face_ids[i]);
  shell += fmt::format("));\n#{}=FACETED_BREP('',#{});\n", next + 1, next);
  GridFile out;
  out.faces = triangles.size();
  out.text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
             "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
             points + faces + shell + "ENDSEC;\nEND-ISO-10303-21;\n";
  return out;
}

// About 20,000 facets (k = 41: 20,172) to one exact planar solid.
void BM_StepImportFacetedCube(benchmark::State& state) {
  const GridFile file = faceted_cube(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto imported = import_step_flagged(file.text);
    if (!imported || imported->bodies.size() != 1 || !imported->bodies[0].exact) {
      state.SkipWithError(imported ? "faceted cube did not import as one exact body" : imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
  }
  state.counters["faces"] = static_cast<double>(file.faces);
  state.counters["time_per_face"] = benchmark::Counter(static_cast<double>(file.faces),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepImportFacetedCube)->Arg(8)->Arg(41)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter
