// The keyboard-shortcut sheet: every command with a key, grouped, and the
// mouse actions of the navigation preset, filtered by one search field.
import { useState } from 'react';
import { type Keymap, keyPresets, shortcutDisplay } from '../../store/keymap';
import { ModalDialog } from '../../ui/ModalDialog';
import { Button, KeyChip } from '../../ui/primitives';
import { type HelpRow, kNavPresetLabels, type NavPreset, navigationHelpRows } from '../../viewer/input';
import type { CommandRecord } from '../../workbench/commands';

const groupOrder = ['View', 'Selection', 'Edit', 'Model', 'Sketch', 'File', 'Inspect', 'Window', 'Help', 'Settings'];

export interface SheetGroup {
  title: string;
  rows: { title: string; specs: string[] }[];
}

export function shortcutGroups(commands: readonly CommandRecord[], keymap: Keymap, query: string): SheetGroup[] {
  const q = query.trim().toLowerCase();
  const groups = new Map<string, SheetGroup['rows']>();
  const seen = new Set<string>();
  for (const c of commands) {
    if (seen.has(c.id)) continue;
    seen.add(c.id);
    const specs = keymap.specsFor(c.id);
    if (specs.length === 0) continue;
    const title = c.title.replace(/…$/, '');
    const labels = specs.map((s) => shortcutDisplay(s, keymap.mac));
    const hay = [title, c.group, ...labels, ...specs].map((x) => x.toLowerCase());
    if (q !== '' && !hay.some((h) => h.includes(q))) continue;
    const rows = groups.get(c.group) ?? [];
    rows.push({ title, specs });
    groups.set(c.group, rows);
  }
  const rank = (g: string) => {
    const i = groupOrder.indexOf(g);
    return i < 0 ? groupOrder.length : i;
  };
  return [...groups.entries()]
    .sort(([a], [b]) => rank(a) - rank(b) || (rank(a) === groupOrder.length ? a.localeCompare(b) : 0))
    .map(([g, rows]) => ({ title: g === 'Sketch' ? 'Sketch (while sketching)' : g, rows }));
}

export function mouseRows(preset: NavPreset, opts: { mac: boolean; reverseWheel: boolean; gestures: number }, query: string): HelpRow[] {
  const q = query.trim().toLowerCase();
  const rows = navigationHelpRows(preset, opts);
  return q === '' ? rows : rows.filter((r) => r.input.toLowerCase().includes(q) || r.action.toLowerCase().includes(q));
}

export function ShortcutSheet({
  commands,
  keymap,
  navPreset,
  gestures,
  reverseWheel,
  onCustomize,
  onClose,
}: {
  commands: readonly CommandRecord[];
  keymap: Keymap;
  navPreset: NavPreset;
  gestures: number;
  reverseWheel: boolean;
  onCustomize: () => void;
  onClose: () => void;
}) {
  const [query, setQuery] = useState('');
  const groups = shortcutGroups(commands, keymap, query);
  const mouse = mouseRows(navPreset, { mac: keymap.mac, reverseWheel, gestures }, query);
  const presetLabel = kNavPresetLabels[navPreset].label;
  const keyLabel = keyPresets.find((p) => p.id === keymap.preset)?.label ?? keymap.preset;
  return (
    <ModalDialog
      title="Keyboard shortcuts"
      width={760}
      onClose={onClose}
      footer={
        <>
          <span className="mr-auto self-center text-fg-muted">
            Keys: {keyLabel} · Mouse: {presetLabel}
          </span>
          <Button onClick={onCustomize}>Customize…</Button>
          <Button variant="primary" onClick={onClose}>
            Done
          </Button>
        </>
      }
    >
      <input
        aria-label="Search shortcuts"
        data-autofocus
        placeholder="Search shortcuts…"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        className="mb-2 h-7 w-full rounded-ctl border border-line bg-surface px-2"
      />
      {groups.length === 0 && mouse.length === 0 && <p className="text-fg-muted">No shortcuts match “{query}”.</p>}
      <div className="columns-2 gap-6">
        {groups.map((g) => (
          <section key={g.title} aria-label={g.title} className="mb-3 break-inside-avoid">
            <div className="mb-1 text-[11px] font-semibold uppercase tracking-wide text-fg-subtle">{g.title}</div>
            {g.rows.map((r) => (
              <div key={r.title} className="flex items-center gap-2 py-0.5">
                <span className="flex-1">{r.title}</span>
                {r.specs.map((s) => (
                  <KeyChip key={s} spec={s} />
                ))}
              </div>
            ))}
          </section>
        ))}
        {mouse.length > 0 && (
          <section aria-label={`Mouse · ${presetLabel}`} className="mb-3 break-inside-avoid">
            <div className="mb-1 text-[11px] font-semibold uppercase tracking-wide text-fg-subtle">Mouse · {presetLabel}</div>
            {mouse.map((r) => (
              <div key={r.input} className="flex items-center gap-2 py-0.5">
                <span className="flex-1">{r.action}</span>
                <span className="text-fg-muted">{r.input}</span>
              </div>
            ))}
          </section>
        )}
      </div>
    </ModalDialog>
  );
}
