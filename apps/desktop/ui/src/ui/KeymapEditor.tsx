// The Keyboard tab of the settings: every command with its keys, adding,
// removing and resetting shortcuts, conflicts, and the key preset.
import { Plus, RotateCcw, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useUi, useUiStore } from '../store/hooks';
import {
  eventChord,
  isReservedChord,
  keymapConflicts,
  keyPresets,
  type KeyPreset,
  type KeymapPref,
  chordToSpec,
  proposedConflicts,
  resolveKeymap,
  setOverride,
  shortcutDisplay,
  specToChord,
} from '../store/keymap';
import { isMacPlatform } from './format';
import { Button, SegmentedChoice, tooltipAttributes } from './primitives';

export interface KeymapCommand {
  id: string;
  title: string;
  group: string;
}

interface Question {
  command: KeymapCommand;
  spec: string;
  chord: string;
  others: string[];
}

export function KeymapEditor({ commands, mac = isMacPlatform() }: { commands: readonly KeymapCommand[]; mac?: boolean }) {
  const store = useUiStore();
  const pref = useUi((s) => s.prefs.keymap);
  const keymap = useMemo(() => resolveKeymap(pref, mac), [pref, mac]);
  const conflicts = useMemo(() => keymapConflicts(keymap), [keymap]);
  const [search, setSearch] = useState('');
  const [capturing, setCapturing] = useState<string | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const presetLabel = keyPresets.find((p) => p.id === pref.preset)?.label ?? 'Classic';

  const save = (next: KeymapPref) => store.setPrefs({ keymap: next });
  const keysOf = (id: string) => keymap.specsFor(id);
  const titleOf = (id: string) => (commands.find((c) => c.id === id)?.title ?? id).replace(/…$/, '');

  const list = useMemo(() => {
    const seen = new Set<string>();
    const out: KeymapCommand[] = [];
    for (const c of commands) {
      if (seen.has(c.id) || c.id.startsWith('file.recent:') || c.id.startsWith('nav.')) continue;
      seen.add(c.id);
      out.push({ ...c, title: c.title.replace(/…$/, '') });
    }
    const q = search.trim().toLowerCase();
    return out
      .filter((c) => {
        if (q === '') return true;
        const keys = keysOf(c.id).map((k) => shortcutDisplay(k, mac));
        return [c.title, c.group, c.id, ...keys].some((t) => t.toLowerCase().includes(q));
      })
      .sort((a, b) => a.group.localeCompare(b.group) || a.title.localeCompare(b.title));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [commands, search, keymap, mac]);

  const conflicted = new Set(conflicts.flatMap((c) => c.commands));

  const add = (command: KeymapCommand, spec: string, chord: string, reassign: boolean, others: string[]) => {
    let next = setOverride(pref, command.id, [...keysOf(command.id).filter((k) => specToChord(k, mac) !== chord), spec]);
    if (reassign) {
      for (const o of others) next = setOverride(next, o, keysOf(o).filter((k) => specToChord(k, mac) !== chord));
    }
    save(next);
  };

  const captured = (command: KeymapCommand, e: React.KeyboardEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape') {
      setCapturing(null);
      return;
    }
    const chord = eventChord(e.nativeEvent);
    if (chord === null) return;
    setCapturing(null);
    const spec = chordToSpec(chord, mac);
    const label = shortcutDisplay(spec, mac);
    if (isReservedChord(chord, mac)) {
      setAlert(`${label} is reserved by the system and cannot be used.`);
      return;
    }
    setAlert(null);
    const others = proposedConflicts(keymap, command.id, chord);
    if (others.length > 0) {
      setQuestion({ command, spec, chord, others });
      return;
    }
    add(command, spec, chord, false, []);
  };

  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        <span className="text-fg-muted">Shortcut preset</span>
        <SegmentedChoice<KeyPreset>
          label="Shortcut preset"
          value={pref.preset}
          options={keyPresets.map((p) => ({ value: p.id, label: p.label }))}
          onChange={(preset) => save({ ...pref, preset })}
        />
        <Button size="sm" disabled={Object.keys(pref.overrides).length === 0} onClick={() => save({ preset: pref.preset, overrides: {} })}>
          Reset all to {presetLabel}
        </Button>
      </div>
      <p className="text-xs text-fg-subtle">
        {mac ? 'On macOS, Windows “Ctrl” shortcuts use ⌘. ' : ''}
        Click + and press the new keys (Esc cancels). Sketch keys only work while sketching. System shortcuts
        {mac ? ' (⌘Q, ⌘H, ⌘M, ⌃ arrows …)' : ''} cannot be assigned.
      </p>
      <input
        aria-label="Search commands or keys"
        placeholder="Search commands or keys…"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
        className="h-7 rounded-ctl border border-line bg-surface px-2 text-fg"
      />
      {alert && (
        <div role="alert" className="rounded-ctl bg-danger-soft px-2 py-1 text-danger">
          {alert}
        </div>
      )}
      {question && (
        <div role="alert" className="flex flex-wrap items-center gap-2 rounded-ctl bg-warn-soft px-2 py-1 text-warn">
          <span>
            {shortcutDisplay(question.spec, mac)} is already used by {question.others.map((o) => `“${titleOf(o)}”`).join(', ')}.
          </span>
          <Button size="sm" variant="primary" onClick={() => (add(question.command, question.spec, question.chord, true, question.others), setQuestion(null))}>
            Reassign to “{question.command.title}”
          </Button>
          <Button size="sm" onClick={() => (add(question.command, question.spec, question.chord, false, []), setQuestion(null))}>
            Keep both
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setQuestion(null)}>
            Cancel
          </Button>
        </div>
      )}
      {!question &&
        conflicts.map((c) => (
          <div key={c.chord} className="text-xs text-warn">
            {c.label} runs the first enabled of: {c.commands.map(titleOf).join(', ')}
          </div>
        ))}
      {list.length === 0 && <div className="text-fg-subtle">No commands match “{search}”.</div>}
      <ul className="flex flex-col">
        {list.map((c) => {
          const keys = keysOf(c.id);
          const overridden = Object.prototype.hasOwnProperty.call(pref.overrides, c.id);
          return (
            <li key={c.id} data-command={c.id} className={`flex items-center gap-2 px-2 py-1 ${conflicted.has(c.id) ? 'bg-warn-soft' : ''}`}>
              <div className="min-w-0 flex-1">
                <div className="truncate">{c.title}</div>
                <div className="text-xs text-fg-subtle">{c.group}</div>
              </div>
              {keys.map((k) => (
                <span key={k} className="inline-flex items-center gap-0.5 rounded border border-line bg-surface-2 px-1 font-mono text-[11px]">
                  {shortcutDisplay(k, mac)}
                  <button
                    type="button"
                    aria-label={`Remove ${shortcutDisplay(k, mac)}`}
                    className="text-fg-subtle hover:text-danger"
                    onClick={() => save(setOverride(pref, c.id, keys.filter((x) => x !== k)))}
                  >
                    <X size={10} />
                  </button>
                </span>
              ))}
              {capturing === c.id ? (
                <span
                  tabIndex={0}
                  role="textbox"
                  aria-label="Press the new shortcut"
                  ref={(el) => el?.focus()}
                  onBlur={() => setCapturing(null)}
                  onKeyDown={(e) => captured(c, e)}
                  className="rounded border border-accent px-1 text-[11px] text-accent-text"
                >
                  Press keys…
                </span>
              ) : (
                <button type="button" aria-label={`Add shortcut for ${c.title}`} className="rounded p-0.5 text-fg-muted hover:bg-hover" onClick={() => setCapturing(c.id)}>
                  <Plus size={12} />
                </button>
              )}
              {overridden && (
                <button
                  type="button"
                  aria-label={`Reset ${c.title} to ${defaultKeysText(pref, c.id, mac, 'no keys')}`}
                  {...tooltipAttributes(`Reset to preset (${defaultKeysText(pref, c.id, mac, 'none')})`)}
                  className="rounded p-0.5 text-fg-muted hover:bg-hover"
                  onClick={() => save(setOverride(pref, c.id))}
                >
                  <RotateCcw size={12} />
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function defaultKeysText(pref: KeymapPref, id: string, mac: boolean, none: string): string {
  const keys = resolveKeymap({ preset: pref.preset, overrides: {} }, mac).specsFor(id);
  return keys.length === 0 ? none : keys.map((k) => shortcutDisplay(k, mac)).join(', ');
}
