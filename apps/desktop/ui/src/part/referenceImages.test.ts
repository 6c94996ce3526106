import { describe, expect, it } from 'vitest';
import { partState } from './testing';
import { decodedBytes, importReferenceImage, insertReference, kCannotRead, kNotAnImage, kTooLarge, pathsToRead, referenceViews, type ImageCodec } from './referenceImages';

const MiB = 1024 * 1024;
const png = (size: number) => {
  const b = new Uint8Array(size);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return b;
};
const text = new TextEncoder().encode('just some words, no picture');

// A codec over a table: the "file" is its bytes and decoded size; a JPEG
// encoding takes `perPixel` bytes a pixel at quality 0.85 and shrinks with it.
function codec(image: { width: number; height: number } | null, bytes: Uint8Array | null, perPixel = 0.45) {
  const encoded: [number, number, number][] = [];
  const c: ImageCodec = {
    readBytes: async () => {
      if (!bytes) throw new Error('gone');
      return bytes;
    },
    decode: async () => {
      if (!image) throw new Error('not an image');
      return image;
    },
    encodeJpeg: (_i, w, h, q) => {
      encoded.push([w, h, q]);
      const n = Math.round(w * h * perPixel * (q / 0.85));
      return `data:image/jpeg;base64,${'A'.repeat(Math.ceil((n * 4) / 3))}`;
    },
  };
  return { c, encoded };
}

describe('importing a reference image', () => {
  it('keeps a small PNG byte for byte and re-encodes a large one as JPEG within the limit', async () => {
    const small = codec({ width: 800, height: 600 }, png(1 * MiB));
    const kept = await importReferenceImage(new Blob(), small.c);
    expect(kept.ok && kept.dataUrl.startsWith('data:image/png;base64,iVBORw0KGgo')).toBe(true);
    expect(kept.ok && decodedBytes(kept.dataUrl)).toBeCloseTo(1 * MiB, -2);
    expect(small.encoded).toEqual([]);

    const large = codec({ width: 4000, height: 3000 }, png(3 * MiB));
    const jpeg = await importReferenceImage(new Blob(), large.c);
    expect(jpeg.ok && jpeg.dataUrl.startsWith('data:image/jpeg;base64,')).toBe(true);
    expect(jpeg.ok && decodedBytes(jpeg.dataUrl)).toBeLessThanOrEqual(1.96 * MiB);
    // 2560 × 1920 at 0.85 is too big (2.2 MB at 0.45 bytes a pixel); 2048 × 1536 at 0.8 fits.
    expect(large.encoded).toEqual([
      [2560, 1920, 0.85],
      [2048, 1536, 0.8],
    ]);
  });

  it('never enlarges a small picture and gives the error texts for what cannot be used', async () => {
    const bmp = codec({ width: 100, height: 50 }, new Uint8Array([0x42, 0x4d, 1, 2, 3]));
    expect((await importReferenceImage(new Blob(), bmp.c)).ok).toBe(true);
    expect(bmp.encoded).toEqual([[100, 50, 0.85]]);
    const cases: [string, ReturnType<typeof codec>, string][] = [
      ['a text file', codec(null, text), kNotAnImage],
      ['a file that cannot be read', codec(null, null), kCannotRead],
      ['an empty decode', codec({ width: 0, height: 0 }, text), kNotAnImage],
      ['a picture too large even at 1200 px', codec({ width: 10000, height: 10000 }, png(3 * MiB), 3), kTooLarge],
    ];
    for (const [what, { c }, error] of cases) expect(await importReferenceImage(new Blob(), c), what).toEqual({ ok: false, error });
  });
});

