// The About dialog: name, version, kernel and build of the program.
import { Box } from 'lucide-react';
import { ModalDialog } from '../../ui/ModalDialog';
import { Button } from '../../ui/primitives';

export interface AppInfo {
  name?: string;
  version?: string;
  kernel?: string;
  commit?: string;
  buildDate?: string;
}

export function aboutRows(info: AppInfo | null, kernelName: string | null): [string, string][] {
  const rows: [string, string][] = [];
  if (info?.version) rows.push(['Version', info.version]);
  const kernel = kernelName || info?.kernel;
  if (kernel) rows.push(['Geometry kernel', kernel]);
  if (info?.commit) rows.push(['Build', info.commit.slice(0, 12)]);
  if (info?.buildDate) rows.push(['Built', info.buildDate]);
  return rows;
}

export function AboutDialog({
  appName,
  info,
  kernelName,
  webHost = false,
  onOpenLicenses,
  onClose,
}: {
  appName: string;
  info: AppInfo | null;
  kernelName: string | null;
  webHost?: boolean;
  // Absent when the notices cannot be shown.
  onOpenLicenses?: () => void;
  onClose: () => void;
}) {
  const name = info?.name || appName;
  return (
    <ModalDialog
      title={`About ${name}`}
      width={420}
      onClose={onClose}
      footer={
        <>
          {onOpenLicenses && <Button onClick={onOpenLicenses}>Third-party licenses</Button>}
          <Button variant="primary" data-autofocus onClick={onClose}>
            Done
          </Button>
        </>
      }
    >
      <div className="flex flex-col items-center gap-1 text-center">
        <Box size={64} aria-hidden className="text-accent" />
        <div className="text-[16px] font-semibold">{name}</div>
        {info?.version && <div className="text-fg-muted">Version {info.version}</div>}
        <div>{webHost ? 'Parametric CAD in your browser.' : 'Parametric CAD that works with your AI assistant.'}</div>
      </div>
      <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
        {aboutRows(info, kernelName).map(([k, v]) => (
          <div key={k} className="contents">
            <dt className="text-fg-muted">{k}</dt>
            <dd className="select-text font-mono text-[12px]">{v}</dd>
          </div>
        ))}
      </dl>
      <p className="mt-3 text-fg-muted">
        {name} includes open-source software. {onOpenLicenses ? 'See Third-party licenses for their notices.' : ''}
      </p>
    </ModalDialog>
  );
}
