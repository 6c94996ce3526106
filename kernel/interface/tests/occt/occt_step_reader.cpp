// An independent reader for the STEP export tests: OCCT reads each file
// named on the command line (or, with no argument, each path on a line of
// standard input) as any other system would, and one JSON line per file
// says what it found: the solids, whether its checker finds them valid (and
// the first faults it names), their volume, the plain bounding box, the
// largest tolerance of an edge, and how many faces and edges it read of
// each geometric kind; for a shape with surfaces of revolution also the
// volume of the shape converted to nets ("net_volume"), which OCCT
// integrates span by span of the profile (its integration of a surface of
// revolution itself missed a span a thousandth of the profile's range:
// 6.3e-7 of a turned spline's volume, converted 7e-12). The whole shape's area is left out: no test reads
// it, and at 1e-12 it cost a quarter of the reading (each face's area is
// in the --faces lines; each solid's volume and centroid in the --solids
// lines).
// Built only where OCCT's development packages are installed.

#include <algorithm>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRepCheck.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepCheck_Status.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include "kernel/io/bench/process_cpu.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string number(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

const char* surface_kind(GeomAbs_SurfaceType t) {
  switch (t) {
    case GeomAbs_Plane: return "plane";
    case GeomAbs_Cylinder: return "cylinder";
    case GeomAbs_Cone: return "cone";
    case GeomAbs_Sphere: return "sphere";
    case GeomAbs_Torus: return "torus";
    case GeomAbs_BezierSurface: return "bezier";
    case GeomAbs_BSplineSurface: return "bspline";
    case GeomAbs_SurfaceOfRevolution: return "revolution";
    case GeomAbs_SurfaceOfExtrusion: return "extrusion";
    case GeomAbs_OffsetSurface: return "offset";
    default: return "other";
  }
}

const char* curve_kind(GeomAbs_CurveType t) {
  switch (t) {
    case GeomAbs_Line: return "line";
    case GeomAbs_Circle: return "circle";
    case GeomAbs_Ellipse: return "ellipse";
    case GeomAbs_Hyperbola: return "hyperbola";
    case GeomAbs_Parabola: return "parabola";
    case GeomAbs_BezierCurve: return "bezier";
    case GeomAbs_BSplineCurve: return "bspline";
    case GeomAbs_OffsetCurve: return "offset";
    default: return "other";
  }
}

std::string counts(const std::map<std::string, int>& m) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ",";
    first = false;
    out += quoted(k) + ":" + std::to_string(v);
  }
  return out + "}";
}

// The checker's faults, "kind index: status" for the first few sub-shapes.
std::vector<std::string> faults(const TopoDS_Shape& shape, const BRepCheck_Analyzer& analyzer) {
  std::vector<std::string> out;
  const struct {
    TopAbs_ShapeEnum kind;
    const char* name;
  } kinds[] = {{TopAbs_VERTEX, "vertex"}, {TopAbs_EDGE, "edge"}, {TopAbs_WIRE, "wire"},
               {TopAbs_FACE, "face"},     {TopAbs_SHELL, "shell"}, {TopAbs_SOLID, "solid"}};
  for (const auto& k : kinds) {
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, k.kind, map);
    for (int i = 1; i <= map.Extent() && out.size() < 8; ++i) {
      const Handle(BRepCheck_Result)& result = analyzer.Result(map(i));
      if (result.IsNull()) continue;
      std::vector<BRepCheck_Status> statuses;
      for (BRepCheck_ListIteratorOfListOfStatus it(result->Status()); it.More(); it.Next()) {
        statuses.push_back(it.Value());
      }
      for (result->InitContextIterator(); result->MoreShapeInContext(); result->NextShapeInContext()) {
        for (BRepCheck_ListIteratorOfListOfStatus it(result->StatusOnShape()); it.More(); it.Next()) {
          statuses.push_back(it.Value());
        }
      }
      for (BRepCheck_Status s : statuses) {
        if (s == BRepCheck_NoError) continue;
        std::ostringstream text;
        BRepCheck::Print(s, text);
        std::string t = text.str();
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
        out.push_back(std::string(k.name) + " " + std::to_string(i) + ": " + t);
        break;
      }
    }
  }
  return out;
}

// The file's roots transferred into one shape; empty when the file cannot
// be read.
std::optional<TopoDS_Shape> shape_of(const std::string& path) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return std::nullopt;
  reader.TransferRoots();
  return reader.OneShape();
}

std::string unread(const std::string& path) { return "{\"file\":" + quoted(path) + ",\"read\":false}"; }

