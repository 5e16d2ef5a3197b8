import { render } from 'preact';
import './styles/index.css';
import { App } from './views/App';

render(<App />, document.getElementById('root') as HTMLElement);
