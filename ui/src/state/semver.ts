// Semantic versions ("1.4.0", "2.0.0-beta.2+build.7") and their precedence: the rule that decides
// whether the catalogue offers an extension newer than the installed one. The core's command line
// decides by the same rule, so that the page never offers what it refuses.

interface Version {
  numbers: [bigint, bigint, bigint];
  preRelease: string[];
}

const DIGITS = /^[0-9]+$/;
const IDENTIFIER = /^[0-9A-Za-z-]+$/;

function parseNumber(text: string): bigint | undefined {
  if (!DIGITS.test(text) || (text.length > 1 && text.startsWith('0'))) return undefined;
  const value = BigInt(text);
  return value < 2n ** 64n ? value : undefined;
}

/** "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with an optional leading "v"; undefined for anything else. */
export function parseVersion(input: string): Version | undefined {
  let text = input.startsWith('v') ? input.slice(1) : input;
  const plus = text.indexOf('+');
  if (plus >= 0) {
    if (!text.slice(plus + 1).split('.').every((part) => IDENTIFIER.test(part))) return undefined;
    text = text.slice(0, plus);
  }
  let preRelease: string[] = [];
  const dash = text.indexOf('-');
  if (dash >= 0) {
    preRelease = text.slice(dash + 1).split('.');
    const valid = (part: string) =>
      IDENTIFIER.test(part) && !(DIGITS.test(part) && part.length > 1 && part.startsWith('0'));
    if (!preRelease.every(valid)) return undefined;
    text = text.slice(0, dash);
  }
  const core = text.split('.').map(parseNumber);
  if (core.length !== 3 || core.some((part) => part === undefined)) return undefined;
  return { numbers: core as [bigint, bigint, bigint], preRelease };
}

function compareIdentifiers(a: string, b: string): number {
  const aNumeric = DIGITS.test(a);
  const bNumeric = DIGITS.test(b);
  if (aNumeric && bNumeric) return Math.sign(Number(BigInt(a) - BigInt(b)));
  if (aNumeric !== bNumeric) return aNumeric ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Negative, zero or positive as `a` has lower, equal or higher precedence than `b`. */
export function compareVersions(a: Version, b: Version): number {
  for (let i = 0; i < 3; i++) {
    if (a.numbers[i] !== b.numbers[i]) return a.numbers[i] < b.numbers[i] ? -1 : 1;
  }
  // A release outranks every pre-release of the same numbers.
  if ((a.preRelease.length === 0) !== (b.preRelease.length === 0)) {
    return a.preRelease.length === 0 ? 1 : -1;
  }
  const common = Math.min(a.preRelease.length, b.preRelease.length);
  for (let i = 0; i < common; i++) {
    const order = compareIdentifiers(a.preRelease[i], b.preRelease[i]);
    if (order !== 0) return order;
  }
  return a.preRelease.length - b.preRelease.length;
}

/** True only when both are semantic versions and `latest` is the newer one. */
export function isNewerVersion(latest: string, installed: string): boolean {
  const latestVersion = parseVersion(latest);
  const installedVersion = parseVersion(installed);
  return (
    latestVersion !== undefined &&
    installedVersion !== undefined &&
    compareVersions(latestVersion, installedVersion) > 0
  );
}
