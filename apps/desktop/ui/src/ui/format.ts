// Texts of counts, durations, masses, paths, selections and relative times.
import { formatNumber } from '../lib/numbers';
import { shortcutDisplay } from '../store/keymap';
import type { SelectionItem } from '../store/types';
import { splitBodyKey } from '../store/uiStore';

export function formatCount(n: number): string {
  return formatNumber(Math.round(n), 0);
}

export function formatDuration(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return '—';
  return ms < 1000 ? `${formatNumber(ms, 1)} ms` : `${formatNumber(ms / 1000, 2)} s`;
}

export function formatMass(grams: number | null | undefined): string {
  if (grams === null || grams === undefined || !Number.isFinite(grams)) return '—';
  return Math.abs(grams) >= 1000 ? `${formatNumber(grams / 1000, 3)} kg` : `${formatNumber(grams, 2)} g`;
}

export function baseName(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(i + 1);
}

export function dirName(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i <= 0 ? '' : path.slice(0, i);
}

export function fileExtension(path: string): string {
  const name = baseName(path);
  const i = name.lastIndexOf('.');
  return i <= 0 ? '' : name.slice(i + 1).toLowerCase();
}

const importedExtensions = new Set(['step', 'stp', 'iges', 'igs', 'stl', 'brep']);

export function importedNotice(path: string): { label: string; hint: string } | null {
  const ext = fileExtension(path);
  if (!importedExtensions.has(ext)) return null;
  return { label: 'Imported', hint: `Imported from ${ext.toUpperCase()} — read-only; changes cannot be saved back to this file.` };
}

// Body names by body key, for selection labels.
export type BodyNameLookup = (bodyKey: string) => string | undefined;

export function selectionItemLabel(item: SelectionItem, bodyName: BodyNameLookup): string {
  const name = bodyName(item.bodyId) ?? splitBodyKey(item.bodyId).bodyId;
  if (item.kind === 'body') return name;
  const word = item.kind === 'face' ? 'Face' : item.kind === 'edge' ? 'Edge' : 'Vertex';
  return `${word} ${item.id ?? ''} · ${name}`;
}

const plural: Record<SelectionItem['kind'], [string, string]> = {
  body: ['body', 'bodies'],
  face: ['face', 'faces'],
  edge: ['edge', 'edges'],
  vertex: ['vertex', 'vertices'],
};

export function selectionSummary(items: readonly SelectionItem[], bodyName: BodyNameLookup): string {
  if (items.length === 0) return 'Nothing selected';
  if (items.length === 1) return selectionItemLabel(items[0], bodyName);
  const parts: string[] = [];
  for (const kind of ['body', 'face', 'edge', 'vertex'] as const) {
    const n = items.filter((i) => i.kind === kind).length;
    if (n > 0) parts.push(`${n} ${plural[kind][n === 1 ? 0 : 1]}`);
  }
  return `${parts.join(', ')} selected`;
}

export function relativeTime(ms: number, now: number = Date.now()): string {
  const seconds = (now - ms) / 1000;
  if (seconds < 45) return 'just now';
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(seconds / 3600);
  if (hours < 24) return `${hours} h ago`;
  const days = Math.round(seconds / 86400);
  if (days === 1) return 'yesterday';
  if (days < 7) return `${days} days ago`;
  const options: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' };
  if (days > 300) options.year = 'numeric';
  return new Date(ms).toLocaleDateString(undefined, options);
}

export function isMacPlatform(): boolean {
  if (typeof navigator === 'undefined') return false;
  const text = `${navigator.platform ?? ''} ${navigator.userAgent ?? ''}`;
  return /Mac|iPhone|iPad|iPod/.test(text);
}

export function shortcutLabel(spec: string): string {
  return shortcutDisplay(spec, isMacPlatform());
}
