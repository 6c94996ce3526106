// The theme preference on the root element: "light" and "dark" set
// data-theme; "system" removes it, so that the page follows the system's
// colour scheme as it changes (tokens.css holds the rule).
import type { Theme } from '../store/prefs';

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}
