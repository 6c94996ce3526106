#pragma once
// A generated STEP file shaped like what CAD systems export: a product
// header, units as complex instances, then faces with their loops, edges,
// vertices, points, lines and circles, planes, cylinders and B-spline
// surfaces, and the styling records that follow every face. The geometry is
// consistent: vertices lie on their edges' curves and edges on their faces. Numbers are
// written with the digits exporters use ("12.3456789012346",
// "1.23456789012346E-002"). The same bytes for the same size on every run.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace lv::io::bench {

class StepFileWriter {
 public:
  std::string take() { return std::move(out_); }

  // Appends faces until the text holds at least `bytes` bytes; returns the
  // number of faces written.
  std::size_t generate(std::size_t bytes) {
    out_.reserve(bytes + (bytes >> 4));
    prologue();
    std::size_t faces = 0;
    while (out_.size() < bytes) {
      face(faces);
      ++faces;
    }
    out_ += "ENDSEC;\nEND-ISO-10303-21;\n";
    return faces;
  }

 private:
  std::uint64_t next() { return id_++; }

  // A deterministic pseudo-random coordinate with the digits exporters write.
  double coordinate() {
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(static_cast<std::int64_t>(seed_ >> 20) % 2000000000) / 7.0e6;
  }

  void real(double v) {
    // Alternate the two common spellings.
    if ((++toggle_ & 3) == 0) {
      fmt::format_to(std::back_inserter(out_), "{:.14E}", v);
    } else {
      const std::size_t start = out_.size();
      fmt::format_to(std::back_inserter(out_), "{:.15G}", v);
      if (out_.find('.', start) == std::string::npos) out_ += '.';
    }
  }

  std::uint64_t point(double x, double y, double z) {
    const std::uint64_t id = next();
    fmt::format_to(std::back_inserter(out_), "#{}=CARTESIAN_POINT('',(", id);
    real(x);
    out_ += ',';
    real(y);
    out_ += ',';
    real(z);
    out_ += "));\n";
    return id;
  }

  std::uint64_t direction(double x, double y, double z) {
    const std::uint64_t id = next();
    fmt::format_to(std::back_inserter(out_), "#{}=DIRECTION('',(", id);
    real(x);
    out_ += ',';
    real(y);
    out_ += ',';
    real(z);
    out_ += "));\n";
    return id;
  }

  std::uint64_t placement(std::uint64_t origin) {
    const std::uint64_t z = direction(0.0, 0.0, 1.0);
    const std::uint64_t x = direction(1.0, 0.0, 0.0);
    const std::uint64_t id = next();
    fmt::format_to(std::back_inserter(out_), "#{}=AXIS2_PLACEMENT_3D('',#{},#{},#{});\n", id, origin, z, x);
    return id;
  }

