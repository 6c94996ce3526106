#include "core/mesh_export/mesh_files.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "core/mesh_export/xml_escape.hpp"
#include "kernel/api/stl_file.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::mesh_export {
namespace {

constexpr std::string_view kContentTypesName = "[Content_Types].xml";
constexpr std::string_view kRelsName = "_rels/.rels";
constexpr std::string_view kModelName = "3D/3dmodel.model";

constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"
    "</Types>\n";
constexpr std::string_view kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>"
    "</Relationships>\n";
static_assert(kContentTypes.size() == 319 && kRels.size() == 260);

constexpr std::string_view kModelHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";
constexpr std::string_view kModelTail =
    "    </triangles>\n"
    "   </mesh>\n"
    "  </object>\n"
    " </resources>\n"
    " <build>\n"
    "  <item objectid=\"1\"/>\n"
    " </build>\n"
    "</model>\n";

constexpr std::string_view kObjComment = "# Lumovessa OBJ export (units: mm)\n";

// Reserve for the text writers: about what a vertex and a triangle line
// take, so that a large mesh grows its buffer at most rarely.
constexpr std::size_t kModelBytesPerVertex = 60;
constexpr std::size_t kModelBytesPerTriangle = 50;
constexpr std::size_t kModelBytesFixed = 512;
constexpr std::size_t kObjBytesPerVertex = 36;
constexpr std::size_t kObjBytesPerTriangle = 24;

// ZIP record sizes and fixed fields.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::uint16_t kZipVersion = 20;
constexpr std::uint16_t kDosDate1980 = 0x0021;  // 1 January 1980; time 0
constexpr std::string_view kTooLargeMessage = "the model is too large for a 3MF file";

void append_vertex_numbers(std::string& out, const float* v, std::string_view sep_x, std::string_view sep_y,
                           std::string_view sep_z) {
  out += sep_x;
  core::append_display_f32(out, v[0]);
  out += sep_y;
  core::append_display_f32(out, v[1]);
  out += sep_z;
  core::append_display_f32(out, v[2]);
}

void append_index(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

class ZipWriter {
 public:
  explicit ZipWriter(std::size_t capacity) { out_.reserve(capacity); }

  void add_stored(std::string_view name, std::string_view data) {
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
    entries_.push_back({name, crc, static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(out_.size())});
    u32(kLocalSignature);
    u16(kZipVersion);
    u16(0);  // flags
    u16(0);  // stored
    u16(0);  // time
    u16(kDosDate1980);
    u32(crc);
    u32(static_cast<std::uint32_t>(data.size()));
    u32(static_cast<std::uint32_t>(data.size()));
    u16(static_cast<std::uint16_t>(name.size()));
    u16(0);  // extra length
    bytes(name);
    bytes(data);
  }

  std::vector<std::uint8_t> finish() && {
    const auto directory_offset = static_cast<std::uint32_t>(out_.size());
    for (const Entry& e : entries_) {
      u32(kCentralSignature);
      u16(kZipVersion);  // made by
      u16(kZipVersion);  // needed
      u16(0);            // flags
      u16(0);            // stored
      u16(0);            // time
      u16(kDosDate1980);
      u32(e.crc);
      u32(e.size);
      u32(e.size);
      u16(static_cast<std::uint16_t>(e.name.size()));
      u16(0);  // extra length
      u16(0);  // comment length
      u16(0);  // disk number
      u16(0);  // internal attributes
      u32(0);  // external attributes
      u32(e.offset);
      bytes(e.name);
    }
    const auto directory_size = static_cast<std::uint32_t>(out_.size() - directory_offset);
    u32(kEndSignature);
    u16(0);  // this disk
    u16(0);  // disk of the directory
    u16(static_cast<std::uint16_t>(entries_.size()));
    u16(static_cast<std::uint16_t>(entries_.size()));
    u32(directory_size);
    u32(directory_offset);
    u16(0);  // comment length
    return std::move(out_);
  }

 private:
  struct Entry {
    std::string_view name;
    std::uint32_t crc;
    std::uint32_t size;
    std::uint32_t offset;
  };

  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }

  std::vector<std::uint8_t> out_;
  std::vector<Entry> entries_;
};

std::vector<std::uint8_t> to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

std::vector<std::uint8_t> write_binary_stl(std::span<const api::MeshBuffers> meshes, std::string_view name) {
  return api::write_binary_stl(meshes, name);
}

std::string three_mf_model_text(const WeldedMesh& mesh, std::string_view name) {
  const std::string escaped = xml_escape(name);
  std::string out;
  out.reserve(kModelBytesPerVertex * mesh.vertex_count() + kModelBytesPerTriangle * mesh.triangle_count() +
              kModelBytesFixed + 2 * escaped.size());
  out += kModelHead;
  out += " <metadata name=\"Title\">";
  out += escaped;
  out += "</metadata>\n <resources>\n  <object id=\"1\" type=\"model\" name=\"";
  out += escaped;
  out += "\">\n   <mesh>\n    <vertices>\n";
  for (std::size_t i = 0; i < mesh.vertex_count(); ++i) {
    append_vertex_numbers(out, mesh.vertices.data() + 3 * i, "     <vertex x=\"", "\" y=\"", "\" z=\"");
    out += "\"/>\n";
  }
  out += "    </vertices>\n    <triangles>\n";
  for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
    out += "     <triangle v1=\"";
    append_index(out, mesh.triangles[3 * t]);
    out += "\" v2=\"";
    append_index(out, mesh.triangles[3 * t + 1]);
    out += "\" v3=\"";
    append_index(out, mesh.triangles[3 * t + 2]);
    out += "\"/>\n";
  }
  out += kModelTail;
  return out;
}

