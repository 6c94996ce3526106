// Paths to open from every source (the command line, the operating system,
// the native menu, drops): unsupported ones are dropped with one log line
// (pictures pass: the shell places them in the active part);
// until the start-up open has run they wait; afterwards each is opened
// strictly after the previous one, and a failed open does not stop the
// chain.
import { isReferenceImagePath, isSupportedOpenPath } from './modelSource';

const opens = (path: string) => isSupportedOpenPath(path) || isReferenceImagePath(path);

export type OpenFunction = (path?: string) => Promise<unknown>;

export interface StartupArgs {
  open: string[];
  capture: string | null;
}

export class OpenQueue {
  private waiting: string[] = [];
  private started = false;
  private open: OpenFunction | null = null;
  private chain: Promise<unknown> = Promise.resolve();

  constructor(private readonly warn: (message: string) => void) {}

  setOpenFunction(open: OpenFunction | null): void {
    this.open = open;
  }

  get hasStarted(): boolean {
    return this.started;
  }

  // The supported paths of `paths`, logging the others.
  private supported(paths: readonly string[]): string[] {
    const keep = paths.filter(opens);
    const dropped = paths.filter((p) => !opens(p));
    if (dropped.length > 0) this.warn(`ignored unsupported files: ${dropped.join(', ')}`);
    return keep;
  }

  offer(paths: readonly string[]): Promise<unknown> {
    const keep = this.supported(paths);
    if (!this.started || !this.open) {
      this.waiting.push(...keep);
      return this.chain;
    }
    return this.enqueue(keep);
  }

  private enqueue(paths: readonly string[]): Promise<unknown> {
    const open = this.open;
    if (!open) return this.chain;
    for (const p of paths) {
      this.chain = this.chain.then(
        () => open(p).catch(() => undefined),
        () => undefined,
      );
    }
    return this.chain;
  }

  // The start-up open: the start-up arguments, then the files the system
  // handed over before the page was ready, then the waiting list, each path
  // once in first-seen order. Runs once; later calls do nothing.
  runStartup(args: StartupArgs, pending: readonly string[]): Promise<unknown> {
    if (this.started || !this.open) return this.chain;
    this.started = true;
    const seen = new Set<string>();
    const all: string[] = [];
    const waiting = this.waiting;
    this.waiting = [];
    for (const p of [...this.supported([...args.open, ...pending]), ...waiting]) {
      if (seen.has(p)) continue;
      seen.add(p);
      all.push(p);
    }
    return this.enqueue(all);
  }
}
