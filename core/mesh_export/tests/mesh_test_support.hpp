#pragma once
// Meshes and independent readers for the mesh export tests: display meshes
// shaped as the tessellator leaves them (corners repeated per face), the
// command-line ZIP and XML checkers, and lib3mf as a second 3MF reader.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "Model/COM/NMR_DLLInterfaces.h"
#include "kernel/api/mesh_buffers.hpp"

namespace lv::mesh_export::testing {

// A cube of edge `size` from the origin: 6 faces of 4 corners each (24
// vertices), two triangles a face, outward winding.
inline api::MeshBuffers cube_display_mesh(float size) {
  api::MeshBuffers m;
  const float s = size;
  const float faces[6][4][3] = {
      {{0, 0, 0}, {0, s, 0}, {s, s, 0}, {s, 0, 0}},  // z = 0
      {{0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}},  // z = s
      {{0, 0, 0}, {s, 0, 0}, {s, 0, s}, {0, 0, s}},  // y = 0
      {{0, s, 0}, {0, s, s}, {s, s, s}, {s, s, 0}},  // y = s
      {{0, 0, 0}, {0, 0, s}, {0, s, s}, {0, s, 0}},  // x = 0
      {{s, 0, 0}, {s, s, 0}, {s, s, s}, {s, 0, s}},  // x = s
  };
  for (std::uint32_t f = 0; f < 6; ++f) {
    for (const auto& corner : faces[f]) m.positions.insert(m.positions.end(), {corner[0], corner[1], corner[2]});
    const std::uint32_t b = 4 * f;
    m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  m.normals.assign(m.positions.size(), 0.0f);
  return m;
}

// A torus about z (radii `major`, `minor`) as a grid whose seam corners are
// repeated; they are computed from the wrapped indices, so they weld.
inline api::MeshBuffers torus_display_mesh(double major, double minor, std::uint32_t nu, std::uint32_t nv) {
  api::MeshBuffers m;
  for (std::uint32_t i = 0; i <= nu; ++i) {
    for (std::uint32_t j = 0; j <= nv; ++j) {
      const double u = 2 * std::numbers::pi * (i % nu) / nu;
      const double v = 2 * std::numbers::pi * (j % nv) / nv;
      const double ring = major + minor * std::cos(v);
      m.positions.insert(m.positions.end(), {static_cast<float>(ring * std::cos(u)),
                                             static_cast<float>(ring * std::sin(u)),
                                             static_cast<float>(minor * std::sin(v))});
    }
  }
  for (std::uint32_t i = 0; i < nu; ++i) {
    for (std::uint32_t j = 0; j < nv; ++j) {
      const std::uint32_t a = i * (nv + 1) + j, b = (i + 1) * (nv + 1) + j;
      m.indices.insert(m.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
    }
  }
  return m;
}

// A fresh folder, removed with everything in it at the end of the scope.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-mesh-export-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct CommandOutput {
  int status = -1;
  std::string text;  // standard output and standard error
};

inline CommandOutput run_command(const std::string& command) {
  CommandOutput out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, n);
  out.status = pclose(pipe);
  return out;
}

// What lib3mf makes of a package.
struct Lib3mfModel {
  std::string error;  // empty when the read succeeded
  unsigned warnings = 0;
  std::vector<std::string> object_names;
  WeldedMesh::List<float> vertices;
  WeldedMesh::List<std::uint32_t> triangles;
};

inline Lib3mfModel read_with_lib3mf(std::vector<std::uint8_t> bytes) {
  using namespace NMR;
  Lib3mfModel result;
  PLib3MFModel* model = nullptr;
  if (lib3mf_createmodel(&model) != LIB3MF_OK) {
    result.error = "cannot create a model";
    return result;
  }
  PLib3MFModelReader* reader = nullptr;
  if (lib3mf_model_queryreader(model, "3mf", &reader) != LIB3MF_OK) {
    result.error = "no 3mf reader";
  } else if (lib3mf_reader_readfrombuffer(reader, bytes.data(), bytes.size()) != LIB3MF_OK) {
    result.error = "the read failed";
  } else {
    DWORD warnings = 0;
    lib3mf_reader_getwarningcount(reader, &warnings);
    result.warnings = warnings;
    PLib3MFModelResourceIterator* it = nullptr;
    lib3mf_model_getmeshobjects(model, &it);
    BOOL has_next = false;
    while (it != nullptr && lib3mf_resourceiterator_movenext(it, &has_next) == LIB3MF_OK && has_next) {
      PLib3MFModelResource* object = nullptr;
      lib3mf_resourceiterator_getcurrent(it, &object);
      ULONG needed = 0;
      lib3mf_object_getnameutf8(object, nullptr, 0, &needed);
      std::string name(needed + 1, '\0');
      lib3mf_object_getnameutf8(object, name.data(), needed + 1, &needed);
      name.resize(needed);
      result.object_names.push_back(name);
      DWORD vertex_count = 0, triangle_count = 0;
      lib3mf_meshobject_getvertexcount(object, &vertex_count);
      lib3mf_meshobject_gettrianglecount(object, &triangle_count);
      std::vector<MODELMESHVERTEX> vertices(vertex_count);
      std::vector<MODELMESHTRIANGLE> triangles(triangle_count);
      DWORD got = 0;
      if (vertex_count > 0) lib3mf_meshobject_getvertices(object, vertices.data(), vertex_count, &got);
      if (triangle_count > 0) lib3mf_meshobject_gettriangleindices(object, triangles.data(), triangle_count, &got);
      for (const auto& v : vertices) result.vertices.insert(result.vertices.end(), v.m_fPosition, v.m_fPosition + 3);
      for (const auto& t : triangles) result.triangles.insert(result.triangles.end(), t.m_nIndices, t.m_nIndices + 3);
      lib3mf_release(object);
    }
    if (it != nullptr) lib3mf_release(it);
  }
  if (reader != nullptr) lib3mf_release(reader);
  lib3mf_release(model);
  return result;
}

}  // namespace lv::mesh_export::testing
