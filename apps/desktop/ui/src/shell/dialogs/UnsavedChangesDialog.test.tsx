// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { click, mount } from '../../ui/testing';
import type { UnsavedAnswer, UnsavedQuestion } from '../bridge/recovery';
import { UnsavedChangesDialog } from './UnsavedChangesDialog';

describe('unsaved-changes question', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());
  const dialog = () => document.querySelector('[role="dialog"]');
  const button = (text: string) => [...dialog()!.querySelectorAll('button')].find((b) => b.textContent === text)!;

  it('asks in closing and quitting form and answers with the button pressed', () => {
    const cases: { ask: UnsavedQuestion; title: string; text: string; press: string; answer: UnsavedAnswer }[] = [
      { ask: { names: ['Bracket'], form: 'closing' }, title: 'Close with unsaved changes?', text: 'Do you want to save the changes to Bracket?', press: 'Save', answer: 'save' },
      { ask: { names: ['A', 'B'], form: 'quitting' }, title: 'Quit with unsaved changes?', text: 'These parts have unsaved changes:AB', press: 'Save All', answer: 'save' },
      { ask: { names: ['A', 'B'], form: 'quitting', title: 'Update with unsaved changes?' }, title: 'Update with unsaved changes?', text: 'AB', press: "Don't Save", answer: 'discard' },
      { ask: { names: ['A'], form: 'quitting' }, title: 'Quit with unsaved changes?', text: "Your changes are lost if you don't save them.", press: 'Cancel', answer: 'cancel' },
      { ask: { names: ['A'], form: 'closing' }, title: 'Close with unsaved changes?', text: 'A', press: 'Close', answer: 'cancel' },
    ];
    for (const c of cases) {
      const answers: UnsavedAnswer[] = [];
      unmount = mount(<UnsavedChangesDialog question={c.ask} answer={(a) => answers.push(a)} />).unmount;
      expect(dialog()?.getAttribute('aria-label')).toBe(c.title);
      expect(dialog()?.textContent).toContain(c.text);
      click(c.press === 'Close' ? dialog()!.querySelector('[aria-label="Close"]')! : button(c.press));
      expect(answers).toEqual([c.answer]);
      unmount();
      unmount = () => undefined;
    }
  });
});