describe('reference views', () => {
  const ref = (id: string, extra: Record<string, unknown> = {}) => ({
    id,
    name: `Ref ${id}`,
    image: { dataUrl: 'data:image/png;base64,AAAA' },
    plane: { base: 'XY' },
    placement: { origin: [1, 2], width: 50 },
    ...extra,
  });

  it('takes the report frame, else the base plane and offset; skips what has no frame', () => {
    const state = partState([], {
      extra: {
        references: [
          ref('r1'),
          ref('r2', { plane: { base: 'XZ', offset: 5 }, opacity: 0.4, visible: false, mode: 'depth' }),
          ref('r3', { plane: { face: { near: [[0, 0, 0]] } } }),
          ref('r4', { plane: { face: { near: [[0, 0, 0]] } }, image: { path: '/tmp/a.png' } }),
          ref('r5', { image: { path: '/tmp/missing.png' } }),
        ],
      },
    });
    state.report.references = [{ id: 'r4', frame: { origin: [0, 0, 9], uAxis: [1, 0, 0], vAxis: [0, 1, 0], normal: [0, 0, 1] } }];
    const views = referenceViews({ m1: state }, { modelId: 'm1', referenceId: 'r1', mode: 'move', points: [], draft: { width: 70 } }, new Map([['/tmp/a.png', 'data:image/png;base64,BBBB']]));
    expect(views.map((v) => v.key)).toEqual(['m1/r1', 'm1/r2', 'm1/r4', 'm1/r5']);
    const [r1, r2, r4, r5] = views;
    expect(r1).toMatchObject({ active: true, placement: { width: 70 }, opacity: 1, visible: true, mode: 'behind', label: 'Ref r1' });
    expect(r1.frame.origin).toEqual([0, 0, 0]);
    expect(r2).toMatchObject({ active: false, placement: { origin: [1, 2], width: 50 }, opacity: 0.4, visible: false, mode: 'depth' });
    // XZ moved 5 along its normal (−Y).
    expect(r2.frame.origin.map((c) => c + 0)).toEqual([0, -5, 0]);
    expect(r4).toMatchObject({ url: 'data:image/png;base64,BBBB', frame: { origin: [0, 0, 9] } });
    expect(r5.url).toBeNull();
    expect(pathsToRead({ m1: state }, new Set(['/tmp/a.png']))).toEqual(['/tmp/missing.png']);
  });
});

describe('inserting a reference', () => {
  const cases: { what: string; view: [number, number, number] | null; size: number | null; center: [number, number, number] | null; plane: string; origin: number[]; width: number }[] = [
    { what: 'from above, model 40 wide', view: [0.1, -0.2, 5], size: 40, center: [20, 15, 10], plane: 'XY', origin: [20, 15], width: 48 },
    { what: 'from the front, small model', view: [0, -3, 1], size: 5, center: [1, 2, 3], plane: 'XZ', origin: [1, 3], width: 20 },
    { what: 'from the side, no bodies', view: [4, 1, 1], size: null, center: null, plane: 'YZ', origin: [0, 0], width: 100 },
    { what: 'no camera', view: null, size: 10.00049, center: [0, 0, 0], plane: 'XZ', origin: [0, 0], width: 20 },
  ];
  it('faces the camera, sizes to the model and sends one add_reference', async () => {
    for (const c of cases) {
      const sent: unknown[][] = [];
      const id = await insertReference({
        viewDirection: c.view,
        apply: async (ops) => {
          sent.push(ops);
          return { ok: true, references: [{ id: 'ref1' }, { id: 'ref2' }] };
        },
        image: 'data:image/png;base64,AAAA',
        name: 'photo',
        modelSize: c.size,
        modelCenter: c.center,
      });
      expect(id, c.what).toBe('ref2');
      expect(sent, c.what).toEqual([
        [{ op: 'add_reference', reference: { name: 'photo', image: { dataUrl: 'data:image/png;base64,AAAA' }, plane: { base: c.plane }, placement: { origin: c.origin, width: c.width }, opacity: 0.6 } }],
      ]);
    }
    expect(await insertReference({ viewDirection: null, apply: async () => ({ ok: false }), image: 'x', name: 'n', modelSize: null, modelCenter: null })).toBeNull();
  });
});
