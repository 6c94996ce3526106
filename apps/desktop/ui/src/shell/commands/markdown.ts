// The small markdown reader of licence notices and release notes. Its input
// comes from outside the page, so it never throws and every loop advances:
// lines are read once, inline text is scanned left to right.

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'strong'; children: Inline[] }
  | { kind: 'emphasis'; children: Inline[] }
  | { kind: 'link'; children: Inline[]; href: string };

export type Block =
  | { kind: 'heading'; level: number; content: Inline[] }
  | { kind: 'paragraph'; content: Inline[] }
  | { kind: 'quote'; content: Inline[] }
  | { kind: 'list'; ordered: boolean; start: number; items: Inline[][] }
  | { kind: 'code'; language: string; text: string }
  | { kind: 'rule' };

const fenceRe = /^ {0,3}(`{3,}|~{3,})\s*([^\s`]*)/;
const headingRe = /^(#{1,6})(?:[ \t]+(.*))?$/;
const ruleRe = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const bulletRe = /^([-*+])[ \t]+(.*)$/;
const orderedRe = /^(\d{1,9})([.)])[ \t]+(.*)$/;

interface Marker {
  ordered: boolean;
  start: number;
  text: string;
}

function listMarker(line: string): Marker | null {
  const b = bulletRe.exec(line);
  if (b) return { ordered: false, start: 1, text: b[2] };
  const o = orderedRe.exec(line);
  if (o) return { ordered: true, start: Number(o[1]), text: o[3] };
  return null;
}

const sameKind = (a: Marker, b: Marker) => a.ordered === b.ordered;
const blank = (line: string) => line.trim() === '';
const indent = (line: string) => line.length - line.trimStart().length;

function startsBlock(line: string): boolean {
  return (
    fenceRe.test(line) ||
    headingRe.test(line) ||
    ruleRe.test(line) ||
    line.startsWith('    ') ||
    line.startsWith('>') ||
    listMarker(line) !== null
  );
}

// A heading's text without its closing "#"s (a run after a blank, or the
// whole text).
function headingText(raw: string): string {
  const t = raw.trim();
  let k = t.length;
  while (k > 0 && t[k - 1] === '#') k -= 1;
  if (k === 0) return '';
  return k < t.length && (t[k - 1] === ' ' || t[k - 1] === '\t') ? t.slice(0, k).trimEnd() : t;
}

export function parseMarkdown(source: string): Block[] {
  const lines = String(source).replace(/\r\n?/g, '\n').replace(/\t/g, '    ').split('\n');
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (blank(line)) {
      i += 1;
      continue;
    }
    const fence = fenceRe.exec(line);
    if (fence) {
      const mark = fence[1];
      const body: string[] = [];
      i += 1;
      while (i < lines.length) {
        const close = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(lines[i]);
        if (close && close[1][0] === mark[0] && close[1].length >= mark.length) {
          i += 1;
          break;
        }
        body.push(lines[i]);
        i += 1;
      }
      blocks.push({ kind: 'code', language: fence[2], text: body.join('\n') });
      continue;
    }
    const heading = headingRe.exec(line);
    if (heading) {
      blocks.push({ kind: 'heading', level: heading[1].length, content: parseInline(headingText(heading[2] ?? '')) });
      i += 1;
      continue;
    }
    if (ruleRe.test(line)) {
      blocks.push({ kind: 'rule' });
      i += 1;
      continue;
    }
    if (line.startsWith('    ')) {
      const body: string[] = [];
      while (i < lines.length) {
        if (lines[i].startsWith('    ')) {
          body.push(lines[i].slice(4));
          i += 1;
        } else if (blank(lines[i])) {
          // Blank lines stay inside only when an indented line follows.
          let j = i;
          while (j < lines.length && blank(lines[j])) j += 1;
          if (j < lines.length && lines[j].startsWith('    ')) {
            for (; i < j; ++i) body.push('');
          } else break;
        } else break;
      }
      blocks.push({ kind: 'code', language: '', text: body.join('\n') });
      continue;
    }
    if (line.startsWith('>')) {
      const body: string[] = [];
      while (i < lines.length && !blank(lines[i])) {
        body.push(lines[i].replace(/^>[ ]?/, ''));
        i += 1;
      }
      blocks.push({ kind: 'quote', content: parseInline(body.join('\n')) });
      continue;
    }
    const first = listMarker(line);
    if (first) {
      const items: string[][] = [[first.text]];
      i += 1;
      while (i < lines.length) {
        const l = lines[i];
        if (blank(l)) {
          let j = i;
          while (j < lines.length && blank(lines[j])) j += 1;
          const next = j < lines.length ? lines[j] : null;
          const m = next === null ? null : listMarker(next);
          if (next !== null && ((m && sameKind(m, first)) || indent(next) >= 2)) {
            i = j;
            continue;
          }
          break;
        }
        const m = listMarker(l);
        if (m && sameKind(m, first)) {
          items.push([m.text]);
        } else if (indent(l) >= 2) {
          const inner = listMarker(l.trimStart());
          if (inner) items.push([inner.text]);
          else items[items.length - 1].push(l.trim());
        } else if (startsBlock(l)) {
          break;
        } else {
          items[items.length - 1].push(l.trim());
        }
        i += 1;
      }
      blocks.push({ kind: 'list', ordered: first.ordered, start: first.start, items: items.map((t) => parseInline(t.join('\n'))) });
      continue;
    }
    const body: string[] = [line];
    i += 1;
    let setext = 0;
    while (i < lines.length && !blank(lines[i])) {
      const l = lines[i];
      if (/^ {0,3}=+[ \t]*$/.test(l)) {
        setext = 1;
        i += 1;
        break;
      }
      if (/^ {0,3}-+[ \t]*$/.test(l)) {
        setext = 2;
        i += 1;
        break;
      }
      if (startsBlock(l)) break;
      body.push(l);
      i += 1;
    }
    const content = parseInline(body.map((l) => l.trim()).join('\n'));
    blocks.push(setext ? { kind: 'heading', level: setext, content } : { kind: 'paragraph', content });
  }
  return blocks;
}

