import { useEffect, useRef, useState } from 'preact/hooks';
import type { InstallScope } from '../ipc/types';
import { t } from '../i18n/locale';

interface InstallSplitProps {
  host: string;
  hostPresent: boolean;
  onInstall: (scope: InstallScope) => void;
}

const SCOPES: readonly InstallScope[] = ['user', 'system'];

// The install button of a card that is not installed, with a caret that opens the choice between
// a per-user and a machine-wide install. Without the host there is nothing to choose.
// The caret is a menu button: Enter, Space or the down arrow open the menu on its first item (the
// up arrow on its last), the arrows move between items, Escape closes it and gives focus back to
// the caret, Tab closes it and moves on.
export function InstallSplit({ host, hostPresent, onInstall }: InstallSplitProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  // The item to focus when the menu opens from the keyboard.
  const [focusOnOpen, setFocusOnOpen] = useState<number | null>(null);
  const group = useRef<HTMLDivElement>(null);
  const caret = useRef<HTMLButtonElement>(null);
  const items = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    if (!menuOpen) return;
    const closeWhenOutside = (event: MouseEvent) => {
      if (!group.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', closeWhenOutside);
    return () => document.removeEventListener('mousedown', closeWhenOutside);
  }, [menuOpen]);

  useEffect(() => {
    if (menuOpen && focusOnOpen !== null) items.current[focusOnOpen]?.focus();
  }, [menuOpen, focusOnOpen]);

  const open = (item: number | null) => {
    setFocusOnOpen(item);
    setMenuOpen(true);
  };

  const close = (returnFocus: boolean) => {
    setMenuOpen(false);
    if (returnFocus) caret.current?.focus();
  };

  const choose = (scope: InstallScope) => {
    setMenuOpen(false);
    onInstall(scope);
  };

  const onCaretKey = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      open(event.key === 'ArrowDown' ? 0 : SCOPES.length - 1);
    } else if (event.key === 'Escape' && menuOpen) {
      event.preventDefault();
      close(true);
    }
  };

  const onMenuKey = (event: KeyboardEvent) => {
    const at = items.current.findIndex((item) => item === document.activeElement);
    const move = (to: number) => items.current[(to + SCOPES.length) % SCOPES.length]?.focus();
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        move(at + 1);
        break;
      case 'ArrowUp':
        event.preventDefault();
        move(at - 1);
        break;
      case 'Home':
        event.preventDefault();
        move(0);
        break;
      case 'End':
        event.preventDefault();
        move(SCOPES.length - 1);
        break;
      case 'Escape':
        event.preventDefault();
        close(true);
        break;
      case 'Tab':
        close(false);
        break;
    }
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
          ref={caret}
          type="button"
          class="btn btn-primary install-split-caret"
          aria-label={t('plugin.installOptions')}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          // A click from the keyboard (Enter, Space: detail 0) opens on the first item.
          onClick={(event) => (menuOpen ? close(false) : open(event.detail === 0 ? 0 : null))}
          onKeyDown={onCaretKey}
        >
          ▾
        </button>
      )}
      {hostPresent && menuOpen && (
        <div
          class="install-scope-menu"
          role="menu"
          aria-label={t('plugin.installOptions')}
          onKeyDown={onMenuKey}
        >
          {SCOPES.map((scope, index) => (
            <button
              key={scope}
              ref={(item) => {
                items.current[index] = item;
              }}
              type="button"
              class="install-scope-item"
              role="menuitem"
              tabIndex={-1}
              onClick={() => choose(scope)}
            >
              <span class="install-scope-label">
                {t(scope === 'user' ? 'plugin.installForMe' : 'plugin.installForAll')}
              </span>
              <span class="install-scope-hint">
                {t(scope === 'user' ? 'plugin.installForMeHint' : 'plugin.installForAllHint')}
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