  void prologue() {
    out_ +=
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('generated'),'2;1');\n"
        "FILE_NAME('bench.stp','2024-01-01T00:00:00',('author'),(''),'generator','generator','');\n"
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
    out_ +=
        "#1=APPLICATION_CONTEXT('automotive design');\n"
        "#2=APPLICATION_PROTOCOL_DEFINITION('draft international standard','automotive_design',1998,#1);\n"
        "#3=PRODUCT_CONTEXT('',#1,'mechanical');\n"
        "#4=PRODUCT('part','part','',(#3));\n"
        "#5=PRODUCT_DEFINITION_FORMATION('','',#4);\n"
        "#6=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
        "#7=PRODUCT_DEFINITION('design','',#5,#6);\n"
        "#8=PRODUCT_DEFINITION_SHAPE('','',#7);\n"
        "#9=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
        "#10=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#11=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
        "#12=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#9,'distance_accuracy_value','confusion');\n"
        "#13=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#12))"
        "GLOBAL_UNIT_ASSIGNED_CONTEXT((#9,#10,#11))REPRESENTATION_CONTEXT('Context #1','3D Context'));\n"
        "#14=COLOUR_RGB('',0.8,0.8,0.8);\n";
    id_ = 20;
  }

  struct P3 {
    double x, y, z;
  };

  std::uint64_t point(P3 p) { return point(p.x, p.y, p.z); }

  std::uint64_t line_edge(std::uint64_t v0, std::uint64_t v1, std::uint64_t p0, P3 a, P3 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double dz = b.z - a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const std::uint64_t d = direction(dx / length, dy / length, dz / length);
    const std::uint64_t vec = next();
    fmt::format_to(std::back_inserter(out_), "#{}=VECTOR('',#{},", vec, d);
    real(length);
    out_ += ");\n";
    const std::uint64_t curve = next();
    fmt::format_to(std::back_inserter(out_), "#{}=LINE('',#{},#{});\n", curve, p0, vec);
    const std::uint64_t id = next();
    fmt::format_to(std::back_inserter(out_), "#{}=EDGE_CURVE('',#{},#{},#{},.T.);\n", id, v0, v1, curve);
    return id;
  }

  // An arc about the z direction through centre c with the given radius.
  std::uint64_t circle_edge(std::uint64_t v0, std::uint64_t v1, P3 c, double radius) {
    const std::uint64_t axis = placement(point(c));
    const std::uint64_t curve = next();
    fmt::format_to(std::back_inserter(out_), "#{}=CIRCLE('',#{},", curve, axis);
    real(radius);
    out_ += ");\n";
    const std::uint64_t id = next();
    fmt::format_to(std::back_inserter(out_), "#{}=EDGE_CURVE('',#{},#{},#{},.T.);\n", id, v0, v1, curve);
    return id;
  }

  // Faces come in four kinds (two planes, a cylinder, a B-spline patch), each
  // bounded by four edges that lie on it, with vertices on both of their
  // edges: a plane's square with one side a half circle bulging out, a
  // cylinder's patch between two arcs and two rulings, a patch's four
  // straight boundary curves.
  void face(std::size_t n) {
    const P3 o{coordinate(), coordinate(), coordinate()};
    const double size = 5.0 + coordinate() * 1e-3;
    P3 corners[4];
    const std::size_t kind = n % 4;
    if (kind == 2) {
      const double angle = 0.5 + std::fmod(std::abs(coordinate()), 2.0);
      const double c = std::cos(angle);
      const double sn = std::sin(angle);
      corners[0] = {o.x + size, o.y, o.z};
      corners[1] = {o.x + size * c, o.y + size * sn, o.z};
      corners[2] = {o.x + size * c, o.y + size * sn, o.z + size};
      corners[3] = {o.x + size, o.y, o.z + size};
    } else {
      corners[0] = {o.x, o.y, o.z};
      corners[1] = {o.x + size, o.y, o.z};
      corners[2] = {o.x + size, o.y + size, o.z};
      corners[3] = {o.x, o.y + size, o.z};
    }
    std::uint64_t points[4];
    std::uint64_t vertices[4];
    for (int i = 0; i < 4; ++i) {
      points[i] = point(corners[i]);
      vertices[i] = next();
      fmt::format_to(std::back_inserter(out_), "#{}=VERTEX_POINT('',#{});\n", vertices[i], points[i]);
    }
    std::uint64_t oriented[4];
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      std::uint64_t e;
      if (kind == 2 && (i == 0 || i == 2)) {
        // The arcs of the cylinder run counter-clockwise from corner 0 to 1
        // and from 3 to 2; the top one is named backwards.
        const P3 c{o.x, o.y, o.z + (i == 0 ? 0.0 : size)};
        e = i == 0 ? circle_edge(vertices[0], vertices[1], c, size) : circle_edge(vertices[3], vertices[2], c, size);
      } else if (kind < 2 && i == 0) {
        // Counter-clockwise from corner 0 (at half a turn) to corner 1 passes
        // below the square.
        const P3 c{(corners[0].x + corners[1].x) / 2, (corners[0].y + corners[1].y) / 2, o.z};
        e = circle_edge(vertices[0], vertices[1], c, size / 2);
      } else {
        e = line_edge(vertices[i], vertices[j], points[i], corners[i], corners[j]);
      }
      const bool forward = !(kind == 2 && i == 2);
      oriented[i] = next();
      fmt::format_to(std::back_inserter(out_), "#{}=ORIENTED_EDGE('',*,*,#{},.{}.);\n", oriented[i], e,
                     forward ? 'T' : 'F');
    }
    const std::uint64_t loop = next();
    fmt::format_to(std::back_inserter(out_), "#{}=EDGE_LOOP('',(#{},#{},#{},#{}));\n", loop, oriented[0], oriented[1],
                   oriented[2], oriented[3]);
    const std::uint64_t bound = next();
    fmt::format_to(std::back_inserter(out_), "#{}=FACE_OUTER_BOUND('',#{},.T.);\n", bound, loop);
    const std::uint64_t surf = surface(o, size, kind);
    const std::uint64_t face_id = next();
    fmt::format_to(std::back_inserter(out_), "#{}=ADVANCED_FACE('',(#{}),#{},.T.);\n", face_id, bound, surf);
    // The styling exporters attach to every face.
    const std::uint64_t fill = next();
    fmt::format_to(std::back_inserter(out_), "#{}=FILL_AREA_STYLE_COLOUR('',#14);\n", fill);
    const std::uint64_t style = next();
    fmt::format_to(std::back_inserter(out_), "#{}=SURFACE_STYLE_USAGE(.BOTH.,#{});\n", style, fill);
    const std::uint64_t assignment = next();
    fmt::format_to(std::back_inserter(out_), "#{}=PRESENTATION_STYLE_ASSIGNMENT((#{}));\n", assignment, style);
    fmt::format_to(std::back_inserter(out_), "#{}=STYLED_ITEM('color',(#{}),#{});\n", next(), assignment, face_id);
  }

  std::uint64_t surface(P3 o, double size, std::size_t kind) {
    switch (kind) {
      case 0:
      case 1: {
        const std::uint64_t axis = placement(point(o));
        const std::uint64_t id = next();
        fmt::format_to(std::back_inserter(out_), "#{}=PLANE('',#{});\n", id, axis);
        return id;
      }
      case 2: {
        const std::uint64_t axis = placement(point(o));
        const std::uint64_t id = next();
        fmt::format_to(std::back_inserter(out_), "#{}=CYLINDRICAL_SURFACE('',#{},", id, axis);
        real(size);
        out_ += ");\n";
        return id;
      }
      default: {
        // A bicubic patch over the square whose inner control points are
        // lifted: its boundary curves are the square's sides.
        std::uint64_t grid[4][4];
        for (int i = 0; i < 4; ++i) {
          for (int j = 0; j < 4; ++j) {
            const bool inner = i > 0 && i < 3 && j > 0 && j < 3;
            const double lift = inner ? std::fmod(std::abs(coordinate()), 2.0) : 0.0;
            grid[i][j] = point(o.x + size * i / 3.0, o.y + size * j / 3.0, o.z + lift);
          }
        }
        const std::uint64_t id = next();
        fmt::format_to(std::back_inserter(out_), "#{}=B_SPLINE_SURFACE_WITH_KNOTS('',3,3,(", id);
        for (int i = 0; i < 4; ++i) {
          fmt::format_to(std::back_inserter(out_), "{}(#{},#{},#{},#{})", i == 0 ? "" : ",", grid[i][0], grid[i][1],
                         grid[i][2], grid[i][3]);
        }
        out_ += "),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);\n";
        return id;
      }
    }
  }

  std::string out_;
  std::uint64_t id_ = 1;
  std::uint64_t seed_ = 0x2545F4914F6CDD1Dull;
  unsigned toggle_ = 0;
};

// About `bytes` bytes of STEP text; `faces` receives the face count.
inline std::string generate_step_file(std::size_t bytes, std::size_t* faces = nullptr) {
  StepFileWriter w;
  const std::size_t n = w.generate(bytes);
  if (faces != nullptr) *faces = n;
  return w.take();
}

}  // namespace lv::io::bench
