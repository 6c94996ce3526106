import type { PickResult, SketchDimension, SketchEntity, SketchRef, ToolState, Vec2 } from '../types';

export interface InferredDimension {
  type: string;
  refs: SketchRef[];
  value: number;
  label: Vec2;
}

export interface DimensionClickResult {
  state: ToolState;
  hint?: string;
  dimension?: InferredDimension;
}

export function dimensionClick(_state: ToolState, _pick: PickResult | SketchRef | null, _at: Vec2, _entities: readonly SketchEntity[]): DimensionClickResult {
  throw new Error('not yet');
}

export function inferDimension(_refs: readonly SketchRef[], _at: Vec2, _entities: readonly SketchEntity[]): InferredDimension | null {
  throw new Error('not yet');
}

export function measureDimension(_d: Pick<SketchDimension, 'type' | 'refs'>, _entities: readonly SketchEntity[]): number | null {
  throw new Error('not yet');
}

export interface RelationChoice {
  type: string;
  refs: SketchRef[];
  label: string;
}

export function relationsFor(_refs: readonly SketchRef[], _entities: readonly SketchEntity[]): RelationChoice[] {
  throw new Error('not yet');
}
