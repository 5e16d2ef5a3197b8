import type { InstallProgress } from '../ipc/types';
import { t } from '../i18n/locale';
import { phaseLabelKey, progressBytesText, progressPercent } from '../state/progress';

export function ProgressBlock({ progress, name }: { progress: InstallProgress; name: string }) {
  const labelKey = phaseLabelKey(progress.phase);
  const phase = labelKey ? t(labelKey) : progress.phase;
  const bytes = progressBytesText(progress);
  // Without a total the bar is full but says no value: assistive technology hears "busy".
  const known = typeof progress.bytesTotal === 'number' && progress.bytesTotal > 0;
  return (
    <div>
      <div class="progress-row">
        <span>{phase}</span>
        <span>{bytes}</span>
      </div>
      <div
        class="progress-bar"
        role="progressbar"
        aria-label={`${name}: ${phase}`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={known ? Math.round(progressPercent(progress)) : undefined}
        aria-valuetext={bytes}
      >
        <div class="progress-bar-fill" style={{ width: `${progressPercent(progress)}%` }} />
      </div>
    </div>
  );
}
