// The surface-analysis overlay, kept over the viewport while models are
// open: zebra settings in step with the store, the curvature map with its
// legend and hover probe, curvature combs on the selected edges and faces,
// and the markers of the active model's surface report. It reaches the
// back end only through the surface-analysis client.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../lib/errors';
import { shallowEqual, useUi, useUiStore } from '../store/hooks';
import { activeModel, bodyKey, splitBodyKey } from '../store/uiStore';
import { Spinner } from '../ui/primitives';
import type { KdmMesh } from '../viewer/kdm';
import { autoCombScale, combGeometry } from './combs';
import {
  colourCss,
  colourRange,
  curvatureColours,
  FieldCache,
  faceBoundingEdges,
  isSignedKind,
  legendNumber,
  modelSize,
  probeText,
  probeValue,
  reportMarkers,
  reportOutOfDate,
} from './curvatureMap';
import { type CurvatureKind, curvatureUnit, kCurvatureLabels, type ZebraSettings } from './settings';
import type { Comb, CurvatureField, SurfaceAnalysisClient, SurfaceReport } from './surfaceClient';

export interface OverlayViewer {
  readonly container: HTMLElement;
  setZebra(settings: Partial<ZebraSettings>): void;
  setCurvatureColors(map: Map<string, Float32Array> | null, tag?: string): void;
  sampleSurface(x: number, y: number): { bodyId: string; vertices: readonly number[]; weights: readonly number[] } | null;
  getMesh(key: string): KdmMesh | null;
  setCombLines(teeth: ArrayLike<number> | null, envelope: ArrayLike<number> | null): void;
  setAnalysisMarkers(positions: ArrayLike<number> | null, colors: ArrayLike<number> | null): void;
}

export const kCombDebounceMs = 150;

export function AnalysisOverlay({ viewer, client }: { viewer: OverlayViewer; client: SurfaceAnalysisClient | undefined }) {
  const store = useUiStore();
  const { displayMode, analysis, model, selection, reports } = useUi(
    (s) => ({ displayMode: s.view.displayMode, analysis: s.analysis, model: activeModel(s), selection: s.selection, reports: s.surfaceReports }),
    shallowEqual,
  );
  const kind = analysis.curvature.kind;
  const modelId = model?.modelId ?? null;
  const revision = model?.revision;
  const bodyIds = model ? model.bodies.map((b) => b.bodyId) : [];
  const bodiesKey = bodyIds.join('\n');
  const size = modelSize(model?.bbox);

  // Zebra.
  useEffect(() => viewer.setZebra(analysis.zebra), [viewer, analysis.zebra]);

  // Curvature fields.
  const cache = useRef(new FieldCache());
  const [fields, setFields] = useState<Map<string, CurvatureField> | null>(null);
  const [loading, setLoading] = useState(false);
  const [fieldError, setFieldError] = useState<string | null>(null);
  useEffect(() => {
    if (displayMode !== 'curvature' || !modelId || !client) {
      setFields(null);
      setFieldError(null);
      setLoading(false);
      store.setCurvatureError(null);
      return;
    }
    let current = true;
    setLoading(true);
    setFieldError(null);
    void (async () => {
      const out = new Map<string, CurvatureField>();
      try {
        for (const bodyId of bodiesKey === '' ? [] : bodiesKey.split('\n')) {
          const key = FieldCache.key(modelId, revision, bodyId, kind);
          let field = cache.current.get(key);
          if (!field) {
            field = await client.curvatureField(modelId, bodyId, kind);
            cache.current.set(key, field);
          }
          if (!current) return;
          out.set(bodyKey(modelId, bodyId), field);
        }
        if (!current) return;
        setFields(out);
        store.setCurvatureError(null);
      } catch (e) {
        if (!current) return;
        const text = errorText(e);
        setFields(null);
        setFieldError(text);
        store.setCurvatureError(text);
      } finally {
        if (current) setLoading(false);
      }
    })();
    return () => {
      current = false;
    };
  }, [displayMode, modelId, revision, bodiesKey, kind, client, store]);

  const fieldList = useMemo(() => (fields ? [...fields.values()] : []), [fields]);
  const rangeKind: CurvatureKind = fieldList[0]?.kind ?? kind;
  const { auto, min, max } = analysis.curvature;
  const range = useMemo(() => (fieldList.length ? colourRange(fieldList, rangeKind, { auto, min, max }) : null), [fieldList, rangeKind, auto, min, max]);

  useEffect(() => {
    if (displayMode !== 'curvature' || !fields || !range) {
      viewer.setCurvatureColors(null);
      return;
    }
    const map = new Map<string, Float32Array>();
    for (const [key, f] of fields) map.set(key, curvatureColours(f.values, range, f.kind));
    viewer.setCurvatureColors(map, rangeKind);
  }, [viewer, displayMode, fields, range, rangeKind]);

  // Probe: at most one sample per animation frame.
  const [probe, setProbe] = useState<number | null>(null);
  useEffect(() => {
    if (displayMode !== 'curvature' || !fields) {
      setProbe(null);
      return;
    }
    const el = viewer.container;
    let frame = 0;
    let last: PointerEvent | null = null;
    const sample = () => {
      frame = 0;
      if (!last) return;
      const r = el.getBoundingClientRect();
      const hit = viewer.sampleSurface(last.clientX - r.left, last.clientY - r.top);
      const f = hit ? fields.get(hit.bodyId) : undefined;
      setProbe(hit && f ? probeValue(f.values, hit.vertices, hit.weights) : null);
    };
    const move = (e: PointerEvent) => {
      last = e;
      if (!frame) frame = requestAnimationFrame(sample);
    };
    const leave = () => {
      last = null;
      setProbe(null);
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerleave', leave);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerleave', leave);
    };
  }, [viewer, displayMode, fields]);

  // Combs.
  const combsOn = analysis.combs.on;
  const samples = analysis.combs.samples ?? 120;
  const edgeRequest = useMemo(() => {
    if (!combsOn || !modelId) return null;
    const byBody = new Map<string, Set<number>>();
    for (const item of selection) {
      const { modelId: m, bodyId } = splitBodyKey(item.bodyId);
      if (m !== modelId || typeof item.id !== 'number') continue;
      let ids = byBody.get(bodyId);
      if (item.kind === 'edge') {
        if (!ids) byBody.set(bodyId, (ids = new Set()));
        ids.add(item.id);
      } else if (item.kind === 'face') {
        const mesh = viewer.getMesh(item.bodyId);
        if (!mesh) continue;
        if (!ids) byBody.set(bodyId, (ids = new Set()));
        for (const e of faceBoundingEdges(mesh, item.id, size)) ids.add(e);
      }
    }
    const list = [...byBody].filter(([, ids]) => ids.size > 0).map(([bodyId, ids]) => ({ bodyId, edgeIds: [...ids] }));
    return list.length ? list : null;
  }, [combsOn, modelId, selection, viewer, size]);
  const requestKey = edgeRequest ? JSON.stringify([modelId, revision, samples, edgeRequest]) : null;
  const [combs, setCombs] = useState<Comb[] | null>(null);
  const [combError, setCombError] = useState<string | null>(null);
  useEffect(() => {
    setCombError(null);
    if (!requestKey || !client || !modelId || !edgeRequest) {
      setCombs(null);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      Promise.all(edgeRequest.map((r) => client.curvatureCombs(modelId, r.edgeIds, samples, r.bodyId))).then(
        (lists) => current && setCombs(lists.flat()),
        (e) => {
          if (!current) return;
          setCombs(null);
          setCombError(errorText(e));
        },
      );
    }, kCombDebounceMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [requestKey, client]); // eslint-disable-line react-hooks/exhaustive-deps

  const { multiplier, density } = analysis.combs;
  useEffect(() => {
    if (!combs || combs.length === 0) {
      viewer.setCombLines(null, null);
      return;
    }
    const lines = combGeometry(combs, autoCombScale(combs, size) * multiplier, density);
    viewer.setCombLines(lines.teeth, lines.envelope);
  }, [viewer, combs, size, multiplier, density]);

  // Markers.
  const report = (modelId ? (reports[modelId] as SurfaceReport | undefined) : undefined) ?? null;
  const stale = reportOutOfDate(report, revision);
  useEffect(() => {
    if (!analysis.markers || !report || stale) {
      viewer.setAnalysisMarkers(null, null);
      return;
    }
    const m = reportMarkers(report);
    viewer.setAnalysisMarkers(m.count ? m.positions : null, m.count ? m.colours : null);
  }, [viewer, analysis.markers, report, stale]);

  // Everything goes when the overlay does.
  useEffect(
    () => () => {
      viewer.setCurvatureColors(null);
      viewer.setCombLines(null, null);
      viewer.setAnalysisMarkers(null, null);
    },
    [viewer],
  );

  if (displayMode !== 'curvature') return null;
  const error = fieldError ?? combError;
  return <CurvatureLegend kind={rangeKind} range={range} loading={loading} error={error} probe={probe} />;
}

