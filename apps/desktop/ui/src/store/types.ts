// The records the program's command replies carry that the store keeps: a
// model's summary and its drawable bodies, as the back end writes them.

export interface BoundingBox {
  min: [number, number, number];
  max: [number, number, number];
}

export interface BodySummary {
  bodyId: string;
  name: string;
  meshPath: string;
  bbox: BoundingBox;
  faceCount: number;
  edgeCount: number;
  triangleCount: number;
  volume: number | null;
  componentId?: string;
  transform?: number[];
  mass?: number;
  exact: boolean;
  warning?: string;
  [more: string]: unknown;
}

export interface ModelNotice {
  severity: 'warning' | 'info';
  kind: string;
  count: number;
  bodies?: string[];
  message: string;
}

export type ModelKind = 'part' | 'drawing' | 'assembly' | 'imported';

export interface ModelSummary {
  modelId: string;
  name: string;
  sourcePath: string;
  units: string;
  bodies: BodySummary[];
  bbox: BoundingBox;
  warnings: string[];
  notices?: ModelNotice[];
  loadMs: number;
  kind: ModelKind;
  revision?: number;
  dirty?: boolean;
  sourceModelId?: string;
  originPath?: string;
}

export type SelectionKind = 'body' | 'face' | 'edge' | 'vertex';

export interface SelectionItem {
  bodyId: string; // the body key: model id + "/" + body id
  kind: SelectionKind;
  id?: number;
}

export type SelectionFilter = 'any' | 'face' | 'edge' | 'vertex' | 'body';
export type DisplayMode = 'shaded-edges' | 'shaded' | 'wireframe' | 'hidden-lines' | 'zebra' | 'curvature';
