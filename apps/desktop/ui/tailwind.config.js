// Utility classes over the page's style tokens (src/theme/tokens.css): every
// colour names a token, so the light and dark themes differ only there.
const token = (name) => `var(--sk-${name})`;
const names = ['app', 'sheet-desk', 'chrome', 'surface', 'surface-2', 'raised', 'float', 'hover', 'pressed', 'line',
  'line-strong', 'fg', 'fg-muted', 'fg-subtle', 'accent', 'accent-hover', 'accent-fg', 'accent-soft', 'accent-text',
  'warn', 'warn-soft', 'danger', 'danger-soft', 'success', 'success-soft', 'focus'];

/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{ts,tsx}', './tests/pages/**/*.{html,tsx}'],
  theme: {
    colors: {
      transparent: 'transparent',
      current: 'currentColor',
      ...Object.fromEntries(names.map((n) => [n, token(n)])),
    },
    extend: {
      borderRadius: { ctl: '6px' },
      boxShadow: { float: token('shadow-float'), pop: token('shadow-pop') },
      fontFamily: { sans: 'var(--sk-font-sans)', mono: 'var(--sk-font-mono)' },
    },
  },
  plugins: [],
};
