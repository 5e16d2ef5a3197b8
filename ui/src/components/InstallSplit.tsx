import { useEffect, useRef, useState } from 'preact/hooks';
import type { InstallScope } from '../ipc/types';
import { t } from '../i18n/locale';

interface InstallSplitProps {
  host: string;
  hostPresent: boolean;
  onInstall: (scope: InstallScope) => void;
}

// The install button of a card that is not installed, with a caret that opens the choice between
// a per-user and a machine-wide install. Without the host there is nothing to choose.
export function InstallSplit({ host, hostPresent, onInstall }: InstallSplitProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const group = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const closeWhenOutside = (event: MouseEvent) => {
      if (!group.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', closeWhenOutside);
    return () => document.removeEventListener('mousedown', closeWhenOutside);
  }, [menuOpen]);

  const choose = (scope: InstallScope) => {
    setMenuOpen(false);
    onInstall(scope);
  };

  return (
    <div class="install-split" ref={group}>
      <button
        type="button"
        class="btn btn-primary install-split-main"
        disabled={!hostPresent}
        onClick={() => onInstall('user')}
      >
        {hostPresent ? t('plugin.install') : t('plugin.hostRequired', { host })}
      </button>
      {hostPresent && (
        <button
          type="button"
          class="btn btn-primary install-split-caret"
          aria-label={t('plugin.installOptions')}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((open) => !open)}
        >
          ▾
        </button>
      )}
      {hostPresent && menuOpen && (
        <div class="install-scope-menu" role="menu">
          <ScopeItem
            label={t('plugin.installForMe')}
            hint={t('plugin.installForMeHint')}
            onChoose={() => choose('user')}
          />
          <ScopeItem
            label={t('plugin.installForAll')}
            hint={t('plugin.installForAllHint')}
            onChoose={() => choose('system')}
          />
        </div>
      )}
    </div>
  );
}

interface ScopeItemProps {
  label: string;
  hint: string;
  onChoose: () => void;
}

function ScopeItem({ label, hint, onChoose }: ScopeItemProps) {
  return (
    <button type="button" class="install-scope-item" role="menuitem" onClick={onChoose}>
      <span class="install-scope-label">{label}</span>
      <span class="install-scope-hint">{hint}</span>
    </button>
  );
}
