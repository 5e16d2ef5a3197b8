import type { InstallProgress } from '../ipc/types';
import { t } from '../i18n/locale';
import { phaseLabelKey, progressBytesText, progressPercent } from '../state/progress';

export function ProgressBlock({ progress }: { progress: InstallProgress }) {
  const labelKey = phaseLabelKey(progress.phase);
  return (
    <div>
      <div class="progress-row">
        <span>{labelKey ? t(labelKey) : progress.phase}</span>
        <span>{progressBytesText(progress)}</span>
      </div>
      <div class="progress-bar">
        <div class="progress-bar-fill" style={{ width: `${progressPercent(progress)}%` }} />
      </div>
    </div>
  );
}
