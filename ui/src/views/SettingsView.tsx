import { LANGUAGES } from '../i18n/languages';
import { setLocale, t, useLocale } from '../i18n/locale';

export function SettingsView({ appVersion }: { appVersion: string }) {
  const locale = useLocale();
  return (
    <div class="settings-panel">
      <section class="settings-section">
        <h2 class="settings-heading">{t('settings.languageHeading')}</h2>
        <p class="settings-hint">{t('settings.languageHint')}</p>
        <div class="locale-grid">
          {LANGUAGES.map(({ code, name }) => (
            <button
              type="button"
              key={code}
              class={code === locale ? 'locale-tile active' : 'locale-tile'}
              aria-pressed={code === locale}
              lang={code}
              onClick={() => setLocale(code)}
            >
              <span class="locale-code">{code.toUpperCase()}</span>
              <span class="locale-name">{name}</span>
            </button>
          ))}
        </div>
      </section>
      <section class="settings-section">
        <h2 class="settings-heading">{t('settings.aboutHeading')}</h2>
        <p class="settings-about">{t('settings.aboutBody', { version: appVersion })}</p>
      </section>
    </div>
  );
}
