// Command errors as the back end's commands reject with them, and the one
// way every failure is turned into words for people.

export interface CommandError {
  code: string;
  message: string;
  hint?: string;
  featureId?: string;
  opIndex?: number;
}

export function isCommandError(value: unknown): value is CommandError {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.code === 'string' && typeof v.message === 'string';
}

// "{message} ({hint})" for a command error with a hint, else its message;
// another error object's message; anything else as text.
export function errorText(value: unknown): string {
  if (isCommandError(value)) {
    return typeof value.hint === 'string' && value.hint !== '' ? `${value.message} (${value.hint})` : value.message;
  }
  if (value instanceof Error) return value.message;
  if (typeof value === 'object' && value !== null && typeof (value as { message?: unknown }).message === 'string') {
    return (value as { message: string }).message;
  }
  return String(value);
}
