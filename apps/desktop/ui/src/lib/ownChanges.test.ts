import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { changeSource, kNewModelKey, kOwnGraceMs, OwnChanges } from './ownChanges';

describe('OwnChanges', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('counts a model as busy until the grace after the reply, for success and failure alike', async () => {
    const own = new OwnChanges();
    let settle!: (v: unknown) => void;
    const ok = own.track('m1', () => new Promise((r) => (settle = r)), () => 3);
    expect(own.isOwn('m1')).toBe(true);
    settle({ modelId: 'm1' });
    await ok;
    // The event that follows the reply is still own.
    expect(own.isOwn('m1', 99)).toBe(true);
    vi.advanceTimersByTime(kOwnGraceMs - 1);
    expect(own.pending('m1')).toBe(1);
    vi.advanceTimersByTime(1);
    expect(own.pending('m1')).toBe(0);
    // The revision it produced stays own; another does not.
    expect(own.isOwn('m1', 3)).toBe(true);
    expect(own.isOwn('m1', 4)).toBe(false);

    await expect(own.track('m1', () => Promise.reject(new Error('no')), () => 5)).rejects.toThrow('no');
    expect(own.isOwn('m1', 5)).toBe(true);
    vi.advanceTimersByTime(kOwnGraceMs);
    expect(own.isOwn('m1', 5)).toBe(false);
  });

  it('never lets the count go below zero and keeps overlapping commands apart', () => {
    const own = new OwnChanges();
    own.end('m1');
    vi.advanceTimersByTime(kOwnGraceMs);
    expect(own.pending('m1')).toBe(0);
    own.begin('m1');
    own.begin('m1');
    own.end('m1');
    vi.advanceTimersByTime(kOwnGraceMs);
    expect(own.isOwn('m1')).toBe(true);
    own.end('m1');
    vi.advanceTimersByTime(kOwnGraceMs);
    expect(own.isOwn('m1')).toBe(false);
    expect(own.isOwn('m2')).toBe(false);
  });

  it('records a created model under the id of the answer, not the creation key', async () => {
    const own = new OwnChanges();
    const p = own.track(kNewModelKey, async () => ({ modelId: 'm7', report: { revision: 1 } }), (a) => a.report.revision);
    expect(own.creating()).toBe(true);
    await p;
    expect(own.hasRevision('m7', 1)).toBe(true);
    expect(own.hasRevision(kNewModelKey, 1)).toBe(false);
    vi.advanceTimersByTime(kOwnGraceMs);
    expect(own.creating()).toBe(false);
  });

  // An AI client's change event names the client; the window's own name
  // none. The client's can arrive while a command of the window is in flight.
  it.each([
    { what: 'no source, a command in flight', modelId: 'm1', revision: 9, source: undefined, unseen: false, own: true },
    { what: 'a blank source, a command in flight', modelId: 'm1', revision: 9, source: '  ', unseen: false, own: true },
    { what: 'a source, a command in flight', modelId: 'm1', revision: 9, source: 'CAD Bot', unseen: false, own: false },
    { what: 'no source, a revision of the window', modelId: 'm2', revision: 3, source: undefined, unseen: false, own: true },
    { what: 'no source, another revision', modelId: 'm2', revision: 4, source: undefined, unseen: false, own: false },
    { what: 'no source, a model not shown while one is created', modelId: 'm3', revision: 1, source: undefined, unseen: true, own: true },
    { what: 'no source, a shown model while one is created', modelId: 'm3', revision: 1, source: undefined, unseen: false, own: false },
    { what: 'a source, a model not shown while one is created', modelId: 'm3', revision: 1, source: 'AI assistant', unseen: true, own: false },
  ])('takes an event with $what as own: $own', ({ modelId, revision, source, unseen, own }) => {
    const changes = new OwnChanges();
    changes.begin('m1');
    changes.addRevision('m2', 3);
    changes.begin(kNewModelKey);
    expect(changes.isOwnEvent(modelId, revision, source, unseen)).toBe(own);
  });

  it('names the source of a change only by a text that is not blank', () => {
    expect([' CAD Bot ', 'AI assistant', '', '  ', undefined, null, 7].map(changeSource)).toEqual(['CAD Bot', 'AI assistant', null, null, null, null, null]);
  });

  it('trims the revisions to the newest 250 when the 501st arrives', () => {
    const own = new OwnChanges();
    for (let r = 1; r <= 500; ++r) own.addRevision('m1', r);
    expect(own.revisionCount()).toBe(500);
    expect(own.hasRevision('m1', 1)).toBe(true);
    own.addRevision('m1', 501);
    expect(own.revisionCount()).toBe(250);
    expect(own.hasRevision('m1', 251)).toBe(false);
    expect(own.hasRevision('m1', 252)).toBe(true);
    expect(own.hasRevision('m1', 501)).toBe(true);
  });

  it('stops its timers when disposed', () => {
    const own = new OwnChanges();
    own.begin('m1');
    own.end('m1');
    own.dispose();
    vi.advanceTimersByTime(1000);
    expect(vi.getTimerCount()).toBe(0);
  });
});
