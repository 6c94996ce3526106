// The viewport: owns the engine's canvas, reports the engine to the shell
// and draws its children (the view cube and the floating bars) over it.
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { ViewerEngine, type ViewerOptions } from './ViewerEngine';
import { ViewCube, type ViewCubeProps } from './ViewCube';

export interface ViewportProps {
  onEngineReady?: (engine: ViewerEngine) => void;
  onEngineDispose?: (engine: ViewerEngine) => void;
  // The engine could not start (no WebGL): the message shown.
  onEngineFailure?: (message: string) => void;
  options?: ViewerOptions;
  showViewCube?: boolean;
  viewCube?: Omit<ViewCubeProps, 'engine'>;
  className?: string;
  children?: ReactNode;
}

export function Viewport({ onEngineReady, onEngineDispose, onEngineFailure, options, showViewCube = true, viewCube, className, children }: ViewportProps) {
  const host = useRef<HTMLDivElement>(null);
  const [engine, setEngine] = useState<ViewerEngine | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const callbacks = useRef({ onEngineReady, onEngineDispose, onEngineFailure });
  callbacks.current = { onEngineReady, onEngineDispose, onEngineFailure };
  const initial = useRef(options);

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    let created: ViewerEngine;
    try {
      created = new ViewerEngine(el, initial.current);
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      setFailure(message);
      callbacks.current.onEngineFailure?.(message);
      return;
    }
    setEngine(created);
    callbacks.current.onEngineReady?.(created);
    return () => {
      callbacks.current.onEngineDispose?.(created);
      created.dispose();
      setEngine(null);
    };
  }, []);

  return (
    <div className={`relative h-full w-full overflow-hidden ${className ?? ''}`}>
      <div ref={host} className="absolute inset-0" data-testid="viewport-canvas" />
      {failure !== null && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-1 text-center text-fg-muted">
          <div className="text-sm font-semibold text-fg">3D viewport unavailable</div>
          <div className="text-xs">{failure}</div>
        </div>
      )}
      {engine && showViewCube && <ViewCube engine={engine} {...viewCube} />}
      {children}
    </div>
  );
}