std::expected<std::vector<std::uint8_t>, document::CommandError> three_mf_package(const WeldedMesh& mesh,
                                                                                  std::string_view name) {
  const std::string model = three_mf_model_text(mesh, name);
  const std::size_t names = kContentTypesName.size() + kRelsName.size() + kModelName.size();
  const std::size_t total = 3 * (kLocalHeaderSize + kCentralHeaderSize) + 2 * names + kEndRecordSize +
                            kContentTypes.size() + kRels.size() + model.size();
  // Every size and offset must fit the archive's 32-bit fields.
  if (total > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(document::bad_request(std::string(kTooLargeMessage)));
  }
  ZipWriter zip(total);
  zip.add_stored(kContentTypesName, kContentTypes);
  zip.add_stored(kRelsName, kRels);
  zip.add_stored(kModelName, model);
  return std::move(zip).finish();
}

std::string obj_text(const WeldedMesh& mesh, std::string_view name) {
  std::string out;
  out.reserve(kObjBytesPerVertex * mesh.vertex_count() + kObjBytesPerTriangle * mesh.triangle_count() +
              kObjComment.size() + name.size() + 4);
  out += kObjComment;
  out += "o ";
  // Every white-space character becomes one underscore; anything else,
  // stray bytes included, is copied.
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t cp = 0;
    const std::size_t len = core::decode_utf8_sequence(s + i, name.size() - i, cp);
    if (len == 0) {
      out += name[i++];
      continue;
    }
    if (core::is_unicode_white_space(cp)) {
      out += '_';
    } else {
      out.append(name.data() + i, len);
    }
    i += len;
  }
  out += '\n';
  for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
    append_vertex_numbers(out, mesh.vertices.data() + 3 * v, "v ", " ", " ");
    out += '\n';
  }
  for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
    out += "f ";
    append_index(out, std::uint64_t{mesh.triangles[3 * t]} + 1);
    out += ' ';
    append_index(out, std::uint64_t{mesh.triangles[3 * t + 1]} + 1);
    out += ' ';
    append_index(out, std::uint64_t{mesh.triangles[3 * t + 2]} + 1);
    out += '\n';
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, document::CommandError> finish_mesh_export(ExportFormat format,
                                                                                    std::vector<std::uint8_t> stl,
                                                                                    std::string_view name) {
  if (format == ExportFormat::Step || format == ExportFormat::Stl) return stl;
  auto welded = weld_stl(stl);
  if (!welded) return std::unexpected(std::move(welded).error());
  if (welded->triangle_count() == 0) return std::unexpected(document::bad_request(std::string(kNoTrianglesMessage)));
  stl = {};  // the STL is no longer needed: free it before the text grows
  if (format == ExportFormat::ThreeMf) return three_mf_package(*welded, name);
  return to_bytes(obj_text(*welded, name));
}

}  // namespace lv::mesh_export
