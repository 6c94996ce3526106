import * as THREE from 'three';
import { describe, expect, it } from 'vitest';
import { cheaperReflectionLookup, installReflectionLookup } from './reflectionLookup';

const library = THREE.ShaderChunk.cube_uv_reflection_fragment;

describe('reflection lookup', () => {
  it('is made from the library version the page is built with', () => {
    const cheaper = cheaperReflectionLookup(library);
    expect(cheaper).not.toBeNull();
    // The face and its place are found once a lookup, by selects.
    const lookup = cheaper!.slice(cheaper!.indexOf('vec4 textureCubeUV('));
    expect(lookup.match(/getFaceBySelect\(/g)).toHaveLength(1);
    expect(lookup.match(/bilinearCubeUVAt\(/g)).toHaveLength(2);
    expect(lookup).not.toMatch(/bilinearCubeUV\(/);
    const own = cheaper!.slice(cheaper!.indexOf('float getFaceBySelect('), cheaper!.indexOf('#define cubeUV_r0'));
    expect(own).not.toMatch(/\bif\b/);
    // The prefiltering's passes find the library's own functions, and every
    // texel is read with the plain sampler.
    expect(cheaper).toContain('vec3 bilinearCubeUV( sampler2D envMap, vec3 direction, float mipInt ) {');
    expect(cheaper).not.toContain('texture2DGradEXT');
    expect(cheaper!.match(/texture2D\( envMap, uv \)/g)).toHaveLength(2);
  });

  it('leaves another version of the library as it is', () => {
    for (const missing of ['#ifdef texture2DGradEXT', 'vec3 color0 = bilinearCubeUV( envMap, sampleDir, mipInt );', 'vec3 color1 = bilinearCubeUV( envMap, sampleDir, mipInt + 1.0 );', '#define cubeUV_r0 1.0']) {
      expect(cheaperReflectionLookup(library.replace(missing, 'something else'))).toBeNull();
    }
  });

  it('is put in the library place once', () => {
    expect(installReflectionLookup()).toBe(true);
    const after = THREE.ShaderChunk.cube_uv_reflection_fragment;
    expect(after).toBe(cheaperReflectionLookup(library));
    expect(installReflectionLookup()).toBe(true);
    expect(THREE.ShaderChunk.cube_uv_reflection_fragment).toBe(after);
  });
});