export function CurvatureLegend(props: { kind: CurvatureKind; range: [number, number] | null; loading: boolean; error: string | null; probe: number | null }) {
  const { kind, range } = props;
  let body;
  if (props.error) body = <div className="text-danger">{props.error}</div>;
  else if (!range) {
    body = props.loading ? (
      <div className="flex items-center justify-center gap-1.5">
        <Spinner size={12} /> Computing curvature…
      </div>
    ) : (
      <div>No curvature data</div>
    );
  } else {
    const [lo, hi] = range;
    const stops = Array.from({ length: 13 }, (_, i) => {
      const v = lo + ((hi - lo) * i) / 12;
      return `${colourCss(v, range, kind)} ${((i / 12) * 100).toFixed(2)}%`;
    });
    const zeroAt = isSignedKind(kind) && lo < 0 && hi > 0 ? (-lo / (hi - lo)) * 100 : null;
    body = (
      <>
        <div className="flex items-baseline justify-between">
          <span className="font-semibold">{`${kCurvatureLabels[kind]} curvature`}</span>
          <span className="text-fg-muted">{curvatureUnit(kind)}</span>
        </div>
        <div data-testid="curvature-gradient" className="my-1 h-2.5 rounded-sm" style={{ background: `linear-gradient(to right, ${stops.join(', ')})` }} />
        <div className="relative h-4 text-fg-muted" data-testid="curvature-ticks">
          <span className="absolute left-0">{legendNumber(lo)}</span>
          {zeroAt !== null && (
            <span className="absolute -translate-x-1/2" style={{ left: `${zeroAt}%` }}>
              0
            </span>
          )}
          <span className="absolute right-0">{legendNumber(hi)}</span>
        </div>
        <div data-testid="curvature-probe">{props.probe !== null ? probeText(props.probe, kind) : 'Hover the model for the local radius'}</div>
      </>
    );
  }
  return (
    <div
      aria-label="Curvature legend"
      className="pointer-events-none absolute bottom-3 left-1/2 z-10 -translate-x-1/2 rounded-ctl border border-line bg-surface px-2 py-1.5 text-xs text-fg shadow-float"
      style={{ width: 280 }}
    >
      {body}
    </div>
  );
}
