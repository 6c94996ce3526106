// The expression language of numeric fields, evaluated in the page so that
// fields answer while the user types: tokenizer, parser, evaluator and the
// parameter graph. It agrees with the program's evaluator, which shapes the
// model: `round` takes halves away from zero and a unary plus is accepted.

// A numeric field's value: a number or an expression text.
export type Expr = number | string;

export type Token =
  | { kind: 'num'; value: number; pos: number }
  | { kind: 'id'; text: string; pos: number }
  | { kind: 'op'; text: string; pos: number }
  | { kind: 'end'; pos: number };

export type ExprTree =
  | { kind: 'num'; value: number }
  | { kind: 'name'; name: string; pos: number }
  | { kind: 'neg'; operand: ExprTree }
  | { kind: 'bin'; op: '+' | '-' | '*' | '/' | '^'; left: ExprTree; right: ExprTree }
  | { kind: 'call'; name: string; args: ExprTree[]; pos: number };

export class ExprError extends Error {
  constructor(
    message: string,
    readonly pos: number = -1,
  ) {
    super(message);
    this.name = 'ExprError';
  }
}

const kDeg = Math.PI / 180;

export const constants: ReadonlyMap<string, number> = new Map([['pi', Math.PI]]);

interface ExprFunction {
  name: string;
  // Exact argument count, or -1 for "at least one".
  arity: number;
  apply: (args: number[]) => number;
}

// Half-way values go away from zero, as in the program's evaluator.
const roundHalfAway = (x: number) => (x < 0 ? -Math.round(-x) : Math.round(x));

export const ExprFunctions: readonly ExprFunction[] = [
  { name: 'sqrt', arity: 1, apply: ([x]) => Math.sqrt(x) },
  { name: 'abs', arity: 1, apply: ([x]) => Math.abs(x) },
  { name: 'min', arity: -1, apply: (a) => Math.min(...a) },
  { name: 'max', arity: -1, apply: (a) => Math.max(...a) },
  { name: 'sin', arity: 1, apply: ([x]) => Math.sin(x * kDeg) },
  { name: 'cos', arity: 1, apply: ([x]) => Math.cos(x * kDeg) },
  { name: 'tan', arity: 1, apply: ([x]) => Math.tan(x * kDeg) },
  { name: 'asin', arity: 1, apply: ([x]) => Math.asin(x) / kDeg },
  { name: 'acos', arity: 1, apply: ([x]) => Math.acos(x) / kDeg },
  { name: 'atan', arity: 1, apply: ([x]) => Math.atan(x) / kDeg },
  { name: 'atan2', arity: 2, apply: ([y, x]) => Math.atan2(y, x) / kDeg },
  { name: 'round', arity: 1, apply: ([x]) => roundHalfAway(x) },
  { name: 'floor', arity: 1, apply: ([x]) => Math.floor(x) },
  { name: 'ceil', arity: 1, apply: ([x]) => Math.ceil(x) },
];

const functionsByName = new Map(ExprFunctions.map((f) => [f.name, f]));

export const reservedExprNames: readonly string[] = ['pi', ...ExprFunctions.map((f) => f.name)];

const isDigit = (c: string) => c >= '0' && c <= '9';
const isIdStart = (c: string) => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c === '_';
const isIdChar = (c: string) => isIdStart(c) || isDigit(c);

