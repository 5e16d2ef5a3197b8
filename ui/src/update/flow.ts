// The self-update banner's state and what moves it: a check when the page starts and every hour,
// and the download-and-install of an offered update followed by a restart. Pure logic: the
// service and the timer come from outside, so tests drive it without a browser.
import { coreFailure, type CoreFailure } from '../ipc/transport';
import type { DownloadEvent, Update } from '../ipc/types';

export type { DownloadEvent, Update };

export type BannerState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'available'; update: Update }
  | { kind: 'downloading'; downloaded: number; total?: number }
  | { kind: 'installing' }
  | { kind: 'ready' }
  | { kind: 'error'; message: string; failure?: CoreFailure; update?: Update };

export interface UpdateService {
  /** The offered update, or null when the running version is the newest. */
  check(): Promise<Update | null>;
  /** Downloads and installs `update`, reporting each download step to `onEvent`. */
  downloadAndInstall(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void>;
  /** Starts the application again. */
  restart(): Promise<void>;
}

/** Starts `task` every `ms` milliseconds; the returned function stops it. */
export type Repeat = (task: () => void, ms: number) => () => void;

export const CHECK_INTERVAL_MS = 3_600_000;

export const INITIAL_STATE: BannerState = { kind: 'idle' };

const repeatWithInterval: Repeat = (task, ms) => {
  const timer = setInterval(task, ms);
  return () => clearInterval(timer);
};

export interface UpdateFlow {
  /** "Install + restart" and "Retry": download and install `update`, then restart. */
  apply(update: Update): Promise<void>;
  /** "Close": hide the banner until a later check finds an update or fails. */
  close(): void;
  /** The page is going away: no more checks, and answers that arrive later are dropped. */
  stop(): void;
}

/** Any rejection reason as the core's English text. */
export function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return coreFailure(reason)?.message ?? String(reason);
}

/** The error state for a rejection: its text, and its code when the core gave one. */
function errorState(reason: unknown, update?: Update): BannerState {
  const failure = coreFailure(reason);
  return { kind: 'error', message: reasonText(reason), ...(failure && { failure }), update };
}

/**
 * Runs the first check now and one every hour after it, reporting every state to `show`.
 */
export function startUpdateFlow(
  service: UpdateService,
  show: (state: BannerState) => void,
  repeat: Repeat = repeatWithInterval,
): UpdateFlow {
  let stopped = false;
  const set = (state: BannerState) => {
    if (!stopped) show(state);
  };

  const check = async () => {
    set({ kind: 'checking' });
    try {
      const update = await service.check();
      set(update ? { kind: 'available', update } : { kind: 'idle' });
    } catch (reason) {
      set(errorState(reason));
    }
  };

  const apply = async (update: Update) => {
    let downloaded = 0;
    let total: number | undefined;
    set({ kind: 'downloading', downloaded, total });
    try {
      await service.downloadAndInstall(update, (step) => {
        if (step.event === 'Started') {
          total = step.data?.contentLength ?? undefined;
        } else if (step.event === 'Progress') {
          downloaded += step.data.chunkLength;
          set({ kind: 'downloading', downloaded, total });
        } else if (step.event === 'Finished') {
          set({ kind: 'installing' });
        }
      });
      set({ kind: 'ready' });
      await service.restart();
    } catch (reason) {
      set(errorState(reason, update));
    }
  };

  const stopRepeating = repeat(() => void check(), CHECK_INTERVAL_MS);
  void check();

  return {
    apply,
    close: () => set({ kind: 'idle' }),
    stop: () => {
      stopped = true;
      stopRepeating();
    },
  };
}

/** The width of the progress fill: the share of the total, or half when there is no total. */
export function progressWidth(downloaded: number, total?: number): string {
  if (total === undefined || !(total > 0)) return '50%';
  return `${(downloaded / total) * 100}%`;
}
