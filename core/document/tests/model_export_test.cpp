#include "core/document/model_export.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/drawing/document.hpp"
#include "core/mesh_export/stl_weld.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::document {
namespace {

using mesh_export::ExportFormat;
namespace fs = std::filesystem;

// One kernel object shared by the tests and built on first use; it is const, so no test can
// reconfigure it for the next.
const interface::KernelObject& kernel_object() {
  static const interface::KernelObject object;
  return object;
}

// A kernel that offers no modelling, and one whose modeller cannot even be
// reached without a crash.
class NoModelKernel : public interface::Kernel {
 public:
  // This name turns up in the expected refusal message.
  std::string kernel_name() const override { return "viewer-only"; }
  std::expected<adapter::ImportedModel, api::KernelError> import_model(std::string_view content,
                                                                       double tolerance) const override {
    return kernel_object().import_model(content, tolerance);
  }
  // The modeller returned here does work, so an export that skipped offers_modeler() would succeed
  // and the refusal test would notice.
  const interface::Modeler& modeler() const override { return kernel_object(); }
  bool offers_modeler() const override { return false; }
};
class CrashingKernel : public NoModelKernel {
 public:
  // Throws only when the modeller is fetched. The kernel has to claim that it offers one, or the
  // export would be refused before it got this far.
  const interface::Modeler& modeler() const override { throw std::runtime_error("modeller gone"); }
  bool offers_modeler() const override { return true; }
};

// Owns a fresh folder for one test and deletes it with its contents at the end of the scope, also
// when an ASSERT returns early.
class ExportFolder {
 public:
  ExportFolder() {
    // mkdtemp overwrites the X characters in place, so it needs a writable string, and the path
    // may be stored only after the call.
    std::string pattern = (fs::temp_directory_path() / "lv-model-export-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ExportFolder() {
    // The overload with an error code does not throw for file system errors; an exception leaving
    // a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads raw bytes, so blanks and line breaks are kept. A file that cannot be opened gives an empty
// vector instead of an error.
std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Unwraps a body inside expressions and initialiser lists, where ASSERT cannot stand. An error
// becomes an exception, which ends the test with the kernel's message.
api::BodyHandle must(std::expected<api::BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

// Turns a circle of radius minor, centred major away from the z axis, once around that axis. The
// major radius must exceed the minor one, or the circle would cross the axis; the volume is then 2
// * pi^2 * major * minor^2.
api::BodyHandle torus_body(double major, double minor) {
  // The plane's second axis is the world's z, so the circle's centre {major, 0} lies on the x
  // axis. The normal is -y because x cross z gives -y.
  const sections::PlaneFrame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto face = must(kernel_object().face_from_profile(xz, sections::profile::Circle{{major, 0}, minor}, {}));
  return must(kernel_object().revolve(face, {0, 0, 0}, {0, 0, 1}, 360));
}

// Registers a part whose document has no features and whose bodies are placed directly in the
// regeneration result. This way a test can export any solid, or none at all, without a feature
// that builds it. The bodies are called b0, b1 and so on by position.
std::string add_part(DocumentRegistry& registry, std::string name, std::vector<api::BodyHandle> bodies) {
  part::RegenOutcome outcome;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    outcome.bodies.push_back({.id = "b" + std::to_string(i), .name = "Body", .handle = bodies[i]});
  }
  const std::string id = registry.next_model_id();
  registry.add(std::make_shared<OpenPart>(
      id, new_part_state(part::empty_part_document(std::move(name)),
                         std::make_shared<part::RegenOutcome>(std::move(outcome)), 1)));
  return id;
}

// The source is stored as a path only and is not read here, so a test may name a file that does
// not exist. The meshes may likewise be null or undecodable.
std::string add_imported(DocumentRegistry& registry, std::string name, std::string source,
                         std::vector<part::SharedBytes> meshes) {
  const std::string id = registry.next_model_id();
  registry.add(ImportedModel{.summary = {.model_id = id, .name = std::move(name), .source_path = std::move(source),
                                         .kind = part::ModelKind::Imported},
                             .meshes = std::move(meshes)});
  return id;
}

// The volume a closed triangle mesh encloses (divergence theorem).
double enclosed_volume(const mesh_export::WeldedMesh& mesh) {
  // Each triangle spans a tetrahedron with the origin, and a . (b x c) is six times its signed
  // volume. Over a closed mesh with outward winding the parts outside the body cancel, so the
  // origin may lie anywhere. An inconsistent winding would spoil the sum.
  double six_v = 0.0;
  for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
    // Triangles hold vertex numbers and each vertex takes three floats, hence the factor 3 on both
    // levels.
    const float* a = mesh.vertices.data() + 3 * mesh.triangles[3 * t];
    const float* b = mesh.vertices.data() + 3 * mesh.triangles[3 * t + 1];
    const float* c = mesh.vertices.data() + 3 * mesh.triangles[3 * t + 2];
    // Widened to double before multiplying, so the products do not lose digits in float precision.
    six_v += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
             double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
             double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
  }
  return six_v / 6.0;
}

// A unit square of four vertices and two triangles that form a single face. It is not closed,
// which is enough for tests that count triangles or compare coordinates.
api::MeshBuffers square_mesh() {
  api::MeshBuffers m;
  m.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  m.indices = {0, 1, 2, 0, 2, 3};
  m.face_ranges = {{0, 6}};
  m.face_ids = {0};
  return m;
}

TEST(ExportFormatByName, NamesInAnyCase) {
  struct Case {
    const char* name;
    std::optional<ExportFormat> format;
  };
  // Upper and lower case are equal, but nothing is trimmed: "stp " with its trailing blank is
  // refused, and so are an empty name and one with extra bytes after "step".
  const Case cases[] = {
      {"STEP", ExportFormat::Step}, {"Stp", ExportFormat::Step}, {"step", ExportFormat::Step},
      {"stl", ExportFormat::Stl},   {"3MF", ExportFormat::ThreeMf}, {"Obj", ExportFormat::Obj},
      {"stp ", std::nullopt},       {"", std::nullopt},            {"step\xC3\x89", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto format = export_format_by_name(c.name);
    if (c.format) {
      ASSERT_TRUE(format.has_value());
      EXPECT_EQ(*format, *c.format);
    } else {
      ASSERT_FALSE(format.has_value());
      EXPECT_EQ(format.error().kind, ErrorKind::BadRequest);
    }
  }
  // The message quotes the name in lower case, as it was compared, and keeps the blank.
  EXPECT_EQ(export_format_by_name("STP ").error().message,
            "unknown export format 'stp ' (use \"step\", \"stl\", \"3mf\" or \"obj\")");
}

TEST(ModelExport, PartMeshesEncloseTheirSolidsVolume) {
  struct Case {
    const char* what;
    api::BodyHandle body;
    double volume;
  };
  const double pi = std::numbers::pi;
  // The sphere and torus are curved all over and the cylinder around its side, so their meshes
  // only approximate them. The torus volume is 2 * pi^2 * 30 * 64, about 37899.
  const Case cases[] = {
      {"sphere", must(kernel_object().make_sphere({1, 2, 3}, 12.0)), 4.0 / 3.0 * pi * 12 * 12 * 12},
      {"cylinder", must(kernel_object().make_cylinder({0, 0, 0}, {0, 0, 1}, 5.0, 20.0)), pi * 25 * 20},
      {"revolved torus", torus_body(30.0, 8.0), 2 * pi * pi * 30 * 8 * 8},
  };
  ExportFolder folder;
  DocumentRegistry registry;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = add_part(registry, c.what, {c.body});
    // The target has no extension, so the export appends one. From the second case on, p.stl,
    // p.obj and p.step already exist and are written over.
    const auto stl = export_model_file(kernel_object(), registry, id, (folder.path() / "p").string(),
                                       ExportFormat::Stl);
    ASSERT_TRUE(stl.has_value()) << stl.error().message;
    EXPECT_EQ(stl->path, (folder.path() / "p.stl").string());
    const auto bytes = read_all(stl->path);
    EXPECT_EQ(stl->bytes, bytes.size());
    // The fixed text before the part's name is 22 characters long, and the name follows it
    // directly in the STL header.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 22 + std::strlen(c.what)),
              std::string("Lumovessa binary STL: ") + c.what);
    const auto mesh = mesh_export::weld_stl(bytes);
    ASSERT_TRUE(mesh.has_value());
    // One percent leaves room for the flat triangles. A flipped or missing patch of any size would
    // shift the signed sum further than that.
    EXPECT_NEAR(enclosed_volume(*mesh), c.volume, 0.01 * c.volume);

    // The same part as OBJ: the same welded triangles as text.
    const auto obj = export_model_file(kernel_object(), registry, id, (folder.path() / "p.obj").string(),
                                       ExportFormat::Obj);
    ASSERT_TRUE(obj.has_value()) << obj.error().message;
    const auto text = read_all(obj->path);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 35), "# Lumovessa OBJ export (units: mm)\n");
    // And as STEP: the kernel's text, naming the solid's faces.
    const auto step = export_model_file(kernel_object(), registry, id, (folder.path() / "p").string(),
                                        ExportFormat::Step);
    ASSERT_TRUE(step.has_value()) << step.error().message;
    EXPECT_EQ(step->path, (folder.path() / "p.step").string());
    const auto step_text = read_all(step->path);
    EXPECT_EQ(std::string(step_text.begin(), step_text.begin() + 13), "ISO-10303-21;");
  }
}