export function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === ' ' || c === '\t' || c === '\n' || c === '\r') {
      ++i;
      continue;
    }
    if (isDigit(c) || c === '.') {
      const start = i;
      let j = i;
      while (j < text.length && isDigit(text[j])) ++j;
      const intDigits = j - i;
      let fracDigits = 0;
      if (text[j] === '.') {
        ++j;
        while (j < text.length && isDigit(text[j])) {
          ++j;
          ++fracDigits;
        }
      }
      if (intDigits === 0 && fracDigits === 0) throw new ExprError(`Unexpected "${c}"`, i);
      if (text[j] === 'e' || text[j] === 'E') {
        let k = j + 1;
        if (text[k] === '+' || text[k] === '-') ++k;
        if (k < text.length && isDigit(text[k])) {
          while (k < text.length && isDigit(text[k])) ++k;
          j = k;
        }
      }
      tokens.push({ kind: 'num', value: Number(text.slice(start, j)), pos: start });
      i = j;
      continue;
    }
    if (isIdStart(c)) {
      let j = i + 1;
      while (j < text.length && isIdChar(text[j])) ++j;
      tokens.push({ kind: 'id', text: text.slice(i, j), pos: i });
      i = j;
      continue;
    }
    if ('+-*/^(),'.includes(c)) {
      tokens.push({ kind: 'op', text: c, pos: i });
      ++i;
      continue;
    }
    // One whole code point, so that a character outside the BMP is named whole.
    const ch = String.fromCodePoint(text.codePointAt(i) ?? 0);
    throw new ExprError(`Unexpected "${ch}"`, i);
  }
  tokens.push({ kind: 'end', pos: text.length });
  return tokens;
}

function tokenText(t: Token): string {
  switch (t.kind) {
    case 'num':
      return String(t.value);
    case 'id':
    case 'op':
      return t.text;
    case 'end':
      return '';
  }
}

// Trees are at most this many levels high (nested or chained, as in the
// program's evaluator): a deeper text is an error, not an exhausted stack.
export const kMaxExprDepth = 256;
const kTooDeep = `Expression is nested too deeply (more than ${kMaxExprDepth} levels)`;

class Parser {
  private i = 0;
  private depth = 0;
  private readonly heights = new WeakMap<ExprTree, number>();
  constructor(private readonly tokens: Token[]) {}

  // A node one level above its children; too high a tree is refused.
  private node<T extends ExprTree>(tree: T, ...children: ExprTree[]): T {
    const h = 1 + children.reduce((m, c) => Math.max(m, this.heights.get(c) ?? 1), 0);
    if (h > kMaxExprDepth) throw new ExprError(kTooDeep, this.peek().pos);
    this.heights.set(tree, h);
    return tree;
  }

  private peek(): Token {
    return this.tokens[this.i];
  }
  private isOp(text: string): boolean {
    const t = this.peek();
    return t.kind === 'op' && t.text === text;
  }
  private unexpected(t: Token): ExprError {
    if (t.kind === 'end') return new ExprError('Unexpected end of expression', t.pos);
    return new ExprError(`Unexpected "${tokenText(t)}" at ${t.pos + 1}`, t.pos);
  }
  private enter(): void {
    if (++this.depth > kMaxExprDepth) throw new ExprError(kTooDeep, this.peek().pos);
  }

  parse(): ExprTree {
    if (this.peek().kind === 'end') throw new ExprError('Empty expression', 0);
    const tree = this.sum();
    if (this.peek().kind !== 'end') throw this.unexpected(this.peek());
    return tree;
  }

  private sum(): ExprTree {
    let left = this.product();
    while (this.isOp('+') || this.isOp('-')) {
      const op = (this.tokens[this.i++] as { text: '+' | '-' }).text;
      const right = this.product();
      left = this.node({ kind: 'bin', op, left, right }, left, right);
    }
    return left;
  }

  private product(): ExprTree {
    let left = this.unary();
    while (this.isOp('*') || this.isOp('/')) {
      const op = (this.tokens[this.i++] as { text: '*' | '/' }).text;
      const right = this.unary();
      left = this.node({ kind: 'bin', op, left, right }, left, right);
    }
    return left;
  }

  private unary(): ExprTree {
    this.enter();
    try {
      if (this.isOp('-')) {
        ++this.i;
        const operand = this.unary();
        return this.node({ kind: 'neg', operand }, operand);
      }
      if (this.isOp('+')) {
        ++this.i;
        return this.unary();
      }
      return this.power();
    } finally {
      --this.depth;
    }
  }

  private power(): ExprTree {
    const base = this.primary();
    if (this.isOp('^')) {
      ++this.i;
      const exponent = this.unary();
      return this.node({ kind: 'bin', op: '^', left: base, right: exponent }, base, exponent);
    }
    return base;
  }

