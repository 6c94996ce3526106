// The number formatting of every readout: no negative zero is ever shown,
// locale digits with at most the given decimals, "—" for what is not a
// number.

const clamp = (d: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Math.trunc(Number.isFinite(d) ? d : 0)));

export function roundsToZero(x: number, decimals: number): boolean {
  if (!Number.isFinite(x)) return false;
  const d = clamp(decimals, 0, 100);
  return Number(x.toFixed(Math.min(d, 100))) === 0;
}

export function cleanZero(x: number, decimals: number): number {
  return roundsToZero(x, decimals) ? 0 : x;
}

const formatters = new Map<number, Intl.NumberFormat>();

export function formatNumber(x: number, decimals: number): string {
  if (!Number.isFinite(x)) return '—';
  const d = clamp(decimals, 0, 8);
  let f = formatters.get(d);
  if (!f) {
    f = new Intl.NumberFormat(undefined, { minimumFractionDigits: 0, maximumFractionDigits: d });
    formatters.set(d, f);
  }
  const text = f.format(cleanZero(x, d));
  // A value that only rounds to zero at d digits formats as "-0" in some
  // engines: the rule is that no negative zero is ever shown.
  return text === '-0' || text === '−0' ? '0' : text;
}

export function fixedNumber(x: number, decimals: number): string {
  const d = clamp(decimals, 0, 100);
  return cleanZero(x, d).toFixed(d);
}
