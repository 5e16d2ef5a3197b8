import { describe, expect, it } from 'vitest';
import { TABLES } from '../i18n/languages';
import { textAt, translate } from '../i18n/translate';
import { failureWords, isShownFailure, type CardFailure } from './failures';

const coded = (code: string, params: Record<string, string> = {}) => ({
  message: `english text of ${code}`,
  code,
  params,
});

function words(failure: CardFailure) {
  const result = failureWords(failure, 'Kit');
  const say = (phrase?: { key: string; values?: Record<string, string> }) =>
    phrase && translate('en', phrase.key, phrase.values);
  return {
    title: say(result.title),
    why: say(result.why),
    advice: say(result.advice),
    remedies: result.remedies,
    detail: result.detail,
  };
}

describe('failureWords', () => {
  it.each([
    [
      'a missing package',
      coded('httpStatus', { status: '404', host: 'dl.example' }),
      'The download server dl.example has no package at this address (HTTP 404).',
      ['retry'],
    ],
    [
      'a name that does not resolve',
      coded('network', { cause: 'nameNotResolved', host: 'dl.example' }),
      'The server name dl.example could not be found.',
      ['retry'],
    ],
    [
      'an untrusted certificate',
      coded('network', { cause: 'certificateUntrusted', host: 'dl.example' }),
      'The certificate of dl.example is not trusted, so nothing was downloaded.',
      ['retry'],
    ],
    [
      'a cause the page does not know',
      coded('network', { cause: 'somethingNew', host: 'dl.example' }),
      'The server dl.example could not be reached.',
      ['retry'],
    ],
    [
      'a folder held by a host',
      coded('folderInUse', { hosts: 'Adobe Premiere Pro' }),
      "The extension's folder is in use by Adobe Premiere Pro.",
      ['retry'],
    ],
    [
      'missing administrator rights',
      coded('needsAdmin'),
      'Installing for all users needs administrator rights.',
      ['installForUser'],
    ],
    [
      'a broken signature',
      coded('signatureBroken'),
      "The package's signature does not match its contents, so it was not installed.",
      [],
    ],
  ])('words %s and offers what helps', (_name, reason, why, remedies) => {
    const shown = words({ action: 'install', scope: 'system', reason });
    expect(shown.title).toBe("Couldn't install Kit");
    expect(shown.why).toBe(why);
    expect(shown.advice).toBeDefined();
    expect(shown.remedies).toEqual(remedies);
    expect(shown.detail).toBe(reason.message);
  });

  it('keeps a failure without a code as its detail, with a retry', () => {
    const reason = 'io: Permission denied (os error 13)';
    const shown = words({ action: 'remove', scope: 'user', reason });
    expect(shown).toEqual({
      title: "Couldn't remove Kit",
      why: undefined,
      advice: undefined,
      remedies: ['retry'],
      detail: 'io: Permission denied (os error 13)',
    });
  });

  it('asks for administrator rights to remove an all-users copy, with no retry', () => {
    const shown = words({ action: 'remove', scope: 'system', reason: coded('needsAdmin') });
    expect(shown.why).toBe('Removing the copy for all users needs administrator rights.');
    expect(shown.remedies).toEqual([]);
  });

  it('has every text it uses in every language', () => {
    const keys = [
      'failure.installTitle',
      'failure.removeTitle',
      'failure.network.proxyRefused',
      'failure.notFound',
      'failure.diskFull',
      'catalogue.unavailable',
      'scope.system',
      'fit.needsNewer',
    ];
    for (const [code, table] of Object.entries(TABLES)) {
      for (const key of keys) {
        expect(textAt(table, key), `${code} ${key}`).toBeTypeOf('string');
      }
    }
  });
});

describe('isShownFailure', () => {
  it.each([
    ['cancelled', false],
    [coded('cancelled'), false],
    [coded('alreadyInstalling'), false],
    ['an install of com.k.a is already in progress', false],
    ['http: anything', true],
    [coded('httpStatus'), true],
  ])('%j: %s', (reason, shown) => {
    expect(isShownFailure(reason)).toBe(shown);
  });
});
