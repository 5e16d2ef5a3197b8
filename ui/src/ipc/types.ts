// The records the core sends and receives, as the page reads them. Fields the page does not
// use are left out; anything else in an answer is ignored.

export type HostApp = 'premiere' | 'afterEffects' | 'photoshop';
export type InstallScope = 'user' | 'system';

export interface HostInfo {
  id: string;
  displayName: string;
  installed: boolean;
  version: string | null;
}

export interface InstalledPlugin {
  bundleId: string;
  version?: string | null;
  /** The name its own manifest gives it. */
  name?: string | null;
  /** The hosts its own manifest names, by wire name. */
  hostApps?: string[];
  scope?: InstallScope;
  /** What the installed copy is found to be at this listing: its package's signature, who
   * signed it, and its warnings in full (unsigned, a host that does not fit it, …). */
  signature?: 'signed' | 'unsigned' | 'broken';
  signer?: string | null;
  /** Whether an authority this computer trusts confirms the signer's name for signing code. */
  signerConfirmed?: boolean;
  /** Whether the signer vouched for itself: its name is one anyone could have chosen. */
  selfSigned?: boolean;
  warnings?: string[];
}

/** The answer of an install: the record, and what the user should know although it installed
 * (absent when there is nothing). */
export interface InstallAnswer extends InstalledPlugin {
  warnings?: string[];
}

export type LocalizedDescription = string | Record<string, string>;

export interface RemotePlugin {
  id: string;
  name: string;
  icon?: string | null;
  description?: LocalizedDescription | null;
  hostApp: string;
  minHostVersion?: string | null;
  latestVersion: string;
  zxpUrl: string;
  sha256?: string | null;
}

export interface Manifest {
  plugins: RemotePlugin[];
}

export type InstallPhase = 'downloading' | 'verifying' | 'installing' | 'done' | 'cancelled';

export interface InstallProgress {
  bundleId: string;
  phase: InstallPhase | string;
  bytesDone: number;
  bytesTotal?: number | null;
}

export interface InstallRequest {
  bundleId: string;
  zxpUrl: string;
  expectedSha256?: string;
  scope: InstallScope;
}

/** An update that the shell's update service offers. */
export interface Update {
  version: string;
  /** The running version; may be absent or empty. */
  currentVersion?: string | null;
  notes?: string | null;
  date?: string | null;
  /** False when the launcher cannot replace itself: updates then come through the system's
   * package manager. Absent means true. */
  installable?: boolean;
}

/** One step of a running update download (payload of "updater:download"). */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };
