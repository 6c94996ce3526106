import { describe, expect, it } from 'vitest';
import { errorText, isCommandError } from './errors';

describe('errorText', () => {
  it.each([
    [{ code: 'not_found', message: 'No such model', hint: 'open it first' }, 'No such model (open it first)'],
    [{ code: 'not_found', message: 'No such model' }, 'No such model'],
    [{ code: 'x', message: 'M', hint: '' }, 'M'],
    [new Error('boom'), 'boom'],
    [{ message: 'plain object' }, 'plain object'],
    ['unknown command `x`', 'unknown command `x`'],
    [42, '42'],
    [null, 'null'],
  ])('%j gives %s', (value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it('recognises command errors by a string code and message only', () => {
    expect(isCommandError({ code: 'a', message: 'b' })).toBe(true);
    expect(isCommandError({ code: 1, message: 'b' })).toBe(false);
    expect(isCommandError({ message: 'b' })).toBe(false);
    expect(isCommandError('a')).toBe(false);
  });
});
