import { render } from 'preact';
import './styles/index.css';
import { ipc } from './ipc/client';
import { UpdateBanner } from './update/UpdateBanner';
import { updateService } from './update/service';
import { App } from './views/App';

// Marks for the start-up trace of the desktop window (and for any browser's performance tools).
performance.mark('script started');
const updates = updateService(ipc);

render(
  <App updateBanner={<UpdateBanner service={updates} />} />,
  document.getElementById('root') as HTMLElement,
);
performance.mark('shell rendered');
