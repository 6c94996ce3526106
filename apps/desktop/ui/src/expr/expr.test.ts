import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  evaluateExpr,
  evaluateParameters,
  ExprError,
  formatExpr,
  isNumberLiteral,
  parseExprInput,
  renameInExpr,
  reservedExprNames,
  tryEvaluate,
} from './expr';

// The table the program's evaluator is tested against as well.
const table = JSON.parse(
  readFileSync(resolve(__dirname, '../../../../../core/part/values/tests/data/expr_values.json'), 'utf8'),
) as { params: Record<string, number>; cases: [string, number | false][] };

describe('the value table shared with the program', () => {
  it.each(table.cases)('%j', (text, expected) => {
    const r = tryEvaluate(text, table.params);
    if (expected === false) {
      expect(r.ok).toBe(false);
    } else {
      expect(r).toEqual({ ok: true, value: expect.closeTo(expected, 12) as number });
    }
  });
});

function failure(text: string, scope?: Record<string, number>): { message: string; pos: number } {
  try {
    evaluateExpr(text, scope);
  } catch (e) {
    expect(e).toBeInstanceOf(ExprError);
    const err = e as ExprError;
    expect(err.name).toBe('ExprError');
    return { message: err.message, pos: err.pos };
  }
  throw new Error(`${text} evaluated`);
}

describe('errors with their positions', () => {
  it.each([
    ['1e', 'Unexpected "e" at 2', 1],
    ['1.2.3', 'Unexpected "0.3" at 4', 3],
    ['(1+2', 'Expected ")"', 4],
    ['(1 2)', 'Expected ")" at 4', 3],
    ['a b', 'Unexpected "b" at 3', 2],
    ['min()', 'min() takes at least 1 argument', 0],
    ['atan2(1)', 'atan2() takes 2 arguments', 0],
    ['sqrt(1,2)', 'sqrt() takes 1 argument', 0],
    ['foo(1)', 'Unknown function "foo"', 0],
    ['sqrt', 'Unknown parameter "sqrt"', 0],
    ['2 + zed', 'Unknown parameter "zed"', 4],
    ['0/0', 'Division by zero', -1],
    ['sqrt(-1)', 'Result is not a finite number', -1],
    ['', 'Empty expression', 0],
    ['   ', 'Empty expression', 0],
    ['1 +', 'Unexpected end of expression', 3],
    ['2 $ 3', 'Unexpected "$"', 2],
    ['.', 'Unexpected "."', 0],
    ['1,2', 'Unexpected "," at 2', 1],
    ['2 * 😀', 'Unexpected "😀"', 4],
  ])('%j fails with %j at %i', (text, message, pos) => {
    expect(failure(text)).toEqual({ message, pos });
  });

  it('a number that is not finite is refused; an empty text needs a value only in tryEvaluate', () => {
    expect(() => evaluateExpr(Number.NaN)).toThrow('Not a finite number');
    expect(evaluateExpr(2.5)).toBe(2.5);
    expect(tryEvaluate('')).toEqual({ ok: false, error: 'Value required' });
    expect(tryEvaluate(undefined)).toEqual({ ok: false, error: 'Value required' });
  });

  it('deep nesting and long chains are an error, not an exhausted stack', () => {
    const tooDeep = { ok: false, error: 'Expression is nested too deeply (more than 256 levels)' };
    expect(tryEvaluate('('.repeat(5000) + '1' + ')'.repeat(5000))).toEqual(tooDeep);
    expect(tryEvaluate('-'.repeat(5000) + '1')).toEqual(tooDeep);
    expect(tryEvaluate(Array(5000).fill('1').join('+'))).toEqual(tooDeep);
    expect(tryEvaluate(Array(200).fill('1').join('+'))).toEqual({ ok: true, value: 200 });
  });
});

describe('scopes', () => {
  it('takes a function, a map or own members of a record; constants win', () => {
    expect(evaluateExpr('a+1', (n) => (n === 'a' ? 2 : undefined))).toBe(3);
    expect(evaluateExpr('a+1', new Map([['a', 4]]))).toBe(5);
    expect(evaluateExpr('a+1', { a: 6 })).toBe(7);
    expect(failure('toString', {}).message).toBe('Unknown parameter "toString"');
    expect(evaluateExpr('pi', { pi: 3 })).toBe(Math.PI);
    expect(() =>
      evaluateExpr('a', () => {
        throw new Error('lookup failed');
      }),
    ).toThrow('lookup failed');
  });
});

describe('the parameter graph', () => {
  it('cycles, what depends on them, and what depends on another error', () => {
    const r = evaluateParameters([
      { name: 'a', value: 'b+1' },
      { name: 'b', value: 'a+1' },
      { name: 'u', value: 'a*2' },
      { name: 'd', value: '1/0' },
      { name: 'f', value: 'd+1' },
      { name: 'g', value: 2 },
      { name: 's', value: 's+1' },
      { name: 'm', value: 'missing' },
    ]);
    expect(Object.fromEntries(r.errors)).toEqual({
      a: 'Circular reference: a → b → a',
      b: 'Circular reference: a → b → a',
      u: 'Circular reference: a → b → a',
      d: 'Division by zero',
      f: 'Depends on "d", which has an error',
      s: 'Circular reference: s → s',
      m: 'Unknown parameter "missing"',
    });
    expect([...r.values]).toEqual([['g', 2]]);
  });

  it('values come in evaluation order, the later of two definitions counts, pi stays the constant', () => {
    const r = evaluateParameters([
      { name: 'c', value: 'b*2' },
      { name: 'b', value: 'a+1' },
      { name: 'a', value: 1 },
      { name: 'a', value: 5 },
      { name: 'pi', value: 3 },
      { name: 'q', value: 'pi' },
    ]);
    expect([...r.values]).toEqual([
      ['a', 5],
      ['b', 6],
      ['c', 12],
      ['pi', 3],
      ['q', Math.PI],
    ]);
    expect(r.errors.size).toBe(0);
  });
});

describe('field texts', () => {
  it.each([
    [1 / 3, '0.333333333'],
    [1e-10, '0'],
    [0.1 + 0.2, '0.3'],
    [-1e-12, '0'],
    ['w/2', 'w/2'],
    [undefined, ''],
  ])('formatExpr(%j) is %j', (v, text) => {
    expect(formatExpr(v)).toBe(text);
  });

  it.each([
    [' -1.5e3 ', true],
    ['.5', true],
    ['5.', true],
    ['+5', false],
    ['1,5', false],
    ['5mm', false],
    ['', false],
  ])('isNumberLiteral(%j) is %s', (text, yes) => {
    expect(isNumberLiteral(text)).toBe(yes);
  });

  it('input texts become numbers when they are literals', () => {
    expect(parseExprInput(' 12.5 ')).toBe(12.5);
    expect(parseExprInput(' w/2 ')).toBe('w/2');
    expect(parseExprInput('  ')).toBe('');
  });

  it('renames whole names but never an exponent', () => {
    expect(renameInExpr('w*2 + w2', 'w', 'x')).toBe('x*2 + w2');
    expect(renameInExpr('2e3+e3', 'e3', 'k')).toBe('2e3+k');
    expect(renameInExpr('1.e3*e3', 'e3', 'k')).toBe('1.e3*k');
    expect(renameInExpr(4, 'w', 'x')).toBe(4);
  });

  it('reserves pi and the fourteen functions', () => {
    expect(reservedExprNames).toEqual([
      'pi', 'sqrt', 'abs', 'min', 'max', 'sin', 'cos', 'tan', 'asin', 'acos', 'atan', 'atan2', 'round', 'floor', 'ceil',
    ]);
  });
});
