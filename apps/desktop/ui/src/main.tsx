// The page's entry: the one model source, UI store and recent-files list;
// status lines and page errors go to the program's log; the application is
// mounted on #root.
import './theme/page.css';
import { createRoot } from 'react-dom/client';
import { DesktopApp } from './app/DesktopApp';
import { DesktopModelSource } from './app/modelSource';
import { log } from './app/ports';
import { shellParts } from './app/shellParts';
import { UiStore } from './store/uiStore';
import { kRecentFilesKey, RecentFilesStore } from './ui/recentFiles';

const source = new DesktopModelSource();
const store = new UiStore();
const recent = new RecentFilesStore(kRecentFilesKey);

store.subscribe((s, previous) => {
  if (s.status !== previous.status && s.status.message) log(s.status.state, s.status.message);
});
window.addEventListener('error', (e) => log('error', `${e.message} @ ${e.filename}:${e.lineno}`));
window.addEventListener('unhandledrejection', (e) => {
  const r: unknown = e.reason;
  log('error', `unhandled rejection: ${r instanceof Error ? r.message : String(r)}`);
});

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(<DesktopApp source={source} store={store} recent={recent} parts={shellParts} />);
}