  private closing(): void {
    const t = this.peek();
    if (t.kind === 'op' && t.text === ')') {
      ++this.i;
      return;
    }
    if (t.kind === 'end') throw new ExprError('Expected ")"', t.pos);
    throw new ExprError(`Expected ")" at ${t.pos + 1}`, t.pos);
  }

  private primary(): ExprTree {
    const t = this.peek();
    if (t.kind === 'num') {
      ++this.i;
      return { kind: 'num', value: t.value };
    }
    if (t.kind === 'id') {
      ++this.i;
      if (!this.isOp('(')) return { kind: 'name', name: t.text, pos: t.pos };
      ++this.i;
      const args: ExprTree[] = [];
      if (!this.isOp(')')) {
        args.push(this.sum());
        while (this.isOp(',')) {
          ++this.i;
          args.push(this.sum());
        }
      }
      this.closing();
      const f = functionsByName.get(t.text);
      if (!f) throw new ExprError(`Unknown function "${t.text}"`, t.pos);
      if (f.arity < 0 && args.length === 0) throw new ExprError(`${f.name}() takes at least 1 argument`, t.pos);
      if (f.arity >= 0 && args.length !== f.arity) {
        throw new ExprError(`${f.name}() takes ${f.arity} argument${f.arity === 1 ? '' : 's'}`, t.pos);
      }
      return this.node({ kind: 'call', name: t.text, args, pos: t.pos }, ...args);
    }
    if (t.kind === 'op' && t.text === '(') {
      ++this.i;
      const inner = this.sum();
      this.closing();
      return inner;
    }
    throw this.unexpected(t);
  }
}

export function parseExpr(text: string): ExprTree {
  return new Parser(tokenize(text)).parse();
}

// Answers a parameter name with its number, or nothing when it is unknown.
export type ExprLookup = (name: string) => number | undefined;

export function evaluateTree(tree: ExprTree, lookup: ExprLookup): number {
  switch (tree.kind) {
    case 'num':
      return tree.value;
    case 'name': {
      const c = constants.get(tree.name);
      if (c !== undefined) return c;
      const v = lookup(tree.name);
      if (v === undefined) throw new ExprError(`Unknown parameter "${tree.name}"`, tree.pos);
      return v;
    }
    case 'neg':
      return -evaluateTree(tree.operand, lookup);
    case 'bin': {
      const a = evaluateTree(tree.left, lookup);
      const b = evaluateTree(tree.right, lookup);
      switch (tree.op) {
        case '+':
          return a + b;
        case '-':
          return a - b;
        case '*':
          return a * b;
        case '/':
          if (b === 0) throw new ExprError('Division by zero');
          return a / b;
        case '^':
          return Math.pow(a, b);
      }
      break;
    }
    case 'call': {
      const f = functionsByName.get(tree.name);
      if (!f) break;
      return f.apply(tree.args.map((a) => evaluateTree(a, lookup)));
    }
  }
  throw new ExprError('Invalid expression');
}

// Names known to an expression: none, a lookup function, a map or a plain
// record of own members.
export type ExprScope = undefined | null | ExprLookup | ReadonlyMap<string, number> | Readonly<Record<string, number>>;

function scopeLookup(scope: ExprScope): ExprLookup {
  if (scope === undefined || scope === null) return () => undefined;
  if (typeof scope === 'function') return scope;
  if (scope instanceof Map) return (name) => scope.get(name);
  const record = scope as Readonly<Record<string, number>>;
  return (name) => (Object.prototype.hasOwnProperty.call(record, name) ? record[name] : undefined);
}

export function evaluateExpr(value: Expr, scope?: ExprScope): number {
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new ExprError('Not a finite number');
    return value;
  }
  const result = evaluateTree(parseExpr(value), scopeLookup(scope));
  if (!Number.isFinite(result)) throw new ExprError('Result is not a finite number');
  return result;
}

export type Evaluated = { ok: true; value: number } | { ok: false; error: string };

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}

export function tryEvaluate(value: Expr | null | undefined, scope?: ExprScope): Evaluated {
  if (value === undefined || value === null || value === '') return { ok: false, error: 'Value required' };
  try {
    return { ok: true, value: evaluateExpr(value, scope) };
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  }
}

