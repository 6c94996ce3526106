// The page's entry: one root, the page-wide style sheet, the application.
import './theme/page.css';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';

const container = document.getElementById('root');
if (container) createRoot(container).render(<App />);
