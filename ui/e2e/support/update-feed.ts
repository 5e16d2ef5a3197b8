// A signed update feed for the browser suite: the test download server over HTTPS with a
// self-signed certificate, a throw-away minisign key pair, and releases signed by the real
// minisign program.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { ON_WINDOWS, windowsPath } from './platform';
import { startProgram, type RunningProgram } from './processes';
import { DOWNLOAD_SERVER } from './serve';

export const FEED_PATH = '/updater/launcher/latest.json';

export class UpdateFeed {
  private rules: Record<string, unknown> = {};

  private constructor(
    readonly dir: string,
    readonly server: RunningProgram,
    readonly baseUrl: string,
  ) {}

  static async start(): Promise<UpdateFeed> {
    const dir = mkdtempSync(join(tmpdir(), 'korvale-e2e-feed-'));
    mkdirSync(join(dir, 'root'));
    const quiet = { stdio: 'ignore' } as const;
    execFileSync(
      'openssl',
      ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
        '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
        '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem')],
      quiet,
    );
    execFileSync(
      'minisign',
      ['-G', '-W', '-p', join(dir, 'update.pub'), '-s', join(dir, 'update.sec')],
      quiet,
    );
    writeFileSync(join(dir, 'rules.json'), '{}');
    const server = await startProgram(
      'python3',
      [DOWNLOAD_SERVER, '--root', join(dir, 'root'), '--cert', join(dir, 'cert.pem'),
        '--key', join(dir, 'key.pem'), '--rules', join(dir, 'rules.json')],
      /^listening on https:\/\/127\.0\.0\.1:\d+/,
    );
    const baseUrl = server.readyLine.replace(/^listening on /, '').trim();
    return new UpdateFeed(dir, server, baseUrl);
  }

  get certificate(): string {
    return join(this.dir, 'cert.pem');
  }

  /** SSL_CERT_FILE for korvale-serve: the feed's certificate is the one trust. */
  get trustEnv(): NodeJS.ProcessEnv {
    return { SSL_CERT_FILE: ON_WINDOWS ? windowsPath(this.certificate) : this.certificate };
  }

  /** The public key as the build setting holds it: base64 of the two-line key file. */
  get publicKey(): string {
    return readFileSync(join(this.dir, 'update.pub')).toString('base64');
  }

  url(path: string): string {
    return this.baseUrl + path;
  }

  /** korvale-serve's options for this feed, installing over `target`. */
  serveArgs(target: string): string[] {
    return [
      '--update-endpoint', this.url(FEED_PATH),
      '--update-pubkey', this.publicKey,
      '--update-target', ON_WINDOWS ? windowsPath(target) : target,
    ];
  }

  /** Publishes `content` as the download of `version` for the system under test, signed, and the
   * feed offering it. */
  publish(version: string, content: Buffer): string {
    const path = `/downloads/korvale-launcher-${version}`;
    const file = join(this.dir, 'root', path);
    mkdirSync(join(this.dir, 'root', 'downloads'), { recursive: true });
    writeFileSync(file, content);
    // The trusted comment names the release as the release tooling writes it; the launcher
    // installs nothing whose signature names another version.
    const trustedComment = `korvale-launcher ${version} korvale-launcher-${version}`;
    execFileSync(
      'minisign',
      ['-S', '-s', join(this.dir, 'update.sec'), '-m', file, '-t', trustedComment],
      { stdio: 'ignore' },
    );
    const signature = readFileSync(`${file}.minisig`).toString('base64');
    const feed = {
      version,
      notes: `Launcher ${version}`,
      pub_date: '2026-12-01T10:00:00Z',
      platforms: {
        [ON_WINDOWS ? 'windows-x86_64' : 'linux-x86_64']: { url: this.url(path), signature },
      },
    };
    const feedFile = join(this.dir, 'root', FEED_PATH);
    mkdirSync(dirname(feedFile), { recursive: true });
    writeFileSync(feedFile, JSON.stringify(feed));
    return path;
  }

  /** Sets (or with null removes) the server's rule for one path; see the server's rules. */
  setRule(path: string, rule: Record<string, unknown> | null): void {
    if (rule === null) delete this.rules[path];
    else this.rules[path] = rule;
    const next = join(this.dir, 'rules.json.next');
    writeFileSync(next, JSON.stringify(this.rules));
    renameSync(next, join(this.dir, 'rules.json'));
  }

  async stop(): Promise<void> {
    await this.server.stop();
    rmSync(this.dir, { recursive: true, force: true });
  }
}
