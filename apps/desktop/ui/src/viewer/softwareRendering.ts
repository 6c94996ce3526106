// Whether the window draws without a GPU. Then every frame the page makes
// is rasterised and composited on the processor: a step of a turning
// spinner is a new composite of the whole window (about 60 ms of one
// core), so what only decorates moves less there (see the spinner in
// theme/page.css). The viewer's WebGL context names the renderer.

// Renderers that draw on the processor, as their names start or contain
// them (Mesa's llvmpipe and softpipe, Chromium's SwiftShader, Windows'
// basic render driver).
const kSoftwareRenderers = /llvmpipe|softpipe|swiftshader|software|basic render driver/i;

// The attribute of the page's root element while the window draws without
// a GPU.
export const kSoftwareRenderingAttribute = 'data-software-rendering';

export function isSoftwareRenderer(name: string): boolean {
  return kSoftwareRenderers.test(name);
}

type RendererQuery = Pick<WebGLRenderingContext, 'getExtension' | 'getParameter' | 'RENDERER'>;

// The renderer's own name where the context tells it (the unmasked name),
// else the name it gives every page.
export function rendererName(gl: RendererQuery): string {
  const info = gl.getExtension('WEBGL_debug_renderer_info') as { UNMASKED_RENDERER_WEBGL: number } | null;
  const name: unknown = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  return typeof name === 'string' ? name : '';
}

// Marks the page's root element while `gl` draws without a GPU.
export function markSoftwareRendering(gl: RendererQuery, root: Element): boolean {
  const software = isSoftwareRenderer(rendererName(gl));
  root.toggleAttribute(kSoftwareRenderingAttribute, software);
  return software;
}
