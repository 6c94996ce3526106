// The drawing logic of the sketcher: snapping, picking, the click state
// machine of each drawing tool with the relations its snaps imply, the
// rubber-band preview, smart dimensions and the relations that fit a
// selection. Pure functions; the sketch editor keeps the state.
export * from './refs';
export * from './snapping';
export * from './machine';
export * from './dimensions';
