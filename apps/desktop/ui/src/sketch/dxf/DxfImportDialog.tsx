// The DXF import dialog: pick a file, see what it holds, choose layers,
// units, scale, origin, text and where the sketch goes, then import.
import { FileInput } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { ModelSource } from '../../app/modelSource';
import { ModalDialog } from '../../ui/ModalDialog';
import { Button, SegmentedChoice, Spinner } from '../../ui/primitives';
import { baseName } from '../../ui/format';
import {
  type BasePlane,
  type DxfImportReply,
  type DxfInspection,
  type DxfOrigin,
  defaultLayers,
  dxfCountsText,
  dxfErrorText,
  dxfFactor,
  dxfImportOptions,
  dxfPreviewPaths,
  dxfSizeText,
  dxfSkippedText,
  kDxfUnitChoices,
  kPreviewHeight,
  kPreviewWidth,
  readScale,
} from './dxfImport';

export interface DxfImportDialogProps {
  source: Pick<ModelSource, 'pickDxfFile' | 'inspectDxf'>;
  // Runs import_dxf (the part controller's, so that the change counts as the user's own).
  importDxf: ((path: string, options: Record<string, unknown>) => Promise<DxfImportReply>) | null;
  activePart: { modelId: string; name: string } | null;
  initialPath?: string | null;
  onDone: (reply: DxfImportReply) => void;
  onClose: () => void;
}

const kOrigins = [
  { value: 'file' as const, label: 'File' },
  { value: 'center' as const, label: 'Centre' },
  { value: 'min' as const, label: 'Corner' },
];
const kPlanes = [
  { value: 'XY' as const, label: 'XY' },
  { value: 'XZ' as const, label: 'XZ' },
  { value: 'YZ' as const, label: 'YZ' },
];
const kInto = [
  { value: 'part' as const, label: 'Active part' },
  { value: 'new' as const, label: 'New part' },
];

