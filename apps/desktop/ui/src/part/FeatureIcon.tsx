// The icon of each feature type at 14, 16 or 20 px: the window's icon set
// for most, small line drawings of our own (16 × 16, stroke 1.25, round
// caps and joins) where the set has nothing that reads as the feature.
import {
  Box,
  Circle,
  CircleDot,
  Copy,
  Cylinder,
  Eraser,
  Expand,
  FileInput,
  FlipHorizontal2,
  Move3d,
  PencilRuler,
  RotateCw,
  Scaling,
  SquareDashed,
  type LucideIcon,
} from 'lucide-react';
import type { ReactNode } from 'react';

const fromSet: Readonly<Record<string, LucideIcon>> = {
  sketch: PencilRuler,
  revolve: RotateCw,
  box: Box,
  cylinder: Cylinder,
  sphere: Circle,
  hole: CircleDot,
  linear_pattern: Copy,
  circular_pattern: RotateCw,
  mirror: FlipHorizontal2,
  plane: SquareDashed,
  import: FileInput,
  delete_face: Eraser,
  offset_face: Expand,
  move_face: Move3d,
  resize_hole: Scaling,
};

// Paths in a 16 × 16 box.
const drawings: Readonly<Record<string, ReactNode>> = {
  extrude: (
    <>
      <path d="M3 12h7l3-3H6z" />
      <path d="M6 9V3h7v6M3 12V6l3-3M10 12V6" />
    </>
  ),
  thread: <path d="M5 2v12M11 2v12M5 4l6 2M5 7l6 2M5 10l6 2" />,
  fillet: <path d="M3 13V8a5 5 0 0 1 5-5h5M3 13h10" />,
  chamfer: <path d="M3 13V7l4-4h6M3 13h10" />,
  loft: (
    <>
      <ellipse cx="8" cy="3.5" rx="3" ry="1.5" />
      <rect x="3" y="11" width="10" height="3" rx="0.5" />
      <path d="M5 3.5L3 11M11 3.5l2 7.5" />
    </>
  ),
  boundary: <path d="M3 13c1-5 2-8 5-10 3 2 4 5 5 10M3 13h10M5.5 8h5" />,
  sweep: (
    <>
      <circle cx="3.5" cy="12.5" r="1.5" />
      <path d="M3.5 11C4 6 8 3 13 3" />
    </>
  ),
  shell: (
    <>
      <rect x="2.5" y="3.5" width="11" height="9" rx="1" />
      <path d="M5 6v4h6V6" />
    </>
  ),
  draft: <path d="M4 13L6 3h4l2 10zM2 13h12" />,
};

export function FeatureIcon({ type, size = 16, className }: { type: string; size?: 14 | 16 | 20; className?: string }) {
  const Icon = Object.prototype.hasOwnProperty.call(fromSet, type) ? fromSet[type] : undefined;
  if (Icon) return <Icon size={size} className={className} aria-hidden />;
  const drawing = Object.prototype.hasOwnProperty.call(drawings, type) ? drawings[type] : <rect x="3" y="3" width="10" height="10" rx="1" />;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.25}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden
    >
      {drawing}
    </svg>
  );
}
