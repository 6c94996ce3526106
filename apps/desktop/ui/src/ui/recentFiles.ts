// The recent-files list, kept in web storage under "lumovessa.recent":
// newest first, one entry per path, at most ten. It never fails: storage
// errors leave the list in memory in force.
import { baseName } from './format';

export interface RecentFile {
  path: string;
  name: string;
  openedAt: number;
}

export const kRecentFilesKey = 'lumovessa.recent';

type Listener = (list: readonly RecentFile[]) => void;

function defaultStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export class RecentFilesStore {
  private items: RecentFile[] = [];
  private readonly listeners = new Set<Listener>();
  private readonly limit: number;
  private readonly storage: Storage | null;

  constructor(
    private readonly key: string = kRecentFilesKey,
    options: { limit?: number; storage?: Storage | null } = {},
  ) {
    this.limit = options.limit ?? 10;
    this.storage = options.storage === undefined ? defaultStorage() : options.storage;
    this.items = this.read();
  }

  private read(): RecentFile[] {
    try {
      const text = this.storage?.getItem(this.key);
      if (!text) return [];
      const value: unknown = JSON.parse(text);
      if (!Array.isArray(value)) return [];
      return value
        .filter(
          (e): e is RecentFile =>
            typeof e === 'object' &&
            e !== null &&
            typeof e.path === 'string' &&
            e.path !== '' &&
            typeof e.name === 'string' &&
            typeof e.openedAt === 'number',
        )
        .map((e) => ({ path: e.path, name: e.name, openedAt: e.openedAt }))
        .slice(0, this.limit);
    } catch {
      return [];
    }
  }

  private changed(items: RecentFile[]): void {
    this.items = items;
    try {
      if (items.length === 0) this.storage?.removeItem(this.key);
      else this.storage?.setItem(this.key, JSON.stringify(items));
    } catch {
      // The list in memory stays in force.
    }
    for (const l of [...this.listeners]) l(items);
  }

  list(): readonly RecentFile[] {
    return this.items;
  }

  add(path: string, name?: string, openedAt: number = Date.now()): void {
    const entry = { path, name: name ?? baseName(path), openedAt };
    this.changed([entry, ...this.items.filter((e) => e.path !== path)].slice(0, this.limit));
  }

  remove(path: string): void {
    this.changed(this.items.filter((e) => e.path !== path));
  }

  clear(): void {
    this.changed([]);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}
