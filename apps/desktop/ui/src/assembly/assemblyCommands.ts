// The assembly commands in their registry order; all but New Assembly need
// an active assembly.
import type { CommandRecord } from '../workbench/commands';

export const kNeedsAssembly = 'Create or open an assembly first';
export const kSelectComponentFirst = 'Select a component first';

export interface AssemblyCommandContext {
  ready: boolean;
  activeAssemblyId: string | null;
  // The component `asm.fix` acts on, if any.
  selectedComponent: { id: string; fixed: boolean } | null;
  moveOn: boolean;
  bomOpen: boolean;
  interferenceOpen: boolean;
  explodeOpen: boolean;
  actions: {
    newAssembly(): void;
    openInsert(): void;
    openMate(): void;
    toggleMove(): void;
    setFixed(componentId: string, fixed: boolean): void;
    rebuild(): void;
    toggleBom(): void;
    toggleInterference(): void;
    toggleExplode(): void;
  };
}

export function assemblyCommands(ctx: AssemblyCommandContext): CommandRecord[] {
  const a = ctx.actions;
  const off = (reason: string) => ({ disabled: true, disabledReason: reason });
  const needs = ctx.activeAssemblyId ? {} : off(kNeedsAssembly);
  const sel = ctx.selectedComponent;
  return [
    {
      id: 'asm.new',
      title: 'New Assembly',
      group: 'File',
      keywords: ['assembly', 'components', 'mates', 'product', 'new'],
      hint: 'Start an empty assembly (.lvasm)',
      ...(ctx.ready ? {} : { disabled: true }),
      run: a.newAssembly,
    },
    {
      id: 'asm.insert',
      title: 'Insert Component…',
      group: 'Assembly',
      keywords: ['add part', 'insert', 'component', 'place', 'step'],
      hint: 'Add an open part, a part file or a STEP file',
      ...needs,
      run: a.openInsert,
    },
    {
      id: 'asm.mate',
      title: 'Mate',
      group: 'Assembly',
      keywords: ['constraint', 'coincident', 'concentric', 'distance', 'angle', 'parallel', 'align'],
      hint: 'Constrain two faces or edges',
      ...needs,
      run: a.openMate,
    },
    {
      id: 'asm.move',
      title: 'Move Component',
      group: 'Assembly',
      keywords: ['drag', 'free drag', 'move', 'rotate', 'dof'],
      hint: 'Drag components in the viewport (mates are kept)',
      checked: ctx.moveOn,
      ...needs,
      run: a.toggleMove,
    },
    {
      id: 'asm.fix',
      title: sel?.fixed ? 'Float Component' : 'Fix Component',
      group: 'Assembly',
      keywords: ['ground', 'fix', 'float', 'anchor'],
      hint: 'Ground or release the selected component',
      ...(ctx.activeAssemblyId ? (sel ? {} : off(kSelectComponentFirst)) : off(kNeedsAssembly)),
      run: () => {
        if (sel) a.setFixed(sel.id, !sel.fixed);
      },
    },
    {
      id: 'asm.rebuild',
      title: 'Rebuild',
      group: 'Assembly',
      keywords: ['reload', 'regenerate', 'solve', 'update parts'],
      hint: 'Reload changed part files and solve the mates',
      ...needs,
      run: a.rebuild,
    },
    {
      id: 'asm.bom',
      title: 'Bill of Materials',
      group: 'Assembly',
      keywords: ['bom', 'parts list', 'quantity', 'csv'],
      hint: 'Components grouped by part, with quantities and masses',
      checked: ctx.bomOpen,
      ...needs,
      run: a.toggleBom,
    },
    {
      id: 'asm.interference',
      title: 'Interference',
      group: 'Assembly',
      keywords: ['clash', 'collision', 'overlap', 'intersection'],
      hint: 'Find components that overlap',
      checked: ctx.interferenceOpen,
      ...needs,
      run: a.toggleInterference,
    },
    {
      id: 'asm.explode',
      title: 'Exploded View',
      group: 'Assembly',
      keywords: ['explode', 'spread', 'separate'],
      hint: 'Move components apart from the centre (display only)',
      checked: ctx.explodeOpen,
      ...needs,
      run: a.toggleExplode,
    },
  ];
}
