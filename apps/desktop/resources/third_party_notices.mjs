// Writes THIRD_PARTY_NOTICES.md, the notices the About box's "Third-party
// licenses" dialog shows: every npm package the page bundle ships (the
// lockfile's runtime packages, with the licence text each package carries)
// and every library the desktop program links, as Debian installs it (the
// shared libraries the built program names, plus the header-only libraries
// compiled into it), with the package's version and licences from its
// machine-readable copyright file.
//
//   node apps/desktop/resources/third_party_notices.mjs <lumovessa-desktop>
//
// Run it again when the lockfile or the linked libraries change; the page's
// tests check that the file names every runtime package of the lockfile.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..', 'ui');
const program = process.argv[2];
if (!program) throw new Error('usage: third_party_notices.mjs <lumovessa-desktop>');

// Header-only libraries the program is compiled with (they leave no shared
// library behind): Debian package and what it is used for.
const kHeaderOnly = [
  ['libasio-dev', 'asynchronous runtime and the control socket'],
  ['libeigen3-dev', 'linear algebra of the assembly solver'],
];

// Licences of the packages whose copyright file is not machine-readable.
const kPlainLicences = {
  libc6: 'LGPL-2.1+',
  'libgcc-s1': 'GPL-3+ with the GCC Runtime Library Exception',
  'libstdc++6': 'GPL-3+ with the GCC Runtime Library Exception',
};

