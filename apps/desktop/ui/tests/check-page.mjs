// The built page as the program embeds it: exactly one HTML page, one
// script and one style sheet, and no eval or Function constructor in the
// script (the page's policy allows neither).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';

const dir = process.argv[2];

function files(d) {
  return readdirSync(d).flatMap((n) => (statSync(join(d, n)).isDirectory() ? files(join(d, n)) : [join(d, n)]));
}

test('the built page is one HTML page, one script and one style sheet', () => {
  const all = files(dir).map((f) => relative(dir, f)).sort();
  assert.deepEqual(all, ['assets/index.css', 'assets/index.js', 'index.html']);
  const html = readFileSync(join(dir, 'index.html'), 'utf8');
  assert.match(html, /<script type="module" crossorigin src="\.\/assets\/index\.js"><\/script>/);
  assert.match(html, /<link rel="stylesheet" crossorigin href="\.\/assets\/index\.css">/);
  assert.doesNotMatch(html, /<script>|<script type="module">/, 'no inline script');
});

test('the script uses neither eval nor the Function constructor', () => {
  const js = readFileSync(join(dir, 'assets/index.js'), 'utf8');
  assert.doesNotMatch(js, /\beval\(/);
  assert.doesNotMatch(js, /new Function\(/);
});
