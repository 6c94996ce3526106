// Faults under the window while a part has unsaved changes, as a loaded
// machine gave them. First the page's renderer is killed (as the system
// does when memory runs out): the program lives on and loads the page
// again, which shows the part as it was, still unsaved. Then the web
// engine's GPU thread (Chrome_InProcGpuThread, which draws the page with
// software GL) takes a segmentation fault. The engine runs that thread
// inside the program's own process (it shares the GL context with the
// window's scene graph, so there is no GPU process of its own to lose),
// and the fault ends the program; the work must not go with it: the next
// start offers the unsaved part and brings it back as it was, still unsaved.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before } from 'node:test';
import { Desktop, newProfile, shotsFolder, waitFor } from './desktop.mjs';
import { feature, featureDialog, sessionSteps } from './steps.mjs';

const run = promisify(execFile);
const profile = newProfile();
let d;
const { step, commitDialog, volumeIs } = sessionSteps(() => d);

before(async () => {
  console.log(`screenshots: ${shotsFolder}`);
  // Its GPU thread is faulted on purpose below: no core file for that.
  d = await Desktop.start({ profile, cores: false });
});

after(async () => {
  await d?.kill();
});

// The program's threads named `name` (as /proc shows it, cut to 15 bytes).
function threadsNamed(pid, name) {
  const tasks = join('/proc', String(pid), 'task');
  return readdirSync(tasks).filter((tid) => {
    try {
      return readFileSync(join(tasks, tid, 'comm'), 'utf8').trim() === name;
    } catch {
      return false;
    }
  });
}

// The parts the recovery snapshots hold (recovery/<session>/<model>.lvcad),
// as documents.
function snapshotParts(appData) {
  const root = join(appData, 'recovery');
  if (!existsSync(root)) return [];
  return readdirSync(root).flatMap((session) =>
    readdirSync(join(root, session))
      .filter((f) => f.endsWith('.lvcad'))
      .map((f) => JSON.parse(readFileSync(join(root, session, f), 'utf8'))),
  );
}

const kVolume = 50 * 30 * 20;

step('recovery snapshots every 15 s, chosen in the settings', async () => {
  await d.key('ctrl+comma');
  const choice = { css: 'select', name: 'Recovery snapshots', within: { role: 'dialog' } };
  // The list opens on the default, a minute: two up is every 15 s.
  await d.click(choice);
  await d.key('Up', 'Up', 'Return');
  await d.waitFor(() => document.querySelector('select[aria-label="Recovery snapshots"]')?.value === '15', 'every 15 s chosen');
  await d.key('Escape');
});

step('a box made and resized, never saved; its snapshot on disk', async () => {
  await d.click(d.button('New Part', { exact: true }));
  await d.waitForText('Part 1 is empty');
  await d.click(d.button('Box', { exact: true }));
  await d.waitForElement(featureDialog('New Box'));
  await commitDialog('New Box');
  await d.waitForElement(feature('Box 1'));
  await d.key('Escape');
  await d.click(feature('Box 1'), { count: 2 });
  const dialog = featureDialog('Edit Box');
  await d.waitForElement(dialog);
  await d.fill({ role: 'textbox', name: 'Size X', exact: true, within: dialog }, 50, { enter: false });
  await commitDialog('Edit Box');
  await volumeIs(kVolume);
  // The snapshot of the resized box (the page asks for one each revision;
  // the program writes it in the background).
  const resized = (doc) => doc.features?.some((f) => f.type === 'box' && Number(f.size?.[0]) === 50);
  await waitFor(() => snapshotParts(d.appData).some(resized), 'a snapshot of the resized box');
});

// The page's renderers among the program's processes: the engine forks
// them from its zygote, whose command line they keep (--type=zygote under
// a --type=zygote parent), or they show --type=renderer.
async function renderersOf(pid) {
  const rows = [];
  for (const p of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      // The parent is the field after the name, which ends at the last ')'.
      const stat = readFileSync(join('/proc', p, 'stat'), 'utf8');
      const parent = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
      rows.push([p, parent, readFileSync(join('/proc', p, 'cmdline'), 'utf8').split('\0').join(' ')]);
    } catch {
      // Gone meanwhile.
    }
  }
  const args = new Map(rows.map(([p, , a]) => [p, a]));
  const mine = new Set([String(pid)]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [p, parent] of rows) if (mine.has(parent) && !mine.has(p)) mine.add(p), (grew = true);
  }
  const zygote = (p) => args.get(p)?.includes('--type=zygote');
  return rows.filter(([p, parent, a]) => mine.has(p) && (a.includes('--type=renderer') || (zygote(p) && zygote(parent)))).map(([p]) => Number(p));
}

step('the page\'s renderer killed: the program loads the page again, the unsaved part is there', async () => {
  const pid = d.child.pid;
  const renderers = await renderersOf(pid);
  assert.equal(renderers.length, 1, `one renderer: ${renderers}`);
  process.kill(renderers[0], 'SIGKILL');
  await waitFor(() => /the page's renderer was killed \(exit code -?\d+\): loading the page again/.test(d.log), 'the program to load the page again');
  await d.reconnect();
  assert.equal(d.child.exitCode, null, 'the program lives on');
  await d.waitForElement(feature('Box 1'));
  await volumeIs(kVolume);
  await d.waitFor(() => document.title.startsWith('•'), 'the unsaved mark in the title');
  // No offer to recover what is still open.
  assert.equal(await d.exists({ role: 'dialog', name: 'Recover unsaved work' }), false);
  await d.viewAtRest();
  await d.screenshot('crash-01-page-again');
});

step('the GPU thread faults: the program ends, the next start brings the unsaved part back', async () => {
  const pid = d.child.pid;
  const [gpu] = threadsNamed(pid, 'Chrome_InProcGp');
  assert.ok(gpu, `the engine's GPU thread among the program's threads`);
  // SIGSEGV to that one thread (tgkill, syscall 234 on x86-64), as its own
  // fault would raise it.
  await run('perl', ['-e', `syscall(234, ${pid}, ${gpu}, 11) == 0 or die "tgkill: $!"`]);
  const ended = await d.ended();
  // A sanitized program's runtime takes the fault, reports it on that
  // thread and ends the program with its own status.
  const sanitized = /AddressSanitizer: SEGV .*\(pc .* T\d+\)/.test(d.log) && /Thread T\d+ \(Chrome_InProcGp\)/.test(d.log);
  assert.deepEqual(ended, sanitized ? { code: 1, signal: null } : { code: null, signal: 'SIGSEGV' }, 'the fault ends the program');

  d = await Desktop.start({ profile });
  const dialog = { role: 'dialog', name: 'Recover unsaved work' };
  await d.waitForText('did not shut down cleanly', dialog);
  await d.waitForText('Part 1', dialog);
  await d.screenshot('crash-02-offer');
  await d.click(d.button('Recover part', { exact: true, within: dialog }));
  await d.waitForElement(feature('Box 1'));
  await volumeIs(kVolume);
  // Recovered work is still unsaved: the title keeps the mark.
  await d.waitFor(() => document.title.startsWith('•'), 'the unsaved mark in the title');
  await d.viewAtRest();
  await d.screenshot('crash-03-recovered');
  assert.deepEqual(d.problems, []);
});
