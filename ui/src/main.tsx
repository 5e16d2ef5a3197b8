import { render } from 'preact';
import './styles/index.css';
import { ipc } from './ipc/client';
import { UpdateBanner } from './update/UpdateBanner';
import { updateService } from './update/service';
import { App } from './views/App';

const updates = updateService(ipc);

render(
  <App updateBanner={<UpdateBanner service={updates} />} />,
  document.getElementById('root') as HTMLElement,
);