std::string read_one(const std::string& path) {
  const std::optional<TopoDS_Shape> read = shape_of(path);
  if (!read) return unread(path);
  const TopoDS_Shape& shape = *read;
  std::ostringstream out;
  out << "{\"file\":" << quoted(path) << ",\"read\":true";
  int solids = 0;
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
  TopTools_IndexedMapOfShape faces;
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  out << ",\"solids\":" << solids << ",\"faces\":" << faces.Extent() << ",\"edges\":" << edges.Extent();
  if (shape.IsNull()) return out.str() + "}";
  const BRepCheck_Analyzer analyzer(shape);
  out << ",\"valid\":" << (analyzer.IsValid() ? "true" : "false");
  if (!analyzer.IsValid()) {
    out << ",\"faults\":[";
    bool first = true;
    for (const std::string& f : faults(shape, analyzer)) {
      out << (first ? "" : ",") << quoted(f);
      first = false;
    }
    out << "]";
  }
  GProp_GProps volume;
  const double error = BRepGProp::VolumeProperties(shape, volume, 1e-12, Standard_True);
  out << ",\"volume\":" << number(volume.Mass()) << ",\"volume_error\":" << number(error);
  Bnd_Box box;
  BRepBndLib::Add(shape, box, Standard_False);
  if (!box.IsVoid()) {
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    out << ",\"box\":[" << number(x0) << "," << number(y0) << "," << number(z0) << "," << number(x1) << ","
        << number(y1) << "," << number(z1) << "]";
  }
  std::map<std::string, int> surface_kinds;
  for (int i = 1; i <= faces.Extent(); ++i) {
    ++surface_kinds[surface_kind(BRepAdaptor_Surface(TopoDS::Face(faces(i)), Standard_False).GetType())];
  }
  std::map<std::string, int> curve_kinds;
  // The largest tolerance of an edge as read: the file's own where its
  // curves lie on their faces, widened by the reader where they do not.
  double edge_tolerance = 0.0;
  for (int i = 1; i <= edges.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
    edge_tolerance = std::max(edge_tolerance, BRep_Tool::Tolerance(edge));
    if (BRep_Tool::Degenerated(edge)) {
      ++curve_kinds["degenerate"];
      continue;
    }
    ++curve_kinds[curve_kind(BRepAdaptor_Curve(edge).GetType())];
  }
  out << ",\"edge_tolerance\":" << number(edge_tolerance) << ",\"surfaces\":" << counts(surface_kinds)
      << ",\"curves\":" << counts(curve_kinds);
  if (surface_kinds.contains("revolution")) {
    BRepBuilderAPI_NurbsConvert nets(shape, Standard_True);
    if (nets.IsDone()) {
      GProp_GProps converted;
      BRepGProp::VolumeProperties(nets.Shape(), converted, 1e-12, Standard_True);
      out << ",\"net_volume\":" << number(converted.Mass());
    }
  }
  out << "}";
  return out.str();
}

}  // namespace

// With --faces: one line per face of each file, in the file's order: its
// surface kind, its area, and how many edges its wires have (degenerate
// ones counted apart), for finding the face a volume's drift comes from.
void faces_of(const std::string& path) {
  const std::optional<TopoDS_Shape> read = shape_of(path);
  if (!read) {
    std::cout << unread(path) << std::endl;
    return;
  }
  const TopoDS_Shape& shape = *read;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  for (int i = 1; i <= faces.Extent(); ++i) {
    const TopoDS_Face& face = TopoDS::Face(faces(i));
    GProp_GProps area;
    BRepGProp::SurfaceProperties(face, area, 1e-12);
    int edges = 0;
    int degenerate = 0;
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      ++(BRep_Tool::Degenerated(TopoDS::Edge(e.Current())) ? degenerate : edges);
    }
    const BRepCheck_Analyzer analyzer(face);
    std::cout << "{\"face\":" << i << ",\"surface\":"
              << quoted(surface_kind(BRepAdaptor_Surface(face, Standard_False).GetType()))
              << ",\"area\":" << number(area.Mass()) << ",\"edges\":" << edges << ",\"degenerate\":" << degenerate
              << ",\"valid\":" << (analyzer.IsValid() ? "true" : "false") << "}" << std::endl;
  }
}

// With --solids: one line per solid of each file, in the order OCCT reads
// them, placements applied: whether its checker finds it valid, its volume
// and its centroid, for checking the placed copies of an assembly one by one.
void solids_of(const std::string& path) {
  const std::optional<TopoDS_Shape> read = shape_of(path);
  if (!read) {
    std::cout << unread(path) << std::endl;
    return;
  }
  const TopoDS_Shape& shape = *read;
  int i = 0;
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) {
    const TopoDS_Shape& solid = e.Current();
    GProp_GProps volume;
    BRepGProp::VolumeProperties(solid, volume, 1e-12, Standard_True);
    const gp_Pnt c = volume.CentreOfMass();
    const BRepCheck_Analyzer analyzer(solid);
    std::cout << "{\"solid\":" << ++i << ",\"valid\":" << (analyzer.IsValid() ? "true" : "false")
              << ",\"volume\":" << number(volume.Mass()) << ",\"centroid\":[" << number(c.X()) << ","
              << number(c.Y()) << "," << number(c.Z()) << "]}" << std::endl;
  }
}

