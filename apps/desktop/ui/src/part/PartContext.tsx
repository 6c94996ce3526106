// The shell's one part controller, handed down to every part surface. A
// consumer gets it only while part editing is available; otherwise null,
// and it hides its part-editing controls.
import { createContext, type ReactNode, useContext } from 'react';
import type { PartController } from './PartController';

const PartControllerContext = createContext<PartController | null>(null);

export function PartControllerProvider({ controller, children }: { controller: PartController | null; children: ReactNode }) {
  return <PartControllerContext.Provider value={controller}>{children}</PartControllerContext.Provider>;
}

export function usePartController(): PartController | null {
  const c = useContext(PartControllerContext);
  return c && c.enabled ? c : null;
}
