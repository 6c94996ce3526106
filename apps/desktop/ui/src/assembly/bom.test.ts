import { describe, expect, it } from 'vitest';
import { formatMass } from '../ui/format';
import { bomCsv, bomFileName, formatVolume, readBom, sourceTag } from './bom';

describe('bill of materials', () => {
  it('writes the CSV with three decimals, quoted fields and CRLF line ends', () => {
    const bom = readBom({
      items: [
        { item: 1, number: '1', name: 'Bolt, M6', quantity: 4, source: 'path', path: '/p/bolt.lvcad', volume: 1500, mass: 25, components: ['c2', 'c3', 'c4', 'c5'] },
        { item: 2, name: 'Say "hi"', quantity: 1, source: 'step', components: ['c6'] },
      ],
      totalComponents: 5,
      totalMass: 100,
    })!;
    expect(bomCsv(bom)).toBe(
      'Item,Name,Quantity,Source,Path,Volume (mm³),Mass each (g),Mass total (g),Components\r\n' +
        '1,"Bolt, M6",4,path,/p/bolt.lvcad,1500.000,25.000,100.000,c2 c3 c4 c5\r\n' +
        '2,"Say ""hi""",1,step,,,,,c6\r\n',
    );
    expect(formatMass(bom.items[0].mass! * bom.items[0].quantity)).toBe('100 g');
  });

  it('words volumes, sources and the proposed file name', () => {
    expect([formatVolume(1500), formatVolume(999.94), formatVolume(undefined)]).toEqual(['1.50 cm³', '999.9 mm³', '—']);
    expect(['step', 'part', 'assembly', 'path'].map(sourceTag)).toEqual(['STEP', 'embedded', 'sub-assembly', 'file']);
    expect(bomFileName('Gear box/Mk II')).toBe('Gear-box-Mk-II-bom.csv');
    expect(bomFileName('Assembly 1')).toBe('Assembly-1-bom.csv');
  });

  it('keeps only well-formed items of outside replies', () => {
    expect(readBom({ items: 'x' })).toBeNull();
    const b = readBom({ items: [null, { name: 'A', quantity: 'x', volume: Number.NaN, components: [1, 'c1'] }], totalComponents: 1 })!;
    expect(b.items).toEqual([{ item: 1, name: 'A', quantity: 0, source: '', components: ['c1'] }]);
  });
});
