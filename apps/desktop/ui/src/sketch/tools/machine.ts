import type { SketchConstraint, SketchContent, SketchEntity, SnapResult, TextOptions, ToolName, ToolState, Vec2 } from '../types';

export interface ToolClickOptions {
  construction?: boolean;
  minLength?: number;
  closeTol?: number;
  text?: TextOptions;
  rho?: number;
}

export interface ToolAdd {
  entities: SketchEntity[];
  constraints: SketchConstraint[];
}

export interface ToolClickResult {
  state: ToolState;
  add?: ToolAdd;
  hint?: string;
}

export const freshTool = (tool: ToolName): ToolState => ({ tool, clicks: [], picks: [] });

export function toolClick(_state: ToolState, _snap: SnapResult, _content: SketchContent, _opts: ToolClickOptions = {}): ToolClickResult {
  throw new Error('not yet');
}

export function finishShape(_state: ToolState, _content: SketchContent, _opts: { construction?: boolean; close?: boolean } = {}): { state: ToolState; add?: ToolAdd } {
  throw new Error('not yet');
}

export function escapeTool(state: ToolState): ToolState {
  return state.clicks.length > 0 || state.picks.length > 0 ? freshTool(state.tool) : freshTool('select');
}

export function toolPreview(_state: ToolState, _cursor: Vec2, _content: SketchContent, _opts: { text?: TextOptions } = {}): SketchEntity[] {
  throw new Error('not yet');
}

const kClicks: Partial<Record<ToolName, number>> = {
  line: 2, centerline: 2, rect: 2, rectCenter: 2, circle: 2, arc3: 3, arcTangent: 2, ellipse: 3, ellipticalArc: 4,
  slot: 3, slotOverall: 3, arcSlot: 4, conic: 3, text: 1, point: 1,
};
export const clicksNeeded = (tool: ToolName): number => kClicks[tool] ?? 0;
const kEditTools: readonly ToolName[] = ['trim', 'extend', 'split', 'fillet', 'chamfer', 'offset', 'project'];
export const isEditTool = (tool: ToolName): boolean => kEditTools.includes(tool);
export const isSplineTool = (tool: ToolName): boolean => tool === 'spline' || tool === 'splineControl';
