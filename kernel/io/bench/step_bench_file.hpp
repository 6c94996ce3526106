#pragma once
// A generated STEP file shaped like what CAD systems export: a product
// header, units as complex instances, then faces with their loops, edges,
// vertices, points, lines and circles, planes, cylinders and B-spline
// surfaces, and the styling records that follow every face. Numbers are
// written with the digits exporters use ("12.3456789012346",
// "1.23456789012346E-002"). The same bytes for the same size on every run.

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

  std::uint64_t edge(std::uint64_t v0, std::uint64_t v1, std::uint64_t p0) {
    std::uint64_t curve;
    if ((edges_++ % 3) == 0) {
      const std::uint64_t axis = placement(p0);
      curve = next();
      fmt::format_to(std::back_inserter(out_), "#{}=CIRCLE('',#{},", curve, axis);
      real(2.5 + coordinate() * 1e-3);
      out_ += ");\n";
    } else {
      const std::uint64_t d = direction(0.6, 0.8, 0.0);
      const std::uint64_t vec = next();
      fmt::format_to(std::back_inserter(out_), "#{}=VECTOR('',#{},1.);\n", vec, d);
      curve = next();
      fmt::format_to(std::back_inserter(out_), "#{}=LINE('',#{},#{});\n", curve, p0, vec);
    }
    const std::uint64_t id = next();
    fmt::format_to(std::back_inserter(out_), "#{}=EDGE_CURVE('',#{},#{},#{},.T.);\n", id, v0, v1, curve);
    return id;
  }

  std::uint64_t surface(std::uint64_t origin, std::size_t face) {
    switch (face % 4) {
      case 0:
      case 1: {
        const std::uint64_t axis = placement(origin);
        const std::uint64_t id = next();
        fmt::format_to(std::back_inserter(out_), "#{}=PLANE('',#{});\n", id, axis);
        return id;
      }
      case 2: {
        const std::uint64_t axis = placement(origin);
        const std::uint64_t id = next();
        fmt::format_to(std::back_inserter(out_), "#{}=CYLINDRICAL_SURFACE('',#{},", id, axis);
        real(5.0 + coordinate() * 1e-3);
        out_ += ");\n";
        return id;
      }
      default: {
        std::uint64_t grid[4][4];
        for (int i = 0; i < 4; ++i) {
          for (int j = 0; j < 4; ++j) grid[i][j] = point(coordinate(), coordinate(), coordinate());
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

  void face(std::size_t n) {
    std::uint64_t points[4];
    std::uint64_t vertices[4];
    for (int i = 0; i < 4; ++i) {
      points[i] = point(coordinate(), coordinate(), coordinate());
      vertices[i] = next();
      fmt::format_to(std::back_inserter(out_), "#{}=VERTEX_POINT('',#{});\n", vertices[i], points[i]);
    }
    std::uint64_t oriented[4];
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t e = edge(vertices[i], vertices[(i + 1) % 4], points[i]);
      oriented[i] = next();
      fmt::format_to(std::back_inserter(out_), "#{}=ORIENTED_EDGE('',*,*,#{},.{}.);\n", oriented[i], e,
                     (i & 1) != 0 ? 'T' : 'F');
    }
    const std::uint64_t loop = next();
    fmt::format_to(std::back_inserter(out_), "#{}=EDGE_LOOP('',(#{},#{},#{},#{}));\n", loop, oriented[0], oriented[1],
                   oriented[2], oriented[3]);
    const std::uint64_t bound = next();
    fmt::format_to(std::back_inserter(out_), "#{}=FACE_OUTER_BOUND('',#{},.T.);\n", bound, loop);
    const std::uint64_t surf = surface(points[0], n);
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

  std::string out_;
  std::uint64_t id_ = 1;
  std::uint64_t seed_ = 0x2545F4914F6CDD1Dull;
  std::size_t edges_ = 0;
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
