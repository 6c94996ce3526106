// OCCT's DRAW interpreter (Debian's occt-draw) as an independent reader of
// the STEP files the tests write. Its plugins load libraries by their
// development names (libTKTopTest.so), which only the -dev packages link;
// a folder of links to the runtime libraries stands in for them.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const program = ["/usr/bin/occt-draw", "/usr/bin/DRAWEXE"].find((p) => existsSync(p)) ?? null;
const libraries = ["/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"].find((d) =>
  existsSync(join(d, "libTKDraw.so.7")),
);

// Why OCCT cannot be used here, or null when it can.
export const occtMissing = program && libraries ? null : "OCCT's occt-draw is not installed (apt-get install occt-draw)";

// Runs a DRAW script; gives what it printed. It runs to its end with no
// limit of its own, since a busy machine can stretch any: the run's limit
// ends a DRAW that hangs.
export function runDraw(script) {
  if (occtMissing) throw new Error(occtMissing);
  const dir = mkdtempSync(join(tmpdir(), "lv-occt-"));
  try {
    for (const name of readdirSync(libraries)) {
      const m = name.match(/^(libTK\w+\.so)\.7$/);
      if (m && !existsSync(join(libraries, m[1]))) symlinkSync(join(libraries, name), join(dir, m[1]));
    }
    const file = join(dir, "script.tcl");
    writeFileSync(file, `pload MODELING DATAEXCHANGE\n${script}\n`);
    return execFileSync(program, ["-b", "-f", file], {
      encoding: "utf8",
      env: { ...process.env, LD_LIBRARY_PATH: dir },
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The volumes DRAW printed for `vprops … -full`, in order.
export function masses(output) {
  return [...output.matchAll(/Mass :\s+(\S+)/g)].map((m) => Number(m[1]));
}
