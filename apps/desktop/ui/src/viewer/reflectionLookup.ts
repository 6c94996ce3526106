// The lookup of the room's prefiltered reflections that every lit surface
// makes twice or three times a pixel (the diffuse light once, the
// reflection at two blur levels), with the same texels and weights as the
// library's own but cheaper to run on the processor. With software
// rendering those lookups were most of a shaded frame (a box in the
// 1280 × 800 view: about 0.3 of 0.55 processor-seconds), and most of a
// lookup was finding the cube face and its place on it: a software
// renderer runs every branch that any pixel of a group takes, and the
// library's face and place are chains of six branches, found again for
// each blur level. Here they are selects, found once a lookup.
//
// Texels are read with the plain sampler, not with explicit zero
// gradients as the library does: the map has no mip levels and is
// filtered linearly both ways, so the level of detail chooses nothing and
// the colour is the same, but the software renderer took the explicit
// gradients' way for about a quarter of a shaded frame (a box at
// 1280 × 800: 0.51 against 0.37 processor-seconds). The same holds for the
// prefiltering's passes, which read the map the library's way otherwise.
//
// The names of these functions' own values stay clear of the
// prefiltering's defines (its sample count is n).
//
// Made from the library's own text, so that what is not changed here (the
// map's layout, the blur levels' table) stays the library's; if a piece this replaces is not found (another version of
// the library), the library's lookup is left as it is.
import * as THREE from 'three';

// Beside the library's own functions, which the prefiltering's passes go
// on using as they are.
const kByFace = /* glsl */ `float getFaceBySelect( vec3 direction ) {

		vec3 a = abs( direction );
		float xFace = direction.x > 0.0 ? 0.0 : 3.0;
		float yFace = direction.y > 0.0 ? 1.0 : 4.0;
		float zFace = direction.z > 0.0 ? 2.0 : 5.0;
		float xOrY = a.x > a.y ? xFace : yFace;
		float zOrY = a.z > a.y ? zFace : yFace;
		return a.x > a.z ? xOrY : zOrY;

	}

	// The same quotients as the library's cases: +x (z, y) / |x|,
	// -x (-z, y) / |x|, +y (-x, -z) / |y|, -y (-x, z) / |y|, +z (-x, y) / |z|,
	// -z (x, y) / |z|.
	vec2 getUVBySelect( vec3 direction, float face ) {

		vec3 a = abs( direction );
		bool negative = face > 2.0;
		float axis = negative ? face - 3.0 : face;
		vec2 onX = vec2( negative ? - direction.z : direction.z, direction.y );
		vec2 onY = vec2( - direction.x, negative ? direction.z : - direction.z );
		vec2 onZ = vec2( negative ? direction.x : - direction.x, direction.y );
		vec2 across = axis == 0.0 ? onX : ( axis == 1.0 ? onY : onZ );
		float along = axis == 0.0 ? a.x : ( axis == 1.0 ? a.y : a.z );
		return 0.5 * ( across / along + 1.0 );

	}

	// The library's bilinearCubeUV for a face and place found before.
	vec3 bilinearCubeUVAt( sampler2D envMap, float face, vec2 faceUV, float mipInt ) {

		float filterInt = max( cubeUV_minMipLevel - mipInt, 0.0 );
		mipInt = max( mipInt, cubeUV_minMipLevel );
		float faceSize = exp2( mipInt );
		highp vec2 uv = faceUV * ( faceSize - 2.0 ) + 1.0;
		bool lower = face > 2.0;
		uv.y += lower ? faceSize : 0.0;
		uv.x += ( lower ? face - 3.0 : face ) * faceSize;
		uv.x += filterInt * 3.0 * cubeUV_minTileSize;
		uv.y += 4.0 * ( exp2( CUBEUV_MAX_MIP ) - faceSize );
		uv.x *= CUBEUV_TEXEL_WIDTH;
		uv.y *= CUBEUV_TEXEL_HEIGHT;
		return texture2D( envMap, uv ).rgb;

	}

	`;

// A piece of the library's text, whatever its spacing (the library's
// build leaves out blank lines and comments).
const loose = (text: string): RegExp =>
  new RegExp(
    text
      .trim()
      .split(/\s+/)
      .map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
      .join('\\s*'),
  );

// [found, replacement] in the library's text, in order.
const kEdits: readonly (readonly [RegExp, string])[] = [
  [/#ifdef\s*texture2DGradEXT[\s\S]*?#endif/, 'return texture2D( envMap, uv ).rgb;'],
  [loose('#define cubeUV_r0 1.0'), `${kByFace}#define cubeUV_r0 1.0`],
  [
    loose('vec3 color0 = bilinearCubeUV( envMap, sampleDir, mipInt );'),
    'float face = getFaceBySelect( sampleDir );\n\t\tvec2 faceUV = getUVBySelect( sampleDir, face );\n\n\t\tvec3 color0 = bilinearCubeUVAt( envMap, face, faceUV, mipInt );',
  ],
  [loose('vec3 color1 = bilinearCubeUV( envMap, sampleDir, mipInt + 1.0 );'), 'vec3 color1 = bilinearCubeUVAt( envMap, face, faceUV, mipInt + 1.0 );'],
];

// The cheaper lookup made from the library's text, or null where a piece
// it replaces is missing.
export function cheaperReflectionLookup(library: string): string | null {
  let text = library;
  for (const [found, replacement] of kEdits) {
    if (text.search(found) < 0) return null;
    text = text.replace(found, () => replacement);
  }
  return text;
}

let installed = false;

// Puts the cheaper lookup in the library's place for every program made
// from now on (the lit surfaces', the backdrop's and the reflections'
// prefiltering). Once per page.
export function installReflectionLookup(): boolean {
  if (installed) return true;
  const chunks = THREE.ShaderChunk as Record<string, string>;
  const cheaper = cheaperReflectionLookup(chunks.cube_uv_reflection_fragment);
  if (cheaper === null) return false;
  chunks.cube_uv_reflection_fragment = cheaper;
  installed = true;
  return true;
}
