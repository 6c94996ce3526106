// The page's two-dimensional geometry kit: plane frames, arcs and distances,
// curve sampling, the loops of sketch entities and of profile records.
export * from './types';
export * from './frames';
export * from './arcs';
export * from './sampling';
export * from './loops';
export * from './profiles';
export * from './misc';
