#pragma once
// The mesh export formats as bytes: binary STL from display meshes, and the
// 3MF package and OBJ text of STL bytes read back and welded. Bytes in,
// bytes out: no file, no shared state.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "core/mesh_export/export_format.hpp"
#include "core/mesh_export/stl_weld.hpp"
#include "kernel/api/mesh_buffers.hpp"

namespace lv::mesh_export {

inline constexpr std::string_view kNoTrianglesMessage = "the model has no triangles to export";

// The binary STL of every triangle of the meshes in order, with the header
// "Lumovessa binary STL: {name}" (the kernel's writer; an empty list gives
// an 84-byte file with the count 0).
std::vector<std::uint8_t> write_binary_stl(std::span<const api::MeshBuffers> meshes, std::string_view name);

// The text of "3D/3dmodel.model": one object named `name` (escaped) holding
// the welded mesh, numbers in their shortest single-precision form.
std::string three_mf_model_text(const WeldedMesh& mesh, std::string_view name);

// The 3MF package: "[Content_Types].xml", "_rels/.rels" and the model part,
// in that order, each stored in the ZIP archive without compression, with
// time 0 and date 1 January 1980 and no extra fields. `bad_request` when a
// part or the archive would pass the 4 GiB that plain ZIP fields count.
std::expected<std::vector<std::uint8_t>, document::CommandError> three_mf_package(const WeldedMesh& mesh,
                                                                                  std::string_view name);

// The OBJ text: a comment line, "o {name}" with every white-space character
// turned into "_", one "v x y z" per vertex and one 1-based "f a b c" per
// triangle.
std::string obj_text(const WeldedMesh& mesh, std::string_view name);

// The file for `format` from binary (or ASCII) STL bytes: STEP and STL bytes
// come back unchanged; 3MF and OBJ are written from the welded triangles.
// Errors: "the STL is neither binary nor ASCII", "the model has no
// triangles to export" (both `bad_request`).
std::expected<std::vector<std::uint8_t>, document::CommandError> finish_mesh_export(ExportFormat format,
                                                                                    std::vector<std::uint8_t> stl,
                                                                                    std::string_view name);

}  // namespace lv::mesh_export
