// What the window sessions share: a step that keeps a screenshot and the
// program's log when it fails, and the part workbench as a user reads it
// (its history, its feature dialogs, the inspector's values).
//
//   let d;                                    // the Desktop, replaced on a restart
//   const s = sessionSteps(() => d);
//   s.step('a box', async () => { ...; await s.volumeIs(60000); });
import { test } from 'node:test';
import { waitFor } from './desktop.mjs';

export const history = { role: 'tree', name: 'Feature history' };
export const inspector = { testid: 'inspector' };
export const status = { testid: 'status-message' };
export const feature = (name) => ({ role: 'treeitem', name, exact: true, within: history });
export const featureDialog = (title) => ({ role: 'dialog', name: title, exact: true });

// A fillet of radius r along a straight edge of length l between two
// perpendicular faces removes (1 - π/4) r² l.
export const filletCut = (r, l) => (1 - Math.PI / 4) * r * r * l;

// `current()` gives the program the steps act on.
export function sessionSteps(current) {
  const d = () => current();

  // A test of the suite: on failure a screenshot of the page and of the
  // screen are kept and the program's log printed.
  function step(name, body, options = {}) {
    test(name, options, async (t) => {
      try {
        await body(t);
      } catch (e) {
        const stem = `failed-${name.replace(/\W+/g, '-')}`;
        const shot = await d()?.screenshot(stem).catch(() => undefined);
        await d()?.screenGrab(`${stem}-screen`).catch(() => undefined);
        if (shot) console.log(`screenshot of the failure: ${shot}`);
        // A page that stopped answering may be a program that ended: its end,
        // and its last words, reach this process a moment after the socket's.
        if (d()?.cdp?.closed) await Promise.race([d().exited, new Promise((r) => setTimeout(r, 5000))]);
        console.log(`--- the program: ${d()?.state}`);
        const crash = await d()?.crashReport();
        if (crash) console.log(`--- where it stopped\n${crash}`);
        console.log(`--- program log\n${d()?.log}`);
        throw e;
      }
    });
  }

  const waitGone = (target) => d().waitFor((resolve, t) => !eval(`(${resolve})`)(t), `${JSON.stringify(target)} to close`, d().resolver, target);

  // Commits the open feature dialog titled `title` once its preview is OK.
  async function commitDialog(title) {
    const dialog = featureDialog(title);
    await d().waitForText('OK', { testid: 'feature-status', within: dialog });
    await d().click(d().button('OK', { exact: true, within: dialog, nth: 0 }));
    await waitGone(dialog);
  }

  // The value of the inspector's row labelled `label` (the first such row).
  const inspectorRow = (label) =>
    d().evaluate((l) => {
      for (const row of document.querySelectorAll('[data-testid="inspector"] [data-testid="inspector-row"]'))
        if (row.children[0]?.textContent?.trim() === l) return row.children[1]?.textContent?.trim() ?? '';
      return null;
    }, label);

  // The number an inspector row shows ("71,839.05 mm³" gives 71839.05).
  const inspectorNumber = async (label) => Number(String(await inspectorRow(label)).replace(/[^0-9.]/g, ''));

  // Waits until the inspector's volume is `mm3` within the display's rounding.
  async function volumeIs(mm3) {
    let last;
    await waitFor(async () => {
      last = await inspectorRow('Volume');
      return Math.abs(Number(String(last).replace(/[^0-9.]/g, '')) - mm3) < 0.02;
    }, `the volume ${mm3.toFixed(2)} mm³`).catch((e) => {
      throw new Error(`${e.message}: the inspector shows ${last}`);
    });
  }

  // The extent along X of what the view draws for the part's one body
  // (null while it draws none or more than one).
  const drawnLength = () =>
    d().evaluate(() => {
      const e = window.lumovessaViewer;
      const keys = e.bodyIds();
      if (keys.length !== 1) return null;
      const p = e.getMesh(keys[0])?.positions;
      if (!p || p.length === 0) return null;
      let lo = Infinity;
      let hi = -Infinity;
      for (let i = 0; i < p.length; i += 3) {
        lo = Math.min(lo, p[i]);
        hi = Math.max(hi, p[i]);
      }
      return hi - lo;
    });

  // Waits until the view draws the part's one body `length` long along X.
  const drawnIs = (length, what = 'body') =>
    waitFor(async () => Math.abs((await drawnLength()) - length) < 1e-3, `the view to draw the ${what} ${length} long`);

  return { step, waitGone, commitDialog, inspectorRow, inspectorNumber, volumeIs, drawnLength, drawnIs };
}