// With --timing: the milliseconds OCCT takes to parse each file, to turn it
// into its shapes, and to write those shapes to a STEP file again (for the
// speed comparisons of the STEP benchmarks), elapsed and (the *_cpu_ms
// fields) of processor time. With --timing-meshed, also
// the milliseconds it then takes to mesh them at the display's chord of
// 0.05 mm: our import hands back a display mesh with each body, OCCT's
// transfer does not. The meshing is asked for apart because it slows the
// reads that follow it in the same process.
std::string time_one(const std::string& path, const std::string& scratch, bool meshed) {
  using clock = std::chrono::steady_clock;
  const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  STEPControl_Reader reader;
  const auto t0 = clock::now();
  const double c0 = lv::bench::process_cpu_ms();
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return unread(path);
  const auto t1 = clock::now();
  const double c1 = lv::bench::process_cpu_ms();
  reader.TransferRoots();
  const TopoDS_Shape shape = reader.OneShape();
  const auto t2 = clock::now();
  const double c2 = lv::bench::process_cpu_ms();
  STEPControl_Writer writer;
  writer.Transfer(shape, STEPControl_AsIs);
  writer.Write(scratch.c_str());
  const auto t3 = clock::now();
  const double c3 = lv::bench::process_cpu_ms();
  std::string mesh_fields;
  if (meshed) {
    const BRepMesh_IncrementalMesh mesh(shape, 0.05);
    const auto t4 = clock::now();
    mesh_fields = ",\"mesh_ms\":" + number(ms(t4 - t3)) + ",\"meshed\":" + (mesh.IsDone() ? "true" : "false");
  }
  return "{\"file\":" + quoted(path) + ",\"parse_ms\":" + number(ms(t1 - t0)) + ",\"transfer_ms\":" +
         number(ms(t2 - t1)) + ",\"write_ms\":" + number(ms(t3 - t2)) + ",\"parse_cpu_ms\":" + number(c1 - c0) +
         ",\"transfer_cpu_ms\":" + number(c2 - c1) + ",\"write_cpu_ms\":" + number(c3 - c2) + mesh_fields + "}";
}

// With --boolean: OCCT's own Boolean (union, intersect or cut) of the
// solids of two files, and its volume, as one JSON line: the independent
// measure of a result whose reading stands off the kernel's.
std::string boolean_of(const std::string& op, const std::string& a, const std::string& b) {
  const std::optional<TopoDS_Shape> ra = shape_of(a);
  const std::optional<TopoDS_Shape> rb = shape_of(b);
  if (!ra || !rb || ra->IsNull() || rb->IsNull()) return "{\"boolean\":false}";
  const TopoDS_Shape& sa = *ra;
  const TopoDS_Shape& sb = *rb;
  TopoDS_Shape result;
  if (op == "union") {
    result = BRepAlgoAPI_Fuse(sa, sb).Shape();
  } else if (op == "intersect") {
    result = BRepAlgoAPI_Common(sa, sb).Shape();
  } else if (op == "cut") {
    result = BRepAlgoAPI_Cut(sa, sb).Shape();
  }
  if (result.IsNull()) return "{\"boolean\":false}";
  GProp_GProps volume;
  BRepGProp::VolumeProperties(result, volume, 1e-12, Standard_True);
  return "{\"boolean\":true,\"volume\":" + number(volume.Mass()) + "}";
}

int main(int argc, char** argv) {
  // The reader's progress messages would mix with the answers.
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (!paths.empty() && (paths.front() == "--timing" || paths.front() == "--timing-meshed")) {
    const bool meshed = paths.front() == "--timing-meshed";
    // OCCT's write is timed into a scratch file of its own, never beside
    // the file read (that folder may be shared or read-only).
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("lv_occt_timing_" + std::to_string(::getpid()) + ".step")).string();
    for (std::size_t i = 1; i < paths.size(); ++i) {
      std::cout << time_one(paths[i], scratch, meshed) << std::endl;
    }
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    return 0;
  }
  if (paths.size() == 4 && paths.front() == "--boolean") {
    std::cout << boolean_of(paths[1], paths[2], paths[3]) << std::endl;
    return 0;
  }
  if (!paths.empty() && paths.front() == "--solids") {
    for (std::size_t i = 1; i < paths.size(); ++i) solids_of(paths[i]);
    return 0;
  }
  if (!paths.empty() && paths.front() == "--faces") {
    for (std::size_t i = 1; i < paths.size(); ++i) faces_of(paths[i]);
    return 0;
  }
  if (paths.empty()) {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) std::cout << read_one(line) << std::endl;
    }
    return 0;
  }
  for (const std::string& p : paths) std::cout << read_one(p) << std::endl;
  return 0;
}