const escapable = new Set('\\`*_[]()<>#!|{}.+-'.split(''));
const namedEntities: Readonly<Record<string, string>> = {
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  apos: "'",
  nbsp: '\u00a0',
  copy: '©',
};
const safeAddress = (a: string) => /^(https?:\/\/|mailto:)/i.test(a);
const isWordChar = (c: string | undefined) => c !== undefined && /[\p{L}\p{N}_]/u.test(c);
const isBlankChar = (c: string | undefined) => c === undefined || /\s/.test(c);

// Emphasis and strong marks close within this many characters; the bound
// keeps a text full of unmatched marks linear.
const kMarkWindow = 4096;

// The length of the run of `ch` starting at i.
function runLength(s: string, i: number, ch: string): number {
  let k = i;
  while (s[k] === ch) k += 1;
  return k - i;
}

// Where the closing mark of an emphasis or strong run opened at `from` lies,
// or -1.
function findClose(s: string, from: number, mark: string): number {
  const single = mark.length === 1;
  const end = Math.min(s.length, from + kMarkWindow);
  for (let k = from; k <= end - mark.length; ++k) {
    if (s[k] === '\\') {
      k += 1;
      continue;
    }
    if (s[k] === '`') {
      const n = runLength(s, k, '`');
      const close = s.slice(k + n, end).indexOf('`'.repeat(n));
      k = close < 0 ? k + n - 1 : k + n + close + n - 1;
      continue;
    }
    if (!s.startsWith(mark, k)) continue;
    if (single) {
      if (s[k + 1] === mark || s[k - 1] === mark) continue;
      if (isBlankChar(s[k - 1]) || k === from) continue;
      if (mark === '_' && isWordChar(s[k + 1])) continue;
    } else if (k === from) continue;
    return k;
  }
  return -1;
}

