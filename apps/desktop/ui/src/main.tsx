// The page's entry: one root, the page-wide style sheet, the one UI store,
// the application.
import './theme/page.css';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { UiStoreProvider } from './store/hooks';
import { UiStore } from './store/uiStore';

const store = new UiStore();
const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <UiStoreProvider store={store}>
      <App />
    </UiStoreProvider>,
  );
}
