// A generated ASCII DXF of lines and arcs (about 100 bytes an entity: 50,000 make some 5 MB), for
// the import_dxf benchmarks: `count` entities on a grid of small cells.
import { writeFileSync } from "node:fs";

export function writeDxf(path, count) {
  const out = ["0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$INSUNITS", "70", "4", "0", "ENDSEC"];
  out.push("0", "SECTION", "2", "ENTITIES");
  const side = Math.ceil(Math.sqrt(count));
  const f = (x) => x.toFixed(6);
  for (let i = 0; i < count; ++i) {
    const x = (i % side) * 10;
    const y = Math.floor(i / side) * 10;
    if (i % 2 === 0) {
      out.push("0", "LINE", "8", "OUTLINE", "10", f(x + 0.5), "20", f(y + 0.5), "30", "0.0");
      out.push("11", f(x + 7.25), "21", f(y + 3.125), "31", "0.0");
    } else {
      out.push("0", "ARC", "8", "ARCS", "10", f(x + 4.5), "20", f(y + 4.5), "30", "0.0");
      out.push("40", f(2.75), "50", "15.0", "51", "165.0");
    }
  }
  out.push("0", "ENDSEC", "0", "EOF");
  const text = out.join("\n") + "\n";
  writeFileSync(path, text);
  return text.length;
}