const linkRe = /\[([^\]\n]{0,1000})\]\(([^()\s]{0,2048})\)/y;
const autoLinkRe = /<([^<>\s]{1,2048})>/y;
const entityRe = /&(#[xX][0-9a-fA-F]{1,8}|#\d{1,9}|[a-zA-Z]{1,16});/y;

const matchAt = (re: RegExp, s: string, i: number) => {
  re.lastIndex = i;
  return re.exec(s);
};

export function parseInline(s: string, depth = 0): Inline[] {
  const out: Inline[] = [];
  let text = '';
  const flush = () => {
    if (text !== '') out.push({ kind: 'text', text });
    text = '';
  };
  // Nesting is bounded: deeper marks stay text.
  const nested = (inner: string) => (depth >= 16 ? [{ kind: 'text' as const, text: inner }] : parseInline(inner, depth + 1));
  const noClose = new Map<number, number>();
  let i = 0;
  while (i < s.length) {
    const c = s[i];
    if (c === '\\' && i + 1 < s.length && escapable.has(s[i + 1])) {
      text += s[i + 1];
      i += 2;
      continue;
    }
    if (c === '`') {
      const n = runLength(s, i, '`');
      // A run closes only with a run of exactly the same length; once none
      // is found from a point, none is found from later points either.
      let close = -1;
      if ((noClose.get(n) ?? Infinity) > i) {
        let k = s.indexOf('`'.repeat(n), i + n);
        while (k >= 0) {
          const m = runLength(s, k, '`');
          if (m === n) {
            close = k;
            break;
          }
          k = s.indexOf('`'.repeat(n), k + m);
        }
        if (close < 0) noClose.set(n, i);
      }
      if (close < 0) {
        text += '`'.repeat(n);
        i += n;
        continue;
      }
      flush();
      out.push({ kind: 'code', text: s.slice(i + n, close).replace(/\n/g, ' ').trim() });
      i = close + n;
      continue;
    }
    if ((c === '*' || c === '_') && s[i + 1] === c && !isBlankChar(s[i + 2])) {
      const mark = c + c;
      const close = findClose(s, i + 2, mark);
      if (close > i + 2) {
        flush();
        out.push({ kind: 'strong', children: nested(s.slice(i + 2, close)) });
        i = close + 2;
        continue;
      }
    }
    if ((c === '*' || c === '_') && s[i + 1] !== c && !isBlankChar(s[i + 1]) && !(c === '_' && isWordChar(s[i - 1]))) {
      const close = findClose(s, i + 1, c);
      if (close > i + 1) {
        flush();
        out.push({ kind: 'emphasis', children: nested(s.slice(i + 1, close)) });
        i = close + 1;
        continue;
      }
    }
    if (c === '[') {
      const link = matchAt(linkRe, s, i);
      if (link) {
        flush();
        const [, label, href] = link;
        if (safeAddress(href)) {
          out.push({ kind: 'link', children: label === '' ? [{ kind: 'text', text: href }] : nested(label), href });
        } else {
          out.push(...(label === '' ? [{ kind: 'text' as const, text: href }] : nested(label)));
        }
        i += link[0].length;
        continue;
      }
    }
    if (c === '<') {
      const auto = matchAt(autoLinkRe, s, i);
      if (auto && safeAddress(auto[1])) {
        flush();
        out.push({ kind: 'link', children: [{ kind: 'text', text: auto[1] }], href: auto[1] });
        i += auto[0].length;
        continue;
      }
    }
    if (c === '&') {
      const entity = matchAt(entityRe, s, i);
      if (entity) {
        const name = entity[1];
        let decoded: string | null = null;
        if (name.startsWith('#')) {
          const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
          if (code >= 1 && code <= 1114111) decoded = String.fromCodePoint(code);
        } else if (Object.prototype.hasOwnProperty.call(namedEntities, name)) decoded = namedEntities[name];
        if (decoded !== null) {
          text += decoded;
          i += entity[0].length;
          continue;
        }
      }
    }
    text += c;
    i += 1;
  }
  flush();
  return out;
}

export function inlineText(parts: readonly Inline[]): string {
  return parts.map((p) => (p.kind === 'text' || p.kind === 'code' ? p.text : inlineText(p.children))).join('');
}

export function blockText(b: Block): string {
  switch (b.kind) {
    case 'heading':
    case 'paragraph':
    case 'quote':
      return inlineText(b.content);
    case 'list':
      return b.items.map(inlineText).join('\n');
    case 'code':
      return b.text;
    case 'rule':
      return '';
  }
}

// --- Licence sections ---

export interface LicenceSection {
  title: string | null;
  blocks: Block[];
  search: string;
}

// Sections start at the smallest heading level, or at the next deeper one
// when the document has exactly one heading of its smallest level and deeper
// ones exist.
export function licenceSections(blocks: readonly Block[]): LicenceSection[] {
  const levels = blocks.filter((b): b is Extract<Block, { kind: 'heading' }> => b.kind === 'heading').map((b) => b.level);
  const make = (title: string | null, list: Block[]): LicenceSection => ({
    title,
    blocks: list,
    search: list.map(blockText).join('\n').toLowerCase(),
  });
  if (levels.length === 0) return [make(null, [...blocks])];
  const top = Math.min(...levels);
  const deeper = levels.filter((l) => l > top);
  const cut = levels.filter((l) => l === top).length === 1 && deeper.length > 0 ? Math.min(...deeper) : top;
  const sections: LicenceSection[] = [];
  let title: string | null = null;
  let current: Block[] = [];
  let started = false;
  for (const b of blocks) {
    if (b.kind === 'heading' && b.level <= cut) {
      if (started || current.length > 0) sections.push(make(title, current));
      title = inlineText(b.content);
      current = [];
      started = true;
    } else current.push(b);
  }
  if (started || current.length > 0) sections.push(make(title, current));
  return sections;
}

// Highlight ranges of the query's words in a text: at each point the
// earliest match, the longest on ties; case-insensitive.
export function highlightRanges(text: string, words: readonly string[]): [number, number][] {
  const lower = text.toLowerCase();
  const ws = words.map((w) => w.toLowerCase()).filter((w) => w !== '');
  const out: [number, number][] = [];
  let at = 0;
  while (at < lower.length && ws.length > 0) {
    let best = -1;
    let len = 0;
    for (const w of ws) {
      const k = lower.indexOf(w, at);
      if (k < 0) continue;
      if (best < 0 || k < best || (k === best && w.length > len)) {
        best = k;
        len = w.length;
      }
    }
    if (best < 0) break;
    out.push([best, best + len]);
    at = best + len;
  }
  return out;
}
