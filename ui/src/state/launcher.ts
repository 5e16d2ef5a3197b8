// The page's state and every change to it, as one reducer over plain values.
import type { HostInfo, InstalledPlugin, InstallProgress, Manifest } from '../ipc/types';
import type { ProgressTable, ViewId } from './status';
import { applyProgressEvent, withoutProgress } from './progress';
import type { CardFailure } from './failures';

export const DEFAULT_APP_VERSION = '0.1.0';

/** What a card shows after its last install: the warnings it installed with, in full. */
export interface CardNotice {
  kind: 'warning';
  message: string;
}

export interface LauncherState {
  view: ViewId;
  hosts: HostInfo[];
  installed: InstalledPlugin[];
  catalogue?: Manifest;
  catalogueError?: string;
  /** True while the catalogue is being asked for. */
  catalogueLoading: boolean;
  progress: ProgressTable;
  appVersion: string;
  lastChecked?: Date;
  /** By bundle id. */
  notices: Record<string, CardNotice>;
  /** The last failed action of each card, by bundle id, until dismissed or acted on. */
  failures: Record<string, CardFailure>;
}

export const initialLauncherState: LauncherState = {
  view: 'myPlugins',
  hosts: [],
  installed: [],
  progress: {},
  appVersion: DEFAULT_APP_VERSION,
  notices: {},
  failures: {},
  catalogueLoading: false,
};

export type LauncherAction =
  | { type: 'viewChosen'; view: ViewId }
  | { type: 'hostsRead'; hosts: HostInfo[] }
  | { type: 'catalogueRequested' }
  | { type: 'installedRead'; installed: InstalledPlugin[] }
  | { type: 'catalogueFetched'; catalogue: Manifest; at: Date }
  | { type: 'catalogueFailed'; error: string }
  | { type: 'progressReceived'; progress: InstallProgress }
  | { type: 'progressDropped'; bundleId: string }
  | { type: 'versionRead'; version: string }
  | { type: 'noticeSet'; bundleId: string; notice?: CardNotice }
  | { type: 'failureSet'; bundleId: string; failure?: CardFailure };

export function launcherReducer(state: LauncherState, action: LauncherAction): LauncherState {
  switch (action.type) {
    case 'viewChosen':
      return { ...state, view: action.view };
    case 'hostsRead':
      return { ...state, hosts: action.hosts };
    case 'catalogueRequested':
      return { ...state, catalogueLoading: true };
    case 'installedRead':
      return { ...state, installed: action.installed };
    case 'catalogueFetched':
      return {
        ...state,
        catalogue: action.catalogue,
        catalogueError: undefined,
        catalogueLoading: false,
        lastChecked: action.at,
      };
    case 'catalogueFailed':
      return { ...state, catalogueError: action.error, catalogueLoading: false };
    case 'progressReceived':
      return { ...state, progress: applyProgressEvent(state.progress, action.progress) };
    case 'progressDropped':
      return { ...state, progress: withoutProgress(state.progress, action.bundleId) };
    case 'versionRead':
      return { ...state, appVersion: action.version };
    case 'noticeSet': {
      const notices = { ...state.notices };
      if (action.notice) notices[action.bundleId] = action.notice;
      else delete notices[action.bundleId];
      return { ...state, notices };
    }
    case 'failureSet': {
      const failures = { ...state.failures };
      if (action.failure) failures[action.bundleId] = action.failure;
      else delete failures[action.bundleId];
      return { ...state, failures };
    }
  }
}

/** A progress payload from the core, or nothing when the event is not one. */
export function readProgressEvent(payload: unknown): InstallProgress | undefined {
  if (typeof payload !== 'object' || payload === null) return undefined;
  const { bundleId, phase, bytesDone, bytesTotal } = payload as Record<string, unknown>;
  if (typeof bundleId !== 'string' || typeof phase !== 'string') return undefined;
  return {
    bundleId,
    phase,
    bytesDone: typeof bytesDone === 'number' ? bytesDone : 0,
    bytesTotal: typeof bytesTotal === 'number' ? bytesTotal : null,
  };
}
