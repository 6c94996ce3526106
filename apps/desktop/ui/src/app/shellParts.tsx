// The one place where the pieces of the window that live in their own
// folders (title bar, ribbon and application commands, palette, dialogs,
// preferences, autosave and close guard, the AI clients' view requests)
// are plugged into the shell. Their authors wire them here.
import type { ShellParts } from '../shell/layout/shellTypes';

export const shellParts: ShellParts = {};
