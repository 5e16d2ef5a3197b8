import type { HostInfo } from '../ipc/types';
import { t, useLocale } from '../i18n/locale';
import { BrandMark } from '../components/BrandMark';
import { shortHostName, VIEWS, type ViewId } from '../state/status';
import { activateOnKey } from './keys';

interface SidebarProps {
  view: ViewId;
  appVersion: string;
  hosts: HostInfo[];
  onChooseView: (view: ViewId) => void;
}

export function Sidebar({ view, appVersion, hosts, onChooseView }: SidebarProps) {
  useLocale();
  return (
    <aside class="sidebar">
      <div class="sidebar-brand">
        <div class="sidebar-brand-logo">
          <BrandMark />
        </div>
        <div class="sidebar-brand-text">
          <div class="sidebar-brand-title">{t('brand.name')}</div>
          <div class="sidebar-brand-sub">v{appVersion}</div>
        </div>
      </div>
      <nav>
        {VIEWS.map((id) => (
          <div
            key={id}
            class={id === view ? 'sidebar-nav-item active' : 'sidebar-nav-item'}
            role="button"
            tabIndex={0}
            aria-current={id === view ? 'page' : undefined}
            onClick={() => onChooseView(id)}
            onKeyDown={activateOnKey(() => onChooseView(id))}
          >
            {t(`nav.${id}`)}
          </div>
        ))}
      </nav>
      <div class="sidebar-section-label">{t('sidebar.hostApps')}</div>
      <div class="sidebar-host-list">
        {hosts.length === 0 ? (
          <div class="host-row">
            <span class="host-dot" />
            <span class="host-name">{t('sidebar.detecting')}</span>
          </div>
        ) : (
          hosts.map((host, position) => (
            <div class="host-row" key={position}>
              <span class={host.installed ? 'host-dot installed' : 'host-dot'} />
              <span class="host-name">{shortHostName(host)}</span>
              {host.installed && host.version ? (
                <span class="host-version">{host.version}</span>
              ) : null}
            </div>
          ))
        )}
      </div>
    </aside>
  );
}
