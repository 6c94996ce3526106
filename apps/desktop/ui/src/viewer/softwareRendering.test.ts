import { describe, expect, it } from 'vitest';
import { isSoftwareRenderer, kSoftwareRenderingAttribute, markSoftwareRendering, rendererName } from './softwareRendering';

const kUnmasked = 0x9246;
const kRenderer = 0x1f01;

// A context that answers the two names; `unmasked` null: no debug extension.
function context(unmasked: string | null, masked = 'WebKit WebGL') {
  return {
    RENDERER: kRenderer,
    getExtension: (name: string) => (name === 'WEBGL_debug_renderer_info' && unmasked !== null ? { UNMASKED_RENDERER_WEBGL: kUnmasked } : null),
    getParameter: (p: number) => (p === kUnmasked ? unmasked : p === kRenderer ? masked : null),
  } as unknown as Parameters<typeof rendererName>[0];
}

describe('software rendering', () => {
  it('tells the processor renderers from GPUs by name', () => {
    const cases: [string, boolean][] = [
      ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
      ['softpipe', true],
      ['Google SwiftShader', true],
      ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
      ['ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0)', true],
      ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
      ['AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)', false],
      ['NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2', false],
      ['WebKit WebGL', false],
      ['', false],
    ];
    for (const [name, software] of cases) expect([name, isSoftwareRenderer(name)]).toEqual([name, software]);
  });

  it('reads the unmasked name where the context gives it, else the masked one', () => {
    expect(rendererName(context('llvmpipe (LLVM 15.0.6, 256 bits)'))).toBe('llvmpipe (LLVM 15.0.6, 256 bits)');
    expect(rendererName(context(null, 'Google SwiftShader'))).toBe('Google SwiftShader');
    expect(rendererName(context(null, null as unknown as string))).toBe('');
  });

  it('marks the root while drawing without a GPU and clears the mark otherwise', () => {
    const attributes = new Set<string>();
    const root = { toggleAttribute: (name: string, on: boolean) => (on ? attributes.add(name) : attributes.delete(name), on) } as unknown as Element;
    expect(markSoftwareRendering(context('llvmpipe (LLVM 15.0.6, 256 bits)'), root)).toBe(true);
    expect([...attributes]).toEqual([kSoftwareRenderingAttribute]);
    expect(markSoftwareRendering(context('NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2'), root)).toBe(false);
    expect([...attributes]).toEqual([]);
  });
});