export function DxfImportDialog({ source, importDxf, activePart, initialPath = null, onDone, onClose }: DxfImportDialogProps) {
  const [path, setPath] = useState<string | null>(initialPath);
  const [inspection, setInspection] = useState<DxfInspection | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [importing, setImporting] = useState(false);
  const [layers, setLayers] = useState<string[]>([]);
  const [units, setUnits] = useState('mm');
  const [scale, setScale] = useState(1);
  const [origin, setOrigin] = useState<DxfOrigin>('file');
  const [into, setInto] = useState<'part' | 'new'>(activePart ? 'part' : 'new');
  const [plane, setPlane] = useState<BasePlane>('XY');
  const [text, setText] = useState(true);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  // No path given: ask for one; a cancelled or failed dialog closes this one.
  useEffect(() => {
    if (initialPath || !source.pickDxfFile) return;
    source.pickDxfFile().then(
      (p) => {
        if (!alive.current) return;
        if (p) setPath(p);
        else onClose();
      },
      () => {
        if (alive.current) onClose();
      },
    );
    // Once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!path || !source.inspectDxf) return;
    setBusy(true);
    setError(null);
    source.inspectDxf(path).then(
      (reply) => {
        if (!alive.current) return;
        const ins = reply as DxfInspection;
        setInspection(ins);
        setLayers(defaultLayers(ins));
        setUnits(ins.units ?? 'mm');
        setBusy(false);
      },
      (e) => {
        if (!alive.current) return;
        setError(dxfErrorText(e));
        setBusy(false);
      },
    );
  }, [path, source]);

  const factor = inspection ? dxfFactor(inspection.units, units, scale) : 1;
  const paths = useMemo(() => (inspection ? dxfPreviewPaths(inspection, layers, factor) : []), [inspection, layers, factor]);
  const partTarget = into === 'part' && activePart !== null;

  const run = async () => {
    if (!path || !importDxf) return;
    setBusy(true);
    setImporting(true);
    setError(null);
    try {
      const reply = await importDxf(path, dxfImportOptions({ layers, units, scale, origin, into, plane, text }, activePart));
      if (!alive.current) return;
      onDone(reply);
      onClose();
    } catch (e) {
      if (!alive.current) return;
      setError(dxfErrorText(e));
      setBusy(false);
      setImporting(false);
    }
  };

  const footer = (
    <>
      <Button onClick={onClose}>Cancel</Button>
      <Button variant="primary" data-testid="dxf-import" disabled={!inspection || layers.length === 0 || busy} onClick={() => void run()}>
        {importing && <Spinner size={12} />}
        {partTarget ? `Add sketch to ${activePart.name}` : 'Create part'}
      </Button>
    </>
  );

  const size = inspection ? dxfSizeText(inspection, factor) : null;
  const skipped = inspection ? dxfSkippedText(inspection.skipped) : null;
  const unitInList = kDxfUnitChoices.some(([u]) => u === units);
  return (
    <ModalDialog title={path ? `Import ${baseName(path)}` : 'Import DXF'} icon={<FileInput size={16} />} onClose={onClose} footer={footer} width={640}>
      {!inspection && !error && (
        <div className="flex items-center gap-2 text-fg-muted">
          {path ? (
            <>
              <Spinner size={14} /> Reading the drawing…
            </>
          ) : (
            'Choose a DXF file…'
          )}
        </div>
      )}
      {error && (
        <div role="alert" className="mb-2 rounded-ctl border border-danger bg-danger-soft px-2 py-1 text-danger">
          {error}
        </div>
      )}
      {inspection && (
        <div className="grid gap-4 sm:grid-cols-[1fr_220px]">
          <div className="min-w-0">
            <svg
              role="img"
              aria-label="DXF preview"
              data-testid="dxf-preview"
              viewBox={`0 0 ${kPreviewWidth} ${kPreviewHeight}`}
              className="h-[220px] w-full rounded-ctl border border-line bg-surface-2"
            >
              {paths.map((d, i) => (
                <path key={i} d={d} fill="none" stroke="currentColor" strokeWidth={1} vectorEffect="non-scaling-stroke" />
              ))}
            </svg>
            <div className="mt-1 space-y-0.5 text-xs text-fg-muted" data-testid="dxf-facts">
              {size && <div>{size}</div>}
              <div>{dxfCountsText(inspection.counts)}</div>
              {skipped && <div className="text-warn">{skipped}</div>}
              {(inspection.warnings ?? []).map((w, i) => (
                <div key={i} className="text-warn">
                  {w}
                </div>
              ))}
            </div>
          </div>
          <div className="space-y-2 text-[13px]">
            <div className="font-semibold">Layers</div>
            <div className="max-h-[120px] overflow-auto rounded-ctl border border-line" data-testid="dxf-layers">
              {inspection.layers.map((l) => (
                <label key={l.name} className={`flex items-center gap-2 px-2 py-0.5 ${l.entities === 0 ? 'opacity-50' : ''}`}>
                  <input
                    type="checkbox"
                    aria-label={`Layer ${l.name}`}
                    checked={layers.includes(l.name)}
                    disabled={l.entities === 0}
                    onChange={(e) => setLayers((cur) => (e.target.checked ? [...cur.filter((n) => n !== l.name), l.name] : cur.filter((n) => n !== l.name)))}
                  />
                  <span className="min-w-0 flex-1 truncate">{l.name}</span>
                  <span className="text-xs text-fg-subtle">
                    {l.entities}
                    {l.frozen ? ' · frozen' : l.off ? ' · off' : ''}
                  </span>
                </label>
              ))}
            </div>
            <label className="flex items-center gap-2">
              <span className="w-14">Units</span>
              <select aria-label="Units" value={units} onChange={(e) => setUnits(e.target.value)} className="h-7 flex-1 rounded-ctl border border-line bg-surface px-1 text-fg">
                {kDxfUnitChoices.map(([u]) => (
                  <option key={u} value={u}>
                    {u}
                    {u === inspection.units ? ' (file)' : ''}
                  </option>
                ))}
                {/* A file unit outside the list shows while it is in force; it cannot be chosen again. */}
                {!unitInList && (
                  <option value={units} hidden>
                    {units}
                    {units === inspection.units ? ' (file)' : ''}
                  </option>
                )}
              </select>
            </label>
            {!inspection.units && <div className="text-xs text-fg-subtle">The file does not state its units.</div>}
            <label className="flex items-center gap-2">
              <span className="w-14">Scale</span>
              <input
                aria-label="Scale"
                type="number"
                min={0}
                step={0.1}
                defaultValue={1}
                onChange={(e) => setScale((s) => readScale(e.target.value, s))}
                className="h-7 flex-1 rounded-ctl border border-line bg-surface px-2 text-fg"
              />
            </label>
            <div className="flex items-center gap-2">
              <span className="w-14">Origin</span>
              <SegmentedChoice label="Origin" value={origin} options={kOrigins} onChange={setOrigin} />
            </div>
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={text} onChange={(e) => setText(e.target.checked)} />
              Import text
            </label>
            {activePart && (
              <div className="flex items-center gap-2">
                <span className="w-14">Into</span>
                <SegmentedChoice label="Into" value={into} options={kInto} onChange={setInto} />
              </div>
            )}
            {partTarget && (
              <div className="flex items-center gap-2">
                <span className="w-14">Plane</span>
                <SegmentedChoice label="Plane" value={plane} options={kPlanes} onChange={setPlane} />
              </div>
            )}
          </div>
        </div>
      )}
    </ModalDialog>
  );
}