export interface ParameterLike {
  name: string;
  value: Expr;
}

export interface ParameterValues {
  values: Map<string, number>;
  errors: Map<string, string>;
}

// Raised by a parameter's lookup when it meets a parameter not evaluated
// yet: the walk evaluates that one first and then the asking one again
// (evaluation is pure, so the second try repeats the first up to there).
class NeedsParameter {
  constructor(readonly name: string) {}
}

// A memoised depth-first walk over the parameters that finds dependencies
// as it evaluates. It keeps its own stack of the names being evaluated, so
// that a long chain of parameters cannot exhaust the call stack.
export function evaluateParameters(parameters: readonly ParameterLike[]): ParameterValues {
  const index = new Map<string, ParameterLike>();
  for (const p of parameters) index.set(p.name, p);
  const values = new Map<string, number>();
  const errors = new Map<string, string>();
  const state = new Map<string, 'visiting' | 'done'>();
  const parsed = new Map<string, ExprTree | ExprError>();
  // The names being evaluated, outermost first.
  const path: string[] = [];

  const treeOf = (p: ParameterLike): ExprTree | ExprError | number => {
    if (typeof p.value === 'number') return p.value;
    let t = parsed.get(p.name);
    if (t === undefined) {
      try {
        t = parseExpr(p.value);
      } catch (e) {
        t = e instanceof ExprError ? e : new ExprError(messageOf(e));
      }
      parsed.set(p.name, t);
    }
    return t;
  };

  const evaluate = (name: string): number => {
    const tree = treeOf(index.get(name) as ParameterLike);
    if (typeof tree === 'number') return evaluateExpr(tree);
    if (tree instanceof ExprError) throw tree;
    const result = evaluateTree(tree, (dep) => {
      if (!index.has(dep)) return undefined;
      const known = values.get(dep);
      if (known !== undefined) return known;
      if (!errors.has(dep)) {
        if (state.get(dep) !== 'visiting') throw new NeedsParameter(dep);
        const cycle = [...path.slice(path.indexOf(dep)), dep];
        const message = `Circular reference: ${cycle.join(' → ')}`;
        for (const n of cycle) if (!errors.has(n)) errors.set(n, message);
      }
      const own = errors.get(name);
      if (own !== undefined) throw new ExprError(own);
      const depError = errors.get(dep) ?? '';
      if (depError.startsWith('Circular')) throw new ExprError(depError);
      throw new ExprError(`Depends on "${dep}", which has an error`);
    });
    if (!Number.isFinite(result)) throw new ExprError('Result is not a finite number');
    return result;
  };

  for (const p of parameters) {
    if (state.has(p.name)) continue;
    state.set(p.name, 'visiting');
    path.push(p.name);
    while (path.length > 0) {
      const name = path[path.length - 1];
      try {
        const v = evaluate(name);
        if (!errors.has(name)) values.set(name, v);
      } catch (e) {
        if (e instanceof NeedsParameter) {
          state.set(e.name, 'visiting');
          path.push(e.name);
          continue;
        }
        if (!errors.has(name)) errors.set(name, messageOf(e));
      }
      state.set(name, 'done');
      path.pop();
    }
  }
  return { values, errors };
}

const numberLiteral = /^ *-?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)? *$/;

export function isNumberLiteral(value: unknown): boolean {
  if (typeof value === 'number') return true;
  return typeof value === 'string' && numberLiteral.test(value);
}

export function parseExprInput(text: string): Expr {
  const t = text.trim();
  return t !== '' && isNumberLiteral(t) ? Number(t) : t;
}

export function formatExpr(value: Expr | null | undefined): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (!Number.isFinite(value)) return String(value);
  const r = Number(value.toFixed(9));
  return String(r === 0 ? 0 : r);
}

export function renameInExpr(value: Expr, oldName: string, newName: string): Expr {
  if (typeof value !== 'string') return value;
  return value.replace(/[A-Za-z_][A-Za-z0-9_]*/g, (id, offset: number) => {
    const before = offset > 0 ? value[offset - 1] : '';
    if (before !== '' && (isDigit(before) || before === '.')) return id;
    return id === oldName ? newName : id;
  });
}
