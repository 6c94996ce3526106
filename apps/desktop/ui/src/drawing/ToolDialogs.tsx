// The drawing tools' small dialogs: a note's text, a datum letter, a
// geometric tolerance, a surface finish, a sheet's name. Each hands its
// result back; the caller applies the operation.
import { useState } from 'react';
import { Button, FormRow, SelectField } from '../ui/primitives';
import { ModalDialog } from '../ui/ModalDialog';
import {
  characteristic,
  datumLetterValid,
  gdtValid,
  kCharacteristics,
  readNumber,
  splitDatums,
  type GdtForm,
} from './drawingModel';

const inputClass = 'h-7 w-full rounded-ctl border border-line bg-surface px-2 text-fg';

function Footer({ onClose, onAdd, valid, addLabel = 'Add' }: { onClose: () => void; onAdd: () => void; valid: boolean; addLabel?: string }) {
  return (
    <>
      <Button onClick={onClose}>Cancel</Button>
      <Button variant="primary" disabled={!valid} onClick={onAdd}>
        {addLabel}
      </Button>
    </>
  );
}

export function NoteDialog({ onAdd, onClose }: { onAdd: (text: string) => void; onClose: () => void }) {
  const [text, setText] = useState('');
  const valid = text.trim() !== '';
  const add = () => {
    if (!valid) return;
    onClose();
    onAdd(text.trim());
  };
  return (
    <ModalDialog title="Add note" width={380} onClose={onClose} footer={<Footer onClose={onClose} onAdd={add} valid={valid} />}>
      <textarea
        aria-label="Note text"
        data-autofocus
        rows={4}
        value={text}
        placeholder={'e.g. BREAK ALL SHARP EDGES\nDEBURR'}
        onChange={(e) => setText(e.target.value)}
        className="w-full rounded-ctl border border-line bg-surface p-2 font-mono text-fg"
      />
    </ModalDialog>
  );
}

export function DatumDialog({ initial, onAdd, onClose }: { initial: string; onAdd: (letters: string) => void; onClose: () => void }) {
  const [text, setText] = useState(initial);
  const valid = datumLetterValid(text);
  const add = () => {
    if (!valid) return;
    onClose();
    onAdd(text.trim().toUpperCase());
  };
  return (
    <ModalDialog title="Datum feature" width={420} onClose={onClose} footer={<Footer onClose={onClose} onAdd={add} valid={valid} />}>
      <FormRow label="Letter">
        <input aria-label="Letter" data-autofocus maxLength={3} value={text} onChange={(e) => setText(e.target.value)} className={inputClass} />
      </FormRow>
    </ModalDialog>
  );
}

export interface GdtResult {
  characteristic: string;
  tolerance: number;
  diameter?: true;
  modifier?: 'M' | 'L';
  datums?: string[];
}

export function gdtResult(form: GdtForm): GdtResult | null {
  if (!gdtValid(form)) return null;
  const result: GdtResult = { characteristic: form.characteristic, tolerance: readNumber(form.tolerance)! };
  if (form.diameter) result.diameter = true;
  if (form.modifier) result.modifier = form.modifier;
  const datums = splitDatums(form.datums);
  if (datums.length > 0) result.datums = datums;
  return result;
}

export function GdtDialog({ initial, onAdd, onClose }: { initial?: Partial<GdtForm>; onAdd: (r: GdtResult) => void; onClose: () => void }) {
  const [form, setForm] = useState<GdtForm>({ characteristic: 'flatness', tolerance: '0.05', diameter: false, modifier: '', datums: '', ...initial });
  const result = gdtResult(form);
  const takes = characteristic(form.characteristic)?.datums ?? 'none';
  const add = () => {
    if (!result) return;
    onClose();
    onAdd(result);
  };
  const set = (patch: Partial<GdtForm>) => setForm({ ...form, ...patch });
  return (
    <ModalDialog title="Geometric tolerance" width={420} onClose={onClose} footer={<Footer onClose={onClose} onAdd={add} valid={result !== null} />}>
      <FormRow label="Characteristic">
        <SelectField
          label="Characteristic"
          value={form.characteristic}
          options={kCharacteristics.map((c) => ({ value: c.value, label: c.label }))}
          onChange={(v) => set({ characteristic: v })}
        />
      </FormRow>
      <FormRow label="Tolerance (mm)">
        <input aria-label="Tolerance (mm)" value={form.tolerance} onChange={(e) => set({ tolerance: e.target.value })} className={inputClass} />
      </FormRow>
      <FormRow label="Zone">
        <label className="flex items-center gap-1">
          <input type="checkbox" checked={form.diameter} onChange={(e) => set({ diameter: e.target.checked })} />
          {' Ø (cylindrical)'}
        </label>
        <SelectField
          label="Material condition"
          value={form.modifier}
          options={[
            { value: '', label: 'No modifier' },
            { value: 'M', label: 'Ⓜ MMC' },
            { value: 'L', label: 'Ⓛ LMC' },
          ]}
          onChange={(v) => set({ modifier: v })}
        />
      </FormRow>
      {takes !== 'none' && (
        <FormRow label={takes === 'required' ? 'Datums *' : 'Datums'}>
          <input aria-label="Datums" value={form.datums} placeholder="A, B, C(M)" onChange={(e) => set({ datums: e.target.value })} className={inputClass} />
        </FormRow>
      )}
    </ModalDialog>
  );
}

export function FinishDialog({ onAdd, onClose }: { onAdd: (text: string, process: string) => void; onClose: () => void }) {
  const [text, setText] = useState('Ra 1.6');
  const [process, setProcess] = useState<'any' | 'removal' | 'no_removal'>('removal');
  const valid = text.trim() !== '';
  const add = () => {
    if (!valid) return;
    onClose();
    onAdd(text.trim(), process);
  };
  return (
    <ModalDialog title="Surface finish" width={420} onClose={onClose} footer={<Footer onClose={onClose} onAdd={add} valid={valid} />}>
      <FormRow label="Requirement">
        <input aria-label="Requirement" data-autofocus value={text} placeholder="Ra 1.6" onChange={(e) => setText(e.target.value)} className={inputClass} />
      </FormRow>
      <FormRow label="Process">
        <SelectField
          label="Process"
          value={process}
          options={[
            { value: 'any', label: 'Any process' },
            { value: 'removal', label: 'Material removal required' },
            { value: 'no_removal', label: 'No material removal' },
          ]}
          onChange={setProcess}
        />
      </FormRow>
    </ModalDialog>
  );
}

export function RenameSheetDialog({ name, onRename, onClose }: { name: string; onRename: (name: string | null) => void; onClose: () => void }) {
  const [text, setText] = useState(name);
  const rename = () => {
    onClose();
    onRename(text.trim() === '' ? null : text.trim());
  };
  return (
    <ModalDialog title="Rename sheet" width={340} onClose={onClose} footer={<Footer onClose={onClose} onAdd={rename} valid addLabel="Rename" />}>
      <input
        aria-label="Sheet name"
        data-autofocus
        value={text}
        placeholder="e.g. Details"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') rename();
        }}
        className={inputClass}
      />
    </ModalDialog>
  );
}
