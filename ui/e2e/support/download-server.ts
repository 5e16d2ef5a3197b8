// The test download server (tools/download_server.py) over a folder of fixtures, with its
// control API for rules (slow bodies and the like) and the record of requests.
import { DOWNLOAD_SERVER } from './serve';
import { startProgram, type RunningProgram } from './processes';

export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
}

export class DownloadServer {
  private constructor(
    readonly baseUrl: string,
    private readonly program: RunningProgram,
  ) {}

  static async start(root: string): Promise<DownloadServer> {
    const program = await startProgram(
      'python3',
      [DOWNLOAD_SERVER, '--root', root],
      /^listening on http:\/\/127\.0\.0\.1:\d+/,
    );
    const baseUrl = program.readyLine.replace(/^listening on /, '').trim().replace(/\/$/, '');
    return new DownloadServer(baseUrl, program);
  }

  url(path: string): string {
    return `${this.baseUrl}${path}`;
  }

  /** Merges rules by path, e.g. {"/pkg/a.zxp": {"slow": {"bytes": 1024, "interval_ms": 50}}}. */
  async setRules(rules: Record<string, unknown>): Promise<void> {
    const response = await fetch(this.url('/__control/rules'), {
      method: 'POST',
      body: JSON.stringify(rules),
    });
    if (!response.ok) throw new Error(`setting rules failed: HTTP ${response.status}`);
  }

  async requests(): Promise<RecordedRequest[]> {
    return (await fetch(this.url('/__control/requests'))).json() as Promise<RecordedRequest[]>;
  }

  stop(): Promise<void> {
    return this.program.stop();
  }
}
