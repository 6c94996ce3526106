// Suggested names of exported files (surface reports, bills of materials):
// the first non-empty candidate (the model's name, then e.g. its id), its
// last extension removed and every run of characters other than letters,
// digits, "_", "." and "-" replaced by "-"; "model" when that leaves
// nothing. The suffix follows: "bracket.lvcad" + "-surface-report.json"
// gives "bracket-surface-report.json".
export function fileNameStem(...candidates: (string | null | undefined)[]): string {
  let name = candidates.find((c): c is string => typeof c === 'string' && c !== '') ?? 'model';
  const dot = name.lastIndexOf('.');
  if (dot > 0) name = name.slice(0, dot);
  const stem = name.replace(/[^\p{L}\p{N}_.-]+/gu, '-');
  return stem === '' ? 'model' : stem;
}

export function suggestedFileName(suffix: string, ...candidates: (string | null | undefined)[]): string {
  return fileNameStem(...candidates) + suffix;
}
