import { currentLocale, t, useLocale } from '../i18n/locale';
import { activateOnKey } from './keys';

interface StatusBarProps {
  appVersion: string;
  lastChecked?: Date;
  onRefresh: () => void;
}

export function StatusBar({ appVersion, lastChecked, onRefresh }: StatusBarProps) {
  useLocale();
  const checked = lastChecked
    ? t('status.lastChecked', { time: lastChecked.toLocaleTimeString(currentLocale()) })
    : t('status.neverChecked');
  return (
    <footer class="status-bar">
      <span>
        {t('brand.name')} v{appVersion}
      </span>
      <span>·</span>
      <span>{checked}</span>
      <span class="spacer" />
      <span role="button" tabIndex={0} onClick={onRefresh} onKeyDown={activateOnKey(onRefresh)}>
        {t('status.refresh')}
      </span>
    </footer>
  );
}