TEST(ModelExport, TargetPathsTakeTheFormatsExtension) {
  ExportFolder folder;
  DocumentRegistry registry;
  const std::string id = add_part(registry, "P", {must(kernel_object().make_box({0, 0, 0}, {10, 10, 10}))});
  struct Case {
    const char* path;
    ExportFormat format;
    const char* written;
  };
  // An extension stays as typed if it names the requested format, in any case and with .stp
  // counting for STEP. Any other extension is treated as part of the name and the right one is
  // added: x.stl exported as 3MF becomes x.stl.3mf.
  const Case cases[] = {
      {"a.stp", ExportFormat::Step, "a.stp"},      {"a", ExportFormat::Step, "a.step"},
      {"b.STEP", ExportFormat::Step, "b.STEP"},    {"x.stl", ExportFormat::ThreeMf, "x.stl.3mf"},
      {"y.OBJ", ExportFormat::Obj, "y.OBJ"},       {"z.3mf", ExportFormat::Stl, "z.3mf.stl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = export_model_file(kernel_object(), registry, id, (folder.path() / c.path).string(), c.format);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->path, (folder.path() / c.written).string());
    EXPECT_TRUE(fs::exists(result->path));
    EXPECT_EQ(result->bytes, fs::file_size(result->path));
    EXPECT_TRUE(result->warnings.empty());
    EXPECT_TRUE(result->files.empty());
  }
  // A 10 mm cube welds to 8 vertices and 12 triangles.
  const auto obj = read_all(folder.path() / "y.OBJ");
  // The cube's six faces with four corners each would give 24 vertices if they were not merged
  // across faces.
  std::istringstream lines(std::string(obj.begin(), obj.end()));
  int vertices = 0, faces = 0;
  for (std::string line; std::getline(lines, line);) {
    // The blank after the letter matters: it keeps lines such as "vn" from being counted as
    // vertices.
    vertices += line.starts_with("v ");
    faces += line.starts_with("f ");
  }
  EXPECT_EQ(vertices, 8);
  EXPECT_EQ(faces, 12);
}

TEST(ModelExport, ImportedModelsExportTheirSourceOrStoredMeshes) {
  ExportFolder folder;
  const fs::path source = folder.path() / "in.step";
  // Carriage returns and a byte that is no valid UTF-8 would show up any conversion of line ends
  // or text encoding on the way.
  const std::string step_text = "ISO-10303-21;\r\nHEADER;\r\n/* any bytes at all \xFF */\r\nEND-ISO-10303-21;\r\n";
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // any export reads the file.
  std::ofstream(source, std::ios::binary) << step_text;
  DocumentRegistry registry;
  const auto good = std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(square_mesh()));
  const auto broken = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'K', 'D', 'M'});
  // Undecodable, good and null in one model: the export has to skip the first and last and still
  // use the middle one.
  const std::string mixed = add_imported(registry, "Plate 1", source.string(), {broken, good, nullptr});
  const std::string undecodable = add_imported(registry, "Junk", source.string(), {broken});
  // This source file is never created, though the model does have a good mesh.
  const std::string gone = add_imported(registry, "Gone", (folder.path() / "deleted.step").string(), {good});

  // STEP: a byte-for-byte copy of the source.
  const auto step = export_model_file(kernel_object(), registry, mixed, (folder.path() / "copy").string(),
                                      ExportFormat::Step);
  ASSERT_TRUE(step.has_value()) << step.error().message;
  const auto copied = read_all(step->path);
  EXPECT_EQ(std::string(copied.begin(), copied.end()), step_text);
  EXPECT_EQ(step->bytes, step_text.size());

  // The mesh formats take the meshes that decode.
  const auto stl = export_model_file(kernel_object(), registry, mixed, (folder.path() / "m").string(),
                                     ExportFormat::Stl);
  ASSERT_TRUE(stl.has_value());
  // A binary STL has an 80-byte header and a 4-byte count, then 50 bytes per triangle: 84 + 2 * 50
  // = 184 for the square.
  EXPECT_EQ(stl->bytes, 84u + 2 * 50u);
  const auto obj = export_model_file(kernel_object(), registry, mixed, (folder.path() / "m").string(),
                                     ExportFormat::Obj);
  ASSERT_TRUE(obj.has_value());
  const auto obj_bytes = read_all(obj->path);
  // The blank in the name becomes an underscore, and OBJ counts vertices from 1, so the triangle
  // 0, 1, 2 is written as 1 2 3.
  EXPECT_EQ(std::string(obj_bytes.begin(), obj_bytes.end()),
            "# Lumovessa OBJ export (units: mm)\no Plate_1\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");

  // None decodes: an empty STL, but no 3MF or OBJ.
  const auto empty = export_model_file(kernel_object(), registry, undecodable, (folder.path() / "e").string(),
                                       ExportFormat::Stl);
  ASSERT_TRUE(empty.has_value());
  // Header and a count of zero, with no triangles after them.
  EXPECT_EQ(empty->bytes, 84u);
  for (const auto format : {ExportFormat::ThreeMf, ExportFormat::Obj}) {
    const auto refused = export_model_file(kernel_object(), registry, undecodable, (folder.path() / "e").string(),
                                           format);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), bad_request("the model has no triangles to export"));
  }
  EXPECT_FALSE(fs::exists(folder.path() / "e.3mf"));

  // The stored mesh is no substitute for STEP; without its source file the export fails.
  const auto unreadable = export_model_file(kernel_object(), registry, gone, (folder.path() / "g").string(),
                                            ExportFormat::Step);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, ErrorKind::Io);
  // Only the beginning is compared, because the reason after it comes from the system.
  EXPECT_TRUE(unreadable.error().message.starts_with("cannot read source file: ")) << unreadable.error().message;
  EXPECT_FALSE(fs::exists(folder.path() / "g.step"));
}

