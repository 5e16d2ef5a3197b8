// The self-update banner at the top of the main panel: drawn from the flow's state, hidden while
// idle or checking.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t, useLocale } from '../i18n/locale';
import { formatBytes } from '../state/bytes';
import { failureReason } from '../state/failures';
import './update.css';
import {
  INITIAL_STATE,
  progressWidth,
  startUpdateFlow,
  type BannerState,
  type UpdateFlow,
  type UpdateService,
} from './flow';

interface UpdateBannerProps {
  service: UpdateService;
}

export function UpdateBanner({ service }: UpdateBannerProps) {
  useLocale();
  const [state, setState] = useState<BannerState>(INITIAL_STATE);
  const flow = useRef<UpdateFlow | null>(null);
  useEffect(() => {
    const started = startUpdateFlow(service, setState);
    flow.current = started;
    return () => started.stop();
  }, [service]);

  const content = bannerContent(state, flow.current);
  return content && <div class="update-banner">{content}</div>;
}

function bannerContent(state: BannerState, flow: UpdateFlow | null) {
  switch (state.kind) {
    case 'idle':
    case 'checking':
      return null;
    case 'available': {
      const { update } = state;
      const current = update.currentVersion;
      return (
        <>
          <span class="update-text">
            {t('update.newVersion', { version: update.version })}
            {current ? (
              <span class="update-current"> {t('update.currentVersion', { current })}</span>
            ) : null}
            {update.installable === false ? (
              <span class="update-current"> {t('update.viaPackageManager')}</span>
            ) : null}
          </span>
          {update.installable === false ? (
            <button type="button" class="btn btn-ghost update-btn" onClick={() => flow?.close()}>
              {t('update.close')}
            </button>
          ) : (
            <button
              type="button"
              class="btn btn-primary update-btn"
              onClick={() => void flow?.apply(update)}
            >
              {t('update.installNow')}
            </button>
          )}
        </>
      );
    }
    case 'downloading': {
      const { downloaded, total } = state;
      const bytes =
        total === undefined
          ? formatBytes(downloaded)
          : `${formatBytes(downloaded)} / ${formatBytes(total)}`;
      return (
        <>
          <span class="update-text">{`${t('update.downloading')} ${bytes}`}</span>
          <div class="update-progress">
            <div class="update-progress-fill" style={{ width: progressWidth(downloaded, total) }} />
          </div>
        </>
      );
    }
    case 'installing':
      return <span class="update-text">{t('update.installing')}</span>;
    case 'ready':
      return <span class="update-text">{t('update.ready')}</span>;
    case 'error': {
      const { update } = state;
      // A failure the page can word is said in the page language, the core's text on hover.
      const why = state.failure && failureReason(state.failure);
      const message = why ? t(why.key, why.values) : state.message;
      return (
        <>
          <span
            class="update-text"
            style={{ color: 'var(--status-error-primary)' }}
            title={why ? state.message : undefined}
          >
            {t('update.failed', { message })}
          </span>
          <div class="update-actions">
            {update && (
              <button
                type="button"
                class="btn btn-primary update-btn"
                onClick={() => void flow?.apply(update)}
              >
                {t('update.retry')}
              </button>
            )}
            <button type="button" class="btn btn-ghost update-btn" onClick={() => flow?.close()}>
              {t('update.close')}
            </button>
          </div>
        </>
      );
    }
  }
}
