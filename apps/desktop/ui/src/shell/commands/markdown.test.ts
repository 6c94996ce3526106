import { describe, expect, it } from 'vitest';
import { type Block, highlightRanges, inlineText, licenceSections, parseInline, parseMarkdown } from './markdown';

describe('markdown blocks', () => {
  it('reads headings, rules, fences, indented code, quotes and setext headings', () => {
    const text = [
      '# Title ##',
      '',
      '***',
      '~~~~ js',
      'let a = 1;',
      '~~~',
      '~~~~',
      '',
      '    indented',
      '',
      '    still code',
      'Para line one',
      'line two',
      '===',
      '> quoted',
      '> more',
      '',
      'Sub',
      '---',
      '#nohash',
    ].join('\r\n');
    expect(parseMarkdown(text)).toEqual([
      { kind: 'heading', level: 1, content: [{ kind: 'text', text: 'Title' }] },
      { kind: 'rule' },
      { kind: 'code', language: 'js', text: 'let a = 1;\n~~~' },
      { kind: 'code', language: '', text: 'indented\n\nstill code' },
      { kind: 'heading', level: 1, content: [{ kind: 'text', text: 'Para line one\nline two' }] },
      { kind: 'quote', content: [{ kind: 'text', text: 'quoted\nmore' }] },
      { kind: 'heading', level: 2, content: [{ kind: 'text', text: 'Sub' }] },
      { kind: 'paragraph', content: [{ kind: 'text', text: '#nohash' }] },
    ]);
  });

  it('reads lists: items, continuations, indented markers and blank lines', () => {
    const items = (b: Block) => (b.kind === 'list' ? b.items.map(inlineText) : []);
    const [a, b, c, d] = parseMarkdown(['- one', 'continued', '  - inner', '', '- two', '', 'after', '3) three', '4) four', '5. five', '* bullet'].join('\n'));
    expect(a).toMatchObject({ kind: 'list', ordered: false, start: 1 });
    expect(items(a)).toEqual(['one\ncontinued', 'inner', 'two']);
    expect(b).toEqual({ kind: 'paragraph', content: [{ kind: 'text', text: 'after' }] });
    expect(c).toMatchObject({ kind: 'list', ordered: true, start: 3 });
    expect(items(c)).toEqual(['three', 'four', 'five']);
    expect(d).toMatchObject({ kind: 'list', ordered: false });
  });
});

describe('markdown inline', () => {
  it('reads escapes, code, strong, emphasis, links and entities', () => {
    const cases: [string, unknown][] = [
      ['\\*not\\* \\q', [{ kind: 'text', text: '*not* \\q' }]],
      ['a ``x ` y`` b', [{ kind: 'text', text: 'a ' }, { kind: 'code', text: 'x ` y' }, { kind: 'text', text: ' b' }]],
      ['open ` run', [{ kind: 'text', text: 'open ` run' }]],
      ['**bold** and *it*', [{ kind: 'strong', children: [{ kind: 'text', text: 'bold' }] }, { kind: 'text', text: ' and ' }, { kind: 'emphasis', children: [{ kind: 'text', text: 'it' }] }]],
      ['** not strong**', [{ kind: 'text', text: '** not strong**' }]],
      ['*a *', [{ kind: 'text', text: '*a *' }]],
      ['snake_case_name', [{ kind: 'text', text: 'snake_case_name' }]],
      ['_word_', [{ kind: 'emphasis', children: [{ kind: 'text', text: 'word' }] }]],
      ['[site](https://example.org)', [{ kind: 'link', href: 'https://example.org', children: [{ kind: 'text', text: 'site' }] }]],
      ['[](mailto:a@b.c)', [{ kind: 'link', href: 'mailto:a@b.c', children: [{ kind: 'text', text: 'mailto:a@b.c' }] }]],
      // A script-scheme address shows only its text.
      ['[click](javascript:alert(1))', [{ kind: 'text', text: '[click](javascript:alert(1))' }]],
      ['[click](javascript:void)', [{ kind: 'text', text: 'click' }]],
      ['[x](file:///etc)', [{ kind: 'text', text: 'x' }]],
      ['<https://a.org/x>', [{ kind: 'link', href: 'https://a.org/x', children: [{ kind: 'text', text: 'https://a.org/x' }] }]],
      ['<javascript:x>', [{ kind: 'text', text: '<javascript:x>' }]],
      ['&copy; &#65;&#x42; &bogus; &#0; &#1114112;', [{ kind: 'text', text: '© AB &bogus; &#0; &#1114112;' }]],
    ];
    for (const [input, expected] of cases) expect(parseInline(input), input).toEqual(expected);
  });
});

