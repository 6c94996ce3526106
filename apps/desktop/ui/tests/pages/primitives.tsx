// Test page of the shared pieces in the browser: a context menu where the
// pointer presses, the theme preference, the style tokens, a dialog and an
// expression field under the page's policy.
import '../../src/theme/page.css';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { UiStoreProvider, useUi } from '../../src/store/hooks';
import type { Theme } from '../../src/store/prefs';
import { UiStore } from '../../src/store/uiStore';
import { applyTheme } from '../../src/theme/theme';
import { styleTokens } from '../../src/theme/tokens';
import { ExpressionField } from '../../src/ui/ExpressionField';
import { ModalDialog } from '../../src/ui/ModalDialog';
import { PopupMenu } from '../../src/ui/PopupMenu';
import { Button, FormRow, tooltipAttributes } from '../../src/ui/primitives';
import { TooltipLayer } from '../../src/ui/Tooltip';

declare global {
  interface Window {
    lvTokens?: typeof styleTokens;
    lvSetTheme?: (t: Theme) => void;
  }
}

const store = new UiStore({ prefs: { units: 'in' } });
window.lvTokens = styleTokens;
window.lvSetTheme = (t) => store.setPrefs({ theme: t });

function Page() {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [dialog, setDialog] = useState(false);
  const [stored, setStored] = useState<unknown>(undefined);
  const [scope, setScope] = useState<HTMLElement | null>(null);
  const theme = useUi((s) => s.prefs.theme);
  useEffect(() => applyTheme(theme), [theme]);
  useEffect(() => {
    document.body.dataset.lvReady = 'true';
  }, []);
  return (
    <div
      ref={setScope}
      className="sk-root bg-app p-6 text-fg"
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <div className="flex gap-2">
        <Button variant="primary" {...tooltipAttributes('Open the dialog', 'Mod+D')} onClick={() => setDialog(true)}>
          Dialog
        </Button>
        <Button {...tooltipAttributes('Does nothing')}>Other</Button>
      </div>
      <div className="mt-4 w-80 rounded-ctl border border-line bg-surface p-3 shadow-float">
        <FormRow label="Depth">
          <ExpressionField label="Depth" value={undefined} onChange={setStored} />
        </FormRow>
        <output aria-label="Stored">{JSON.stringify(stored ?? null)}</output>
      </div>
      {menu && (
        <PopupMenu
          anchor={menu}
          onClose={() => setMenu(null)}
          items={[
            { kind: 'label', label: 'View' },
            { id: 'fit', label: 'Zoom to fit', shortcut: 'F' },
            { id: 'iso', label: 'Isometric', checked: true },
            { kind: 'separator' },
            { id: 'delete', label: 'Delete', danger: true },
          ]}
        />
      )}
      {dialog && (
        <ModalDialog title="Settings" onClose={() => setDialog(false)} footer={<Button onClick={() => setDialog(false)}>Done</Button>}>
          <p>Dialog body</p>
        </ModalDialog>
      )}
      <TooltipLayer scope={scope} />
    </div>
  );
}

const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <UiStoreProvider store={store}>
      <Page />
    </UiStoreProvider>,
  );
