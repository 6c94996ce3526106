// Keeps the viewer's reference images equal to the references of all open
// parts. Images stored by path are read once per page through the model
// source; a failed read counts as no image (the viewer shows its
// placeholder).
import { useEffect, useState } from 'react';
import { useUi } from '../store/hooks';
import type { ReferenceView } from '../viewer/referenceImages';
import type { PartState } from './partState';
import { pathsToRead, referenceViews, type ReferenceEdit } from './referenceImages';

export interface ReferenceViewer {
  setReferenceImages(views: readonly ReferenceView[]): void;
  isDisposed?(): boolean;
}

const readImages = new Map<string, string | null>();
const reading = new Map<string, Promise<void>>();

// Reads the path once for the whole page; later callers share the read.
export function readReferenceImage(path: string, read: (path: string) => Promise<unknown>): Promise<void> {
  const pending = reading.get(path);
  if (pending) return pending;
  const p = read(path).then(
    (v) => void readImages.set(path, typeof v === 'string' && v.startsWith('data:image/') ? v : null),
    () => void readImages.set(path, null),
  );
  reading.set(path, p);
  return p;
}

export function ReferenceImageSync({ engine, source }: { engine: ReferenceViewer | null; source: { readImageFile?(path: string): Promise<unknown> } }) {
  const parts = useUi((s) => s.parts) as Record<string, PartState>;
  const edit = useUi((s) => s.referenceEdit) as ReferenceEdit | null;
  const [reads, setReads] = useState(0);
  useEffect(() => {
    if (typeof source.readImageFile !== 'function') return;
    const read = (path: string) => source.readImageFile!(path);
    let live = true;
    for (const path of pathsToRead(parts, reading)) void readReferenceImage(path, read).then(() => live && setReads((n) => n + 1));
    return () => {
      live = false;
    };
  }, [parts, source]);
  useEffect(() => {
    if (!engine || engine.isDisposed?.()) return;
    engine.setReferenceImages(referenceViews(parts, edit, readImages));
  }, [engine, parts, edit, reads]);
  useEffect(
    () => () => {
      if (engine && !engine.isDisposed?.()) engine.setReferenceImages([]);
    },
    [engine],
  );
  return null;
}
