// What a card says when one of its actions failed: which action, why in plain words and what the
// user can do, as text keys with their values, from the core's stable failure code. A failure
// without a code (or with one the page does not know) still says what failed and keeps the core's
// own text as its detail.
import type { CoreFailure } from '../ipc/transport';
import type { InstallScope } from '../ipc/types';

export type FailedAction = 'install' | 'update' | 'remove' | 'launch';

/** One failure as a card keeps it until the user dismisses it or acts. */
export interface CardFailure {
  action: FailedAction;
  /** The scope the action worked on. */
  scope: InstallScope;
  /** The core's answer: its English text, with its code when it has one. */
  reason: string | CoreFailure;
}

/** A text key and the values that fill it. */
export interface Phrase {
  key: string;
  values?: Record<string, string>;
}

/** What the user can do about a failure, offered as a button. */
export type Remedy = 'retry' | 'installForUser';

export interface FailureWords {
  /** "Couldn't install Auto Captions". */
  title: Phrase;
  /** Why, in plain words; absent when the core gave no code the page knows. */
  why?: Phrase;
  /** What to do, in words. */
  advice?: Phrase;
  remedies: Remedy[];
  /** The core's own English text. */
  detail: string;
}

const NETWORK_CAUSES = new Set([
  'nameNotResolved',
  'connectionRefused',
  'timedOut',
  'certificateUntrusted',
  'proxyRefused',
]);

type Explanation = Pick<FailureWords, 'why' | 'advice'> & { remedies?: Remedy[] };

const phrase = (key: string, values?: Record<string, string>): Phrase => ({ key, values });

/** Why, and what to do, for a failure with a code; undefined for one the page cannot word. */
function explain(
  code: string,
  params: Record<string, string>,
  action: FailedAction,
): Explanation | undefined {
  const host = params.host ?? '';
  switch (code) {
    case 'httpStatus': {
      const why =
        params.status === '404'
          ? phrase('failure.notFound', { host })
          : phrase('failure.httpStatus', { host, status: params.status ?? '' });
      return { why, advice: phrase('failure.tryLater') };
    }
    case 'transferBroken':
      return { why: phrase('failure.transferBroken', { host }), advice: phrase('failure.tryAgain') };
    case 'network': {
      const cause = NETWORK_CAUSES.has(params.cause ?? '') ? params.cause : 'other';
      // Trust and proxies are the network's settings, not something a retry changes.
      const settings = cause === 'certificateUntrusted' || cause === 'proxyRefused';
      return {
        why: phrase(`failure.network.${cause}`, { host }),
        advice: phrase(settings ? 'failure.askAdmin' : 'failure.checkConnection'),
      };
    }
    case 'digestMismatch':
      return { why: phrase('failure.digestMismatch'), advice: phrase('failure.tryAgain') };
    case 'signatureBroken':
      return { why: phrase('failure.signatureBroken'), advice: phrase('failure.askMaker'), remedies: [] };
    case 'folderInUse': {
      const hosts = { hosts: params.hosts ?? '' };
      return { why: phrase('failure.folderInUse', hosts), advice: phrase('failure.closeHosts', hosts) };
    }
    case 'needsAdmin':
      if (action !== 'install') {
        return { why: phrase('failure.needsAdminRemove'), advice: phrase('failure.runAsAdmin'), remedies: [] };
      }
      return {
        why: phrase('failure.needsAdminInstall'),
        advice: phrase('failure.installForUserAdvice'),
        remedies: ['installForUser'],
      };
    case 'hostNotInstalled': {
      const why = phrase('failure.hostNotInstalled', { host });
      return { why, advice: phrase('failure.installHost', { host }), remedies: [] };
    }
    case 'hostProgramMissing': {
      const why = phrase('failure.hostProgramMissing', { host });
      return { why, advice: phrase('failure.repairHost', { host }) };
    }
    case 'hostDidNotStart':
      return { why: phrase('failure.hostDidNotStart', { host }), advice: phrase('failure.tryAgain') };
    case 'diskFull': {
      const sizes = { needed: params.needed ?? '', free: params.free ?? '' };
      return { why: phrase('failure.diskFull', sizes), advice: phrase('failure.freeSpace') };
    }
    default:
      return undefined;
  }
}

/** Why a coded failure happened, in words, whatever the action; undefined for one without a code
 * the page knows. */
export function failureReason(failure: CoreFailure): Phrase | undefined {
  return explain(failure.code, failure.params, 'install')?.why;
}

export function failureWords(failure: CardFailure, name: string): FailureWords {
  const reason = failure.reason;
  const detail = typeof reason === 'string' ? reason : reason.message;
  const title: Phrase = { key: `failure.${failure.action}Title`, values: { name } };
  const explained =
    typeof reason === 'string' ? undefined : explain(reason.code, reason.params, failure.action);
  return {
    title,
    why: explained?.why,
    advice: explained?.advice,
    remedies: explained?.remedies ?? ['retry'],
    detail,
  };
}

/** Whether a failed action's answer is one the card shows: a cancel the user asked for, and a
 * second install refused while the first runs, are not failures to show. */
export function isShownFailure(reason: string | CoreFailure): boolean {
  const code = typeof reason === 'string' ? undefined : reason.code;
  if (code === 'cancelled' || code === 'alreadyInstalling') return false;
  const text = typeof reason === 'string' ? reason : reason.message;
  return text !== 'cancelled' && !text.endsWith(' is already in progress');
}
