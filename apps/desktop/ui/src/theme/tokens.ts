// The page's colour and shadow tokens with their light and dark values
// (tokens.css sets them; tests compare the two).

export interface StyleToken {
  name: string;
  light: string;
  dark: string;
}

export const styleTokens: readonly StyleToken[] = [
  { name: '--sk-app', light: '#eceef1', dark: '#111214' },
  { name: '--sk-sheet-desk', light: '#dfe3e8', dark: '#24282f' },
  { name: '--sk-chrome', light: '#f4f5f7', dark: '#1a1b1e' },
  { name: '--sk-surface', light: '#fbfbfc', dark: '#1e1f23' },
  { name: '--sk-surface-2', light: '#f3f4f6', dark: '#24262a' },
  { name: '--sk-raised', light: '#fff', dark: '#2a2c31' },
  { name: '--sk-float', light: '#ffffffdb', dark: '#24262ae0' },
  { name: '--sk-hover', light: '#1018280e', dark: '#ffffff0f' },
  { name: '--sk-pressed', light: '#1018281a', dark: '#ffffff1a' },
  { name: '--sk-line', light: '#e2e4e9', dark: '#2d2f34' },
  { name: '--sk-line-strong', light: '#cfd3da', dark: '#3b3e45' },
  { name: '--sk-fg', light: '#1b1f26', dark: '#e7e8eb' },
  { name: '--sk-fg-muted', light: '#5b6270', dark: '#a3a7b0' },
  { name: '--sk-fg-subtle', light: '#8b919c', dark: '#6e737d' },
  { name: '--sk-accent', light: '#2563eb', dark: '#3b82f6' },
  { name: '--sk-accent-hover', light: '#1d4fd8', dark: '#5592f7' },
  { name: '--sk-accent-fg', light: '#fff', dark: '#fff' },
  { name: '--sk-accent-soft', light: '#2563eb1a', dark: '#3b82f62e' },
  { name: '--sk-accent-text', light: '#1d4ed8', dark: '#8fb8fb' },
  { name: '--sk-warn', light: '#b45309', dark: '#f2b24c' },
  { name: '--sk-warn-soft', light: '#f59e0b24', dark: '#f59e0b29' },
  { name: '--sk-danger', light: '#d12f2f', dark: '#f47171' },
  { name: '--sk-danger-soft', light: '#dc26261a', dark: '#ef444429' },
  { name: '--sk-success', light: '#15803d', dark: '#4ade80' },
  { name: '--sk-success-soft', light: '#16a34a1f', dark: '#22c55e29' },
  { name: '--sk-focus', light: '#2563ebbf', dark: '#609bfad9' },
  { name: '--sk-cube-a', light: '#fff', dark: '#474d57' },
  { name: '--sk-cube-b', light: '#e8ecf1', dark: '#353a42' },
  { name: '--sk-cube-edge', light: '#aab3c0', dark: '#6b7482' },
  { name: '--sk-cube-fg', light: '#4a5361', dark: '#dde1e7' },
  { name: '--sk-sketch-defined', light: '#141821', dark: '#f1f3f6' },
  { name: '--sk-sketch-under', light: '#1d5fe0', dark: '#6aa5ff' },
  { name: '--sk-sketch-over', light: '#dc2626', dark: '#f87171' },
  { name: '--sk-sketch-select', light: '#ea580c', dark: '#fb923c' },
  { name: '--sk-sketch-construction', light: '#6b7280', dark: '#9ca3af' },
  { name: '--sk-sketch-region', light: '#2563eb14', dark: '#609bfa1f' },
  { name: '--sk-shadow-float', light: '0 0 0 .5px #1018280f, 0 2px 6px #10182812, 0 8px 24px #10182812', dark: '0 0 0 .5px #0006, 0 2px 6px #00000040, 0 8px 24px #0000004d' },
  { name: '--sk-shadow-pop', light: '0 0 0 .5px #10182814, 0 4px 12px #1018281a, 0 16px 40px #1018281f', dark: '0 0 0 .5px #00000080, 0 4px 12px #0000004d, 0 16px 40px #0006' },
];