TEST(ModelExport, Refusals) {
  ExportFolder folder;
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  DocumentRegistry& registry = state->registry;
  const std::string part = add_part(registry, "P", {must(kernel_object().make_box({0, 0, 0}, {1, 1, 1}))});
  const std::string empty_part = add_part(registry, "E", {});
  // The order of these registrations matters: the expected messages call the drawing m3, so it has
  // to take the third id after the two parts.
  const std::string drawing = registry.next_model_id();
  registry.add(std::make_shared<OpenDrawing>(drawing, drawing::DrawingDocument{}, std::nullopt));
  const NoModelKernel no_model;
  const CrashingKernel crashing;
  const std::string target = (folder.path() / "out").string();

  struct Case {
    const char* what;
    const interface::Kernel* kernel;
    std::string model;
    std::string path;
    ExportFormat format;
    CommandError error;
  };
  // The second case breaks two rules at once, an empty path and an unknown model, and thereby
  // fixes which check comes first. A drawing is refused alike for STEP and mesh formats.
  const Case cases[] = {
      {"no path", &*state->kernel, part, "", ExportFormat::Stl,
       bad_request("export_model needs a path", "the UI shows a Save dialog when no path is given")},
      {"no path comes before the model", &*state->kernel, "m99", "", ExportFormat::Stl,
       bad_request("export_model needs a path", "the UI shows a Save dialog when no path is given")},
      {"unknown model", &*state->kernel, "m99", target, ExportFormat::Stl, not_found("no open model with id 'm99'")},
      {"a drawing", &*state->kernel, drawing, target, ExportFormat::Step,
       bad_request("model 'm3' is a drawing", "use export_drawing (pdf, dxf, svg) for drawings")},
      {"a drawing as mesh", &*state->kernel, drawing, target, ExportFormat::ThreeMf,
       bad_request("model 'm3' is a drawing", "use export_drawing (pdf, dxf, svg) for drawings")},
      {"no bodies", &*state->kernel, empty_part, target, ExportFormat::Stl,
       bad_request("the part has no bodies to export")},
      {"no modeller", &no_model, part, target, ExportFormat::Step,
       command_error(ErrorKind::Unsupported, "kernel 'viewer-only' does not support parametric modeling")},
      {"a crash", &crashing, part, target, ExportFormat::Obj,
       command_error(ErrorKind::Panic, "kernel crashed during export: modeller gone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = export_model_file(*c.kernel, registry, c.model, c.path, c.format);
    ASSERT_FALSE(result.has_value());
    // Compares the complete error, so a changed kind or hint fails as well as a changed message.
    EXPECT_EQ(result.error(), c.error);
  }
  // The program-state entry point reaches the same registry.
  EXPECT_EQ(export_model_file(*state, drawing, target, ExportFormat::Stl).error().hint,
            "use export_drawing (pdf, dxf, svg) for drawings");
  // Covers every refusal above in one check: neither an output nor a temporary file may appear in
  // the folder.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(ModelExport, KernelFailuresAndUnwritableTargets) {
  ExportFolder folder;
  DocumentRegistry registry;
  const std::string part = add_part(registry, "P", {must(kernel_object().make_box({0, 0, 0}, {1, 1, 1}))});

  // A crash inside the kernel's STL export comes back as the kernel's error.
  {
    // The probe is called with the label of each guarded kernel step and throws only at the STL
    // export. It is limited to this block, so the exports further down run undisturbed.
    const api::ScopedGuardProbe probe([](std::string_view label) {
      if (label == interface::kStlExportLabel) throw std::runtime_error("probe");
    });
    // The request is for 3MF, yet the error names the STL export, which shows that the 3MF path
    // takes its triangles from there.
    const auto result = export_model_file(kernel_object(), registry, part, (folder.path() / "k").string(),
                                          ExportFormat::ThreeMf);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::Panic);
    EXPECT_EQ(result.error().message, "kernel crashed during STL export: probe");
  }
  EXPECT_FALSE(fs::exists(folder.path() / "k.3mf"));

  // The export does not create missing parent folders; it reports the target path and leaves the
  // disk as it was.
  const fs::path missing = folder.path() / "no such folder" / "a.stl";
  const auto unwritable = export_model_file(kernel_object(), registry, part, missing.string(), ExportFormat::Stl);
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_EQ(unwritable.error().kind, ErrorKind::Io);
  EXPECT_TRUE(unwritable.error().message.starts_with("cannot write " + missing.string() + ": "))
      << unwritable.error().message;
  EXPECT_FALSE(fs::exists(missing));

  // A folder in the target's place: the write fails and the folder stays.
  fs::create_directory(folder.path() / "taken.obj");
  const auto taken = export_model_file(kernel_object(), registry, part, (folder.path() / "taken.obj").string(),
                                       ExportFormat::Obj);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().kind, ErrorKind::Io);
  EXPECT_TRUE(fs::is_directory(folder.path() / "taken.obj"));
  // The failed write must not leave a temporary file beside the target either.
  EXPECT_FALSE(fs::exists(folder.path() / "taken.obj.tmp"));
}

