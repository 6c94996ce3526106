// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { click, mount, typeInto } from '../../ui/testing';
import { AboutDialog, aboutRows } from './AboutDialog';
import { LicensesDialog } from './LicensesDialog';

const notices = ['# Notices', 'Intro', '## alpha', 'MIT License. See [site](https://alpha.org) or [x](javascript:alert)', '## beta', 'Apache License', '## gamma', 'MIT License too'].join('\n');
const settle = () => act(async () => undefined);

describe('licences dialog', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());
  const dialog = () => document.querySelector('[role="dialog"]')!;

  it('cuts the notices into sections and filters them by every word', async () => {
    const m = mount(<LicensesDialog loader={async () => notices} onClose={() => undefined} />);
    unmount = m.unmount;
    expect(dialog().textContent).toContain('Loading notices…');
    await settle();
    expect([...dialog().querySelectorAll('section')].map((s) => s.getAttribute('aria-label'))).toEqual(['Notices', 'alpha', 'beta', 'gamma']);
    expect(dialog().textContent).toContain('4 sections');
    const link = dialog().querySelector('[data-href]')!;
    expect(link.getAttribute('title')).toBe('https://alpha.org');
    expect(dialog().querySelector('[data-href^="javascript"]')).toBeNull();
    expect(dialog().querySelector('a')).toBeNull(); // links are never followed
    typeInto(dialog().querySelector('input')!, 'mit LICENSE');
    expect(dialog().textContent).toContain('2 of 4 sections match');
    expect([...dialog().querySelectorAll('mark')].map((x) => x.textContent)).toEqual(['MIT', 'License', 'MIT', 'License']);
    typeInto(dialog().querySelector('input')!, 'zz');
    expect(dialog().textContent).toContain('Nothing matches “zz”.');
  });

  it('shows a failure with Retry, and says when notices are missing', async () => {
    let calls = 0;
    const m = mount(
      <LicensesDialog
        loader={async () => {
          calls += 1;
          if (calls === 1) throw { code: 'io', message: 'cannot read notices', hint: 'reinstall' };
          return 'Plain text';
        }}
        onClose={() => undefined}
      />,
    );
    unmount = m.unmount;
    await settle();
    expect(dialog().textContent).toContain('cannot read notices (reinstall)');
    click([...dialog().querySelectorAll('button')].find((b) => b.textContent === 'Retry')!);
    await settle();
    expect(dialog().textContent).toContain('Plain text');
    expect(dialog().textContent).toContain('1 sections');
    unmount();
    unmount = mount(<LicensesDialog onClose={() => undefined} />).unmount;
    expect(dialog().textContent).toContain('Third-party notices are not available in this build.');
  });

  it('about lists what is known', () => {
    expect(aboutRows({ version: '0.5.2', kernel: 'lumovessa-kernel', commit: '0123456789abcdef', buildDate: '2026-12-18' }, 'Lumovessa kernel')).toEqual([
      ['Version', '0.5.2'],
      ['Geometry kernel', 'Lumovessa kernel'],
      ['Build', '0123456789ab'],
      ['Built', '2026-12-18'],
    ]);
    let opened = 0;
    unmount = mount(<AboutDialog appName="Lumovessa" info={null} kernelName={null} onOpenLicenses={() => opened++} onClose={() => undefined} />).unmount;
    expect(dialog().getAttribute('aria-label')).toBe('About Lumovessa');
    expect(dialog().textContent).toContain('Lumovessa includes open-source software. See Third-party licenses for their notices.');
    click([...dialog().querySelectorAll('button')].find((b) => b.textContent === 'Third-party licenses')!);
    expect(opened).toBe(1);
  });
});
