import { describe, expect, it, vi } from 'vitest';
import {
  baseName,
  dirName,
  fileExtension,
  formatCount,
  formatDuration,
  formatMass,
  importedNotice,
  relativeTime,
  selectionSummary,
} from './format';
import { RecentFilesStore } from './recentFiles';

describe('texts', () => {
  it.each([
    [formatCount(1234.6), '1,235'],
    [formatDuration(null), '—'],
    [formatDuration(12.345), '12.3 ms'],
    [formatDuration(1234), '1.23 s'],
    [formatMass(Number.NaN), '—'],
    [formatMass(12.345), '12.35 g'],
    [formatMass(1500), '1.5 kg'],
    [baseName('C:\\parts\\a.step'), 'a.step'],
    [baseName('/home/u/b.lvcad'), 'b.lvcad'],
    [dirName('/home/u/b.lvcad'), '/home/u'],
    [dirName('/b.lvcad'), ''],
    [dirName('b.lvcad'), ''],
    [fileExtension('/x/Model.STEP'), 'step'],
    [fileExtension('/x/.hidden'), ''],
    [fileExtension('/x.y/readme'), ''],
  ])('%s is %s', (got, expected) => {
    expect(got).toBe(expected);
  });

  it('names imported formats in capitals', () => {
    expect(importedNotice('/a/b.stp')).toEqual({
      label: 'Imported',
      hint: 'Imported from STP — read-only; changes cannot be saved back to this file.',
    });
    expect(importedNotice('/a/b.lvcad')).toBeNull();
  });

  it('summarises selections by kind', () => {
    const name = (key: string) => (key === 'm1/b1' ? 'Bracket' : undefined);
    expect(selectionSummary([], name)).toBe('Nothing selected');
    expect(selectionSummary([{ bodyId: 'm1/b1', kind: 'face', id: 4 }], name)).toBe('Face 4 · Bracket');
    expect(selectionSummary([{ bodyId: 'm1/b9', kind: 'body' }], name)).toBe('b9');
    expect(
      selectionSummary(
        [
          { bodyId: 'm1/b1', kind: 'edge', id: 1 },
          { bodyId: 'm1/b1', kind: 'edge', id: 2 },
          { bodyId: 'm1/b1', kind: 'body' },
          { bodyId: 'm1/b1', kind: 'vertex', id: 3 },
        ],
        name,
      ),
    ).toBe('1 body, 2 edges, 1 vertex selected');
  });

  it.each([
    [30e3, 'just now'],
    [90 * 60e3, '2 h ago'],
    [36 * 3600e3, '2 days ago'],
    [10 * 60e3, '10 min ago'],
    [24 * 3600e3, 'yesterday'],
  ])('%d ms ago is %s', (ago, text) => {
    const now = Date.UTC(2026, 5, 15, 12);
    expect(relativeTime(now - ago, now)).toBe(text);
  });
});

class MemoryStorage {
  map = new Map<string, string>();
  failWrites = false;
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.failWrites) throw new Error('quota');
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

describe('recent files', () => {
  const store = (storage: MemoryStorage) => new RecentFilesStore('lumovessa.recent', { storage: storage as unknown as Storage });

  it('puts an opened file on top, once, and drops the oldest past ten', () => {
    const storage = new MemoryStorage();
    const s = store(storage);
    for (let i = 1; i <= 10; ++i) s.add(`/p/${i}.lvcad`, undefined, i);
    s.add('/p/8.lvcad', undefined, 11);
    expect(s.list().slice(0, 3).map((e) => e.name)).toEqual(['8.lvcad', '10.lvcad', '9.lvcad']);
    s.add('/p/11.lvcad', 'Eleven', 12);
    expect(s.list()).toHaveLength(10);
    expect(s.list()[0]).toEqual({ path: '/p/11.lvcad', name: 'Eleven', openedAt: 12 });
    expect(s.list().some((e) => e.path === '/p/1.lvcad')).toBe(false);
    expect(store(storage).list()).toEqual(s.list());
  });

  it('ignores malformed storage and entries; an empty list removes the key', () => {
    const storage = new MemoryStorage();
    storage.setItem('lumovessa.recent', '{not json');
    expect(store(storage).list()).toEqual([]);
    storage.setItem('lumovessa.recent', JSON.stringify([{ path: '', name: 'a', openedAt: 1 }, { path: '/a', name: 'a', openedAt: '1' }, { path: '/b', name: 'b', openedAt: 2 }, 7]));
    const s = store(storage);
    expect(s.list()).toEqual([{ path: '/b', name: 'b', openedAt: 2 }]);
    s.clear();
    expect(storage.map.has('lumovessa.recent')).toBe(false);
  });

  it('keeps working in memory when storage fails, and tells subscribers', () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    const s = store(storage);
    const seen = vi.fn();
    const stop = s.subscribe(seen);
    s.add('/a/b.step');
    expect(s.list().map((e) => e.name)).toEqual(['b.step']);
    expect(seen).toHaveBeenCalledTimes(1);
    stop();
    s.remove('/a/b.step');
    expect(seen).toHaveBeenCalledTimes(1);
    expect(new RecentFilesStore('k', { storage: null }).list()).toEqual([]);
  });
});
