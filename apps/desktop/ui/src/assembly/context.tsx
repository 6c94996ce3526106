// The window's assembly controller, handed to the assembly editor's pieces;
// a piece outside the provider receives nothing.
import { createContext, useContext } from 'react';
import type { AssemblyController } from './AssemblyController';

export const AssemblyContext = createContext<AssemblyController | null>(null);

export function useAssemblyController(): AssemblyController | null {
  return useContext(AssemblyContext);
}
