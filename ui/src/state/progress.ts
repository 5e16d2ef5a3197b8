// Install progress: the table of the last event per extension, and what a card draws from it.
import type { InstallProgress } from '../ipc/types';
import type { ProgressTable } from './status';
import { formatBytes } from './bytes';

/** The table after one progress event: "cancelled" drops the record, anything else replaces it. */
export function applyProgressEvent(table: ProgressTable, event: InstallProgress): ProgressTable {
  if (event.phase === 'cancelled') return withoutProgress(table, event.bundleId);
  return { ...table, [event.bundleId]: event };
}

export function withoutProgress(table: ProgressTable, bundleId: string): ProgressTable {
  if (!Object.hasOwn(table, bundleId)) return table;
  const rest = { ...table };
  delete rest[bundleId];
  return rest;
}

const PHASE_KEYS: Record<string, string> = {
  downloading: 'plugin.phaseDownloading',
  verifying: 'plugin.phaseVerifying',
  installing: 'plugin.phaseInstalling',
  done: 'plugin.phaseDone',
};

/** The text key of a phase's label, or nothing for a phase that is shown as it stands. */
export function phaseLabelKey(phase: string): string | undefined {
  return Object.hasOwn(PHASE_KEYS, phase) ? PHASE_KEYS[phase] : undefined;
}

function knownTotal(progress: InstallProgress): number | undefined {
  const total = progress.bytesTotal;
  return typeof total === 'number' && total !== 0 ? total : undefined;
}

/** "5 KB" while the total is unknown, "2 KB / 3 KB" once it is known. */
export function progressBytesText(progress: InstallProgress): string {
  const total = knownTotal(progress);
  const done = formatBytes(progress.bytesDone);
  return total === undefined ? done : `${done} / ${formatBytes(total)}`;
}

/** The bar's fill in per cent: the share done, at most 100; full while the total is unknown. */
export function progressPercent(progress: InstallProgress): number {
  const total = knownTotal(progress);
  if (total === undefined) return 100;
  return Math.max(0, Math.min(100, (progress.bytesDone / total) * 100));
}
