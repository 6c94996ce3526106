import { describe, expect, it } from 'vitest';
import { nextAiStatus } from './DesktopApp';
import { OpenQueue } from './openQueue';

function recorder(failing: string[] = []) {
  const opened: string[] = [];
  const warnings: string[] = [];
  const open = async (p?: string) => {
    opened.push(p ?? '');
    if (failing.includes(p ?? '')) throw new Error('cannot open');
  };
  return { opened, warnings, queue: new OpenQueue((m) => warnings.push(m)), open };
}

describe('OpenQueue', () => {
  it('opens start-up files, then pending ones, then early drops, each once, in first-seen order', async () => {
    const r = recorder();
    await r.queue.offer(['/d/c.step', '/d/notes.txt', '/d/A.STP']);
    expect(r.opened).toEqual([]);
    r.queue.setOpenFunction(r.open);
    await r.queue.runStartup({ open: ['/d/a.step'], capture: null }, ['/d/a.step', '/d/b.lvcad']);
    expect(r.opened).toEqual(['/d/a.step', '/d/b.lvcad', '/d/c.step', '/d/A.STP']);
    expect(r.warnings).toEqual(['ignored unsupported files: /d/notes.txt']);
    // Only once per page load.
    await r.queue.runStartup({ open: ['/d/x.step'], capture: null }, []);
    expect(r.opened).toHaveLength(4);
  });

  it('after the start-up open, opens strictly one after another and goes on after a failure', async () => {
    const r = recorder(['/d/bad.step']);
    r.queue.setOpenFunction(r.open);
    await r.queue.runStartup({ open: [], capture: null }, []);
    const done = r.queue.offer(['/d/bad.step', '/d/good.lvasm', 'README', '/d/.step']);
    expect(r.opened).toEqual([]);
    await done;
    expect(r.opened).toEqual(['/d/bad.step', '/d/good.lvasm', '/d/.step']);
    expect(r.warnings).toEqual(['ignored unsupported files: README']);
  });

  it('passes pictures on to the shell, which places them in the active part', async () => {
    const r = recorder();
    r.queue.setOpenFunction(r.open);
    await r.queue.runStartup({ open: [], capture: null }, []);
    await r.queue.offer(['/d/photo.PNG', '/d/scan.jpeg', '/d/a.jpg', '/d/anim.gif', '/d/png']);
    expect(r.opened).toEqual(['/d/photo.PNG', '/d/scan.jpeg', '/d/a.jpg']);
    expect(r.warnings).toEqual(['ignored unsupported files: /d/anim.gif, /d/png']);
  });
});

describe('AI status after a control-clients event', () => {
  const cases: { names?: string[]; clients: number; event: { clients: number; names?: string[] }; expected: string[] | undefined }[] = [
    { names: ['Helper'], clients: 1, event: { clients: 0 }, expected: [] },
    { names: ['Helper'], clients: 1, event: { clients: 2 }, expected: ['Helper'] },
    { names: ['Helper'], clients: 1, event: { clients: 2, names: ['A', 'B'] }, expected: ['A', 'B'] },
    { clients: 0, event: { clients: 1 }, expected: undefined },
  ];
  it.each(cases)('%#', ({ names, clients, event, expected }) => {
    const next = nextAiStatus({ available: true, connectedClients: clients, ...(names ? { names } : {}) }, event);
    expect(next.connectedClients).toBe(event.clients);
    expect(next.names).toEqual(expected);
    expect(next.available).toBe(true);
  });
});