// What each linked library is for, by Debian package.
const kUses = {
  libcurl4: 'account and update requests',
  'libsecret-1-0': 'the sign-in token in the system keyring',
  'libglib2.0-0': 'the system keyring interface',
  libsodium23: 'update signatures',
  libarchive13: 'update archives',
  libtomlplusplus3: 'AI-client configuration files',
  zlib1g: 'compressed geometry caches and mesh files',
  libtbb12: 'parallel kernel work',
  libxxhash0: 'geometry hashes',
  libfmt9: 'text formatting',
  libnettle8: 'SHA-256 digests',
  libicu72: 'Unicode text handling',
  'libqt6webenginewidgets6': 'the application window and its web view',
  libqt6webenginecore6: 'the application window and its web view',
  libqt6widgets6: 'the application window',
  libqt6gui6: 'the application window',
  libqt6webchannel6: 'the channel between the page and the program',
  libqt6network6: 'the local-socket hand-over to a running instance',
  libqt6dbus6: 'desktop integration over the session bus',
  libqt6core6: 'the application frame',
  'libstdc++6': 'the C++ standard library',
  'libgcc-s1': 'the compiler runtime',
  libc6: 'the C library',
};

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
const fence = (text) => {
  const longest = Math.max(2, ...[...text.matchAll(/`+/g)].map((m) => m[0].length));
  const f = '`'.repeat(longest + 1);
  return `${f}\n${text.trimEnd()}\n${f}`;
};

// --- the page: npm packages with runtime code in the bundle ---

function runtimePackages() {
  const lock = JSON.parse(readFileSync(join(ui, 'package-lock.json'), 'utf8'));
  const out = [];
  for (const [path, entry] of Object.entries(lock.packages)) {
    if (path === '' || entry.dev || entry.devOptional) continue;
    const name = path.replace(/^.*node_modules\//, '');
    const dir = join(ui, path);
    const manifest = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    // Type declarations only: nothing of it reaches the bundle.
    const typesOnly = name.startsWith('@types/') || !(manifest.main || manifest.module || manifest.exports);
    if (typesOnly) continue;
    const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
    out.push({ name, version: entry.version, license: entry.license ?? manifest.license ?? 'unknown', text: file ? readFileSync(join(dir, file), 'utf8') : null });
  }
  return out.sort((a, b) => a.name.localeCompare(b.name));
}

// --- the program: linked shared libraries and header-only libraries ---

function debianPackageOf(path) {
  // The loader's path (/lib) and the package's (/usr/lib) differ on a
  // merged system; the resolved file names the package either way.
  for (const candidate of [path, `/usr${path}`, realpathSync(path)]) {
    try {
      return run('dpkg', ['-S', candidate]).split('\n')[0].split(':')[0];
    } catch {
      // Not this spelling of the path.
    }
  }
  throw new Error(`no Debian package holds ${path}`);
}

function neededPackages() {
  const needed = [...run('readelf', ['-d', program]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
  const resolved = run('ldd', [program]).split('\n');
  const packages = new Map();
  for (const lib of needed) {
    const line = resolved.find((l) => l.trim().startsWith(`${lib} `) || l.trim().startsWith('/') && l.includes(`/${lib} `));
    const path = line?.match(/=>\s+(\/\S+)/)?.[1] ?? line?.trim().split(/\s+/)[0];
    if (!path || !path.startsWith('/')) throw new Error(`cannot resolve ${lib}`);
    const pkg = debianPackageOf(path);
    if (!packages.has(pkg)) packages.set(pkg, []);
    packages.get(pkg).push(lib);
  }
  return packages;
}

// The licences of a machine-readable copyright file: the one of "Files: *"
// first, then the others of the upstream files (Debian's packaging left out).
function licencesOf(pkg) {
  const file = `/usr/share/doc/${pkg}/copyright`;
  if (!existsSync(file)) return { main: kPlainLicences[pkg] ?? null, others: [] };
  const stanzas = readFileSync(file, 'utf8').split(/\n\s*\n/);
  let main = null;
  const others = [];
  for (const stanza of stanzas) {
    const files = stanza.match(/^Files:\s*(.*)$/m)?.[1]?.trim();
    const licence = stanza.match(/^License:\s*(.+)$/m)?.[1]?.trim();
    if (!files || !licence || files.startsWith('debian/')) continue;
    if (files.split(/\s+/).includes('*') && main === null) main = licence;
    else if (licence !== main && !others.includes(licence)) others.push(licence);
  }
  return { main: main ?? kPlainLicences[pkg] ?? null, others };
}

// Upstream names of packages whose copyright file gives none.
const kUpstreamNames = { 'libeigen3-dev': 'Eigen', libc6: 'GNU C Library', 'libgcc-s1': 'GCC runtime', 'libstdc++6': 'GNU C++ Library' };

function upstreamName(pkg) {
  if (kUpstreamNames[pkg]) return kUpstreamNames[pkg];
  const text = existsSync(`/usr/share/doc/${pkg}/copyright`) ? readFileSync(`/usr/share/doc/${pkg}/copyright`, 'utf8') : '';
  return text.match(/^Upstream-Name:\s*(.+)$/m)?.[1]?.trim() ?? pkg;
}

function version(pkg) {
  return run('dpkg-query', ['-W', '-f=${Version}', pkg]).trim();
}

const lines = [
  '# Third-party notices',
  '',
  'Lumovessa includes open-source software. The page of the application window bundles the npm packages below; the desktop program links the libraries below, as the operating system provides them (Debian 12 packages). Each section names the licence; the npm sections carry the licence text the package ships, and each Debian package installs its full copyright notice at /usr/share/doc/{package}/copyright.',
  '',
];

for (const p of runtimePackages()) {
  lines.push(`## ${p.name} ${p.version}`, '', `npm package, bundled into the page. License: ${p.license}.`, '');
  if (p.text) lines.push(fence(p.text), '');
  else lines.push('The package carries no licence file; its manifest names the licence above.', '');
}

// One section per upstream project: Qt's libraries come from a few source
// packages, each holding several of them.
const linked = neededPackages();
const groups = new Map();
const add = (pkg, how, use) => {
  const name = upstreamName(pkg);
  if (!groups.has(name)) groups.set(name, []);
  groups.get(name).push({ pkg, how, use });
};
for (const [pkg, libs] of linked) add(pkg, `linked as ${libs.join(', ')}`, kUses[pkg]);
for (const [pkg, use] of kHeaderOnly) add(pkg, 'header-only, compiled in', use);
for (const name of [...groups.keys()].sort((a, b) => a.localeCompare(b))) {
  const members = groups.get(name);
  const { main, others } = licencesOf(members[0].pkg);
  lines.push(`## ${name} ${version(members[0].pkg)}`, '');
  for (const m of members) lines.push(`- Debian package ${m.pkg}: ${m.how}${m.use ? ` (${m.use})` : ''}.`);
  lines.push('');
  if (main) lines.push(`License: ${main}${others.length > 0 ? `; parts under ${others.join('; ')}` : ''}.`, '');
  lines.push(`Full notice: ${members.map((m) => `/usr/share/doc/${m.pkg}/copyright`).filter((v, i, a) => a.indexOf(v) === i).join(', ')}.`, '');
}

writeFileSync(join(here, 'THIRD_PARTY_NOTICES.md'), lines.join('\n'));
console.log(`THIRD_PARTY_NOTICES.md: ${runtimePackages().length} npm packages, ${groups.size} libraries`);