describe('licence sections', () => {
  const notices = [
    'Intro line',
    '# Third-party notices',
    'Preamble',
    '## alpha-lib',
    'MIT License, Copyright Alpha',
    '### Details',
    'more',
    '## beta-lib',
    'Apache License 2.0',
  ].join('\n');

  it('cuts at the second level when one top heading leads', () => {
    const s = licenceSections(parseMarkdown(notices));
    expect(s.map((x) => x.title)).toEqual([null, 'Third-party notices', 'alpha-lib', 'beta-lib']);
    expect(s[2].search).toBe('mit license, copyright alpha\ndetails\nmore');
  });

  it('cuts at the top level otherwise, and keeps a text without headings whole', () => {
    expect(licenceSections(parseMarkdown('# A\nx\n# B\ny\n## C')).map((x) => x.title)).toEqual(['A', 'B']);
    const whole = licenceSections(parseMarkdown('just text\n\nmore'));
    expect(whole).toHaveLength(1);
    expect(whole[0].title).toBeNull();
  });

  it('highlights the earliest match, the longest on ties', () => {
    expect(highlightRanges('MIT License mit', ['mi', 'mit'])).toEqual([[0, 3], [12, 15]]);
    expect(highlightRanges('abc', [''])).toEqual([]);
  });
});

// Deterministic pseudo-random numbers (mulberry32).
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pieces = ['*', '**', '_', '__', '`', '```', '~~~', '[', ']', '(', ')', '<', '>', '&', '#', ';', 'x', ' ', '    ', '\n', '\r\n', '\t', '-', '+', '1.', '2)', '=', '\\', 'https://', 'mailto:', 'javascript:', '&#x', '&amp;', 'é', '\u0000', '\ud800'];

describe('markdown on arbitrary text', () => {
  it('never throws and gives well-formed blocks (seeded)', () => {
    const seed = 20261218;
    const next = random(seed);
    for (let round = 0; round < 3000; ++round) {
      const n = Math.floor(next() * 80);
      let text = '';
      for (let k = 0; k < n; ++k) {
        text += next() < 0.8 ? pieces[Math.floor(next() * pieces.length)] : String.fromCharCode(Math.floor(next() * 0x3000));
      }
      let blocks: Block[] = [];
      expect(() => (blocks = parseMarkdown(text)), `seed ${seed} round ${round}: ${JSON.stringify(text)}`).not.toThrow();
      expect(() => licenceSections(blocks)).not.toThrow();
      for (const b of blocks) {
        if (b.kind === 'list') expect(b.items.length).toBeGreaterThan(0);
        if (b.kind === 'heading') expect(b.level >= 1 && b.level <= 6).toBe(true);
      }
    }
  });

  it('stays linear on long runs of unmatched marks', () => {
    // Each of these would be quadratic or worse for a naive reader; the
    // test only checks they finish with the right shape.
    const inputs = ['*a'.repeat(50_000), '`'.repeat(3) + ' x `'.repeat(30_000), '['.repeat(100_000), `# a${' '.repeat(100_000)}b`, '&'.repeat(100_000)];
    for (const input of inputs) {
      const blocks = parseMarkdown(input);
      expect(blocks.length).toBeGreaterThan(0);
    }
  });
});