TEST(PlacedComponentMeshes, TurnedAndMovedCube) {
  api::MeshBuffers mesh = square_mesh();
  // One edge of two points, so the test can see that edge points are moved along with the
  // vertices.
  mesh.edge_points = {0, 0, 0, 1, 0, 0};
  mesh.edge_ranges = {{0, 2}};
  mesh.edge_ids = {7};
  // A quarter turn about z, then (10, 20, 30).
  assembly::Placement turned;
  // The inner braces are the matrix's columns, the images of the three axes: x goes to (0, 1, 0)
  // and y to (-1, 0, 0). Entered as rows, the same numbers would turn the other way.
  turned.rotation = core::Matrix3{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  turned.translation = {10, 20, 30};
  const std::vector<api::MeshBuffers> first = {mesh};
  const std::vector<api::MeshBuffers> second = {mesh, mesh};
  const ComponentMeshes components[] = {{turned, first}, {assembly::Placement{}, second}};
  const auto placed = placed_component_meshes(components);
  // The result is one flat list in component order, and in mesh order within a component: one mesh
  // from the first and two from the second.
  ASSERT_EQ(placed.size(), 3u);
  // The corner (1, 1, 0) turns to (-1, 1, 0) and then moves to (9, 21, 30). Moving before turning
  // would give other numbers.
  EXPECT_EQ(placed[0].positions, (std::vector<float>{10, 20, 30, 10, 21, 30, 9, 21, 30, 9, 20, 30}));
  EXPECT_EQ(placed[0].normals, mesh.normals);  // along the turning axis
  EXPECT_EQ(placed[0].edge_points, (std::vector<float>{10, 20, 30, 10, 21, 30}));
  // Indices, ranges and ids refer to positions in the arrays, not to coordinates, so placing
  // leaves them alone.
  EXPECT_EQ(placed[0].indices, mesh.indices);
  EXPECT_EQ(placed[0].face_ranges, mesh.face_ranges);
  EXPECT_EQ(placed[0].edge_ids, mesh.edge_ids);
  // A default placement changes nothing, so whole meshes can be compared.
  EXPECT_EQ(placed[1], mesh);
  EXPECT_EQ(placed[2], mesh);

  // Normals turn without being moved or normalised again.
  api::MeshBuffers tilted = mesh;
  // The first normal has length 2 on purpose. It must come out as (0, 2, 0): normalising would
  // give (0, 1, 0), and adding the translation would give (10, 22, 30).
  tilted.normals = {2, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const std::vector<api::MeshBuffers> one = {tilted};
  const ComponentMeshes moved[] = {{turned, one}};
  EXPECT_EQ(placed_component_meshes(moved)[0].normals, (std::vector<float>{0, 2, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

}  // namespace
}  // namespace lv::document
