// The third-party notices the program ships beside itself: every npm
// package the page bundle carries (the lockfile's runtime packages with
// code) is named with the lockfile's version, and the licences dialog cuts
// the file into one section per package or library.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { licenceSections, parseMarkdown } from './markdown';

const ui = join(__dirname, '..', '..', '..');
const notices = readFileSync(join(ui, '..', 'resources', 'THIRD_PARTY_NOTICES.md'), 'utf8');

interface LockEntry {
  version: string;
  dev?: boolean;
  devOptional?: boolean;
}

function bundledPackages(): [string, string][] {
  const lock = JSON.parse(readFileSync(join(ui, 'package-lock.json'), 'utf8')) as { packages: Record<string, LockEntry> };
  const out: [string, string][] = [];
  for (const [path, entry] of Object.entries(lock.packages)) {
    if (path === '' || entry.dev || entry.devOptional) continue;
    const name = path.replace(/^.*node_modules\//, '');
    const manifest = JSON.parse(readFileSync(join(ui, path, 'package.json'), 'utf8')) as Record<string, unknown>;
    if (name.startsWith('@types/') || !(manifest.main || manifest.module || manifest.exports)) continue;
    out.push([name, entry.version]);
  }
  return out;
}

describe('third-party notices', () => {
  it('name every npm package the page bundles, at the locked version', () => {
    const packages = bundledPackages();
    expect(packages.map(([n]) => n)).toEqual(expect.arrayContaining(['react', 'react-dom', 'three', 'three-mesh-bvh', 'camera-controls', 'lucide-react']));
    for (const [name, version] of packages) expect(notices, `${name} ${version}`).toContain(`\n## ${name} ${version}\n`);
  });

  it('are cut at the second level: the introduction under the title, then one section per package or library', () => {
    const sections = licenceSections(parseMarkdown(notices));
    const headings = notices.split('\n').filter((l) => l.startsWith('## '));
    expect(sections[0].title).toBe('Third-party notices');
    expect(sections[0].search).toContain('includes open-source software');
    expect(sections.slice(1).map((s) => s.title)).toEqual(headings.map((h) => h.slice(3)));
    expect(sections.map((s) => s.title)).toEqual(expect.arrayContaining(['react 19.3.1', expect.stringMatching(/^qtwebengine-everywhere-src /)]));
    // Every section says its licence.
    for (const s of sections.slice(1)) expect(s.search, s.title ?? '').toMatch(/license: /);
  });
});
