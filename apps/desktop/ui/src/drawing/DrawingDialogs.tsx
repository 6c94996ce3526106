// The New drawing and Export drawing dialogs.
import { useState } from 'react';
import { Button, CheckField, FormRow, SelectField } from '../ui/primitives';
import { ModalDialog } from '../ui/ModalDialog';
import type { DrawingFormat, NewDrawingRequest } from './drawingController';
import { kOrientations, kPaperSizes, orientationName, parseScale } from './drawingModel';

const kDefaultViews = new Set(['front', 'top', 'right', 'iso']);

export function NewDrawingDialog({
  sourceName,
  sourceId,
  assembly,
  onCreate,
  onClose,
}: {
  sourceName: string;
  sourceId: string;
  assembly: boolean;
  onCreate: (request: NewDrawingRequest) => void;
  onClose: () => void;
}) {
  const [size, setSize] = useState<string>('auto');
  const [orientation, setOrientation] = useState<'landscape' | 'portrait'>('landscape');
  const [projection, setProjection] = useState<'first-angle' | 'third-angle'>('first-angle');
  const [scaleText, setScaleText] = useState('');
  const [views, setViews] = useState<Set<string>>(() => new Set(kDefaultViews));
  const [autoDimension, setAutoDimension] = useState(true);
  const [bomTable, setBomTable] = useState(true);
  const [balloons, setBalloons] = useState(true);
  const scale = scaleText.trim() === '' ? null : parseScale(scaleText);
  const scaleBad = scaleText.trim() !== '' && scale === null;
  const canCreate = views.size > 0 && !scaleBad;

  const create = () => {
    if (!canCreate) return;
    const sheet: NewDrawingRequest['sheet'] = { orientation, projection };
    if (size !== 'auto') sheet.size = size;
    if (scale !== null) sheet.scale = scale;
    const request: NewDrawingRequest = {
      source: sourceId,
      sheet,
      views: kOrientations.filter((o) => views.has(o)),
      autoDimension,
    };
    if (assembly) {
      request.bomTable = bomTable;
      request.balloons = balloons;
    }
    onClose();
    onCreate(request);
  };

  return (
    <ModalDialog
      title={`New drawing of ${sourceName}`}
      width={460}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" data-autofocus disabled={!canCreate} onClick={create}>
            Create drawing
          </Button>
        </>
      }
    >
      <FormRow label="Sheet">
        <div className="flex gap-2">
          <SelectField
            label="Sheet size"
            value={size}
            options={[{ value: 'auto', label: 'Automatic (A4 / A3)' }, ...kPaperSizes.map((p) => ({ value: p, label: p }))]}
            onChange={setSize}
          />
          <SelectField
            label="Orientation"
            value={orientation}
            options={[
              { value: 'landscape', label: 'Landscape' },
              { value: 'portrait', label: 'Portrait' },
            ]}
            onChange={setOrientation}
          />
        </div>
      </FormRow>
      <FormRow label="Projection">
        <SelectField
          label="Projection"
          value={projection}
          options={[
            { value: 'first-angle', label: 'First angle (ISO)' },
            { value: 'third-angle', label: 'Third angle (ASME)' },
          ]}
          onChange={setProjection}
        />
      </FormRow>
      <FormRow label="Scale">
        <input
          aria-label="Scale"
          aria-invalid={scaleBad}
          value={scaleText}
          placeholder="Automatic (largest that fits)"
          onChange={(e) => setScaleText(e.target.value)}
          className={`h-7 w-full rounded-ctl border bg-surface px-2 text-fg ${scaleBad ? 'border-danger text-danger' : 'border-line'}`}
        />
      </FormRow>
      <FormRow label="Views">
        <div className="flex flex-wrap gap-1" role="group" aria-label="Views">
          {kOrientations.map((o) => {
            const on = views.has(o);
            return (
              <button
                key={o}
                type="button"
                aria-pressed={on}
                className={`h-7 rounded-ctl border px-2 text-[13px] ${on ? 'border-accent bg-accent-soft text-fg' : 'border-line text-fg-muted hover:bg-hover'}`}
                onClick={() => {
                  const next = new Set(views);
                  if (on) next.delete(o);
                  else next.add(o);
                  setViews(next);
                }}
              >
                {orientationName(o)}
              </button>
            );
          })}
        </div>
      </FormRow>
      <CheckField
        label={assembly ? 'Auto dimension (overall sizes)' : 'Auto dimension (overall sizes, holes, radii)'}
        checked={autoDimension}
        onChange={setAutoDimension}
      />
      {assembly && (
        <>
          <CheckField label="Bill of materials table" checked={bomTable} onChange={setBomTable} />
          <CheckField label="Item balloons on the isometric view" checked={balloons} onChange={setBalloons} />
        </>
      )}
    </ModalDialog>
  );
}

const kFormats: readonly { format: DrawingFormat; title: string; text: string }[] = [
  { format: 'pdf', title: 'PDF', text: 'Vector sheet for printing and sharing' },
  { format: 'dxf', title: 'DXF', text: 'R12 with layers for CAD/CAM, laser cutting' },
  { format: 'svg', title: 'SVG', text: 'Vector image for the web and documents' },
];

export function ExportDrawingDialog({
  name,
  onExport,
  onClose,
}: {
  name: string;
  onExport: (format: DrawingFormat) => void;
  onClose: () => void;
}) {
  return (
    <ModalDialog title={`Export ${name}`} width={480} onClose={onClose} footer={<Button onClick={onClose}>Cancel</Button>}>
      <div className="grid grid-cols-3 gap-2">
        {kFormats.map((f, i) => (
          <button
            key={f.format}
            type="button"
            {...(i === 0 ? { 'data-autofocus': true } : {})}
            className="flex flex-col items-start gap-1 rounded-ctl border border-line p-3 text-left hover:border-accent hover:bg-hover"
            onClick={() => {
              onClose();
              onExport(f.format);
            }}
          >
            <span className="font-semibold">{f.title}</span>
            <span className="text-xs text-fg-muted">{f.text}</span>
          </button>
        ))}
      </div>
    </ModalDialog>
  );
}
