// Real extension packages for the browser suite: ZIP archives with a CEP manifest, made with the
// zip tool, and the catalogue document that lists them.
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

export interface PackageSpec {
  bundleId: string;
  version: string;
  /** Bytes of incompressible payload, so that downloads take a known size. */
  payloadBytes: number;
}

/** Writes the package to `file` and returns its SHA-256 as lower-case hex. */
export function writePackage(file: string, spec: PackageSpec): string {
  const staging = mkdtempSync(join(tmpdir(), 'korvale-e2e-zxp-'));
  try {
    mkdirSync(join(staging, 'CSXS'));
    writeFileSync(
      join(staging, 'CSXS', 'manifest.xml'),
      `<?xml version="1.0" encoding="UTF-8"?>\n<ExtensionManifest Version="7.0" ` +
        `ExtensionBundleId="${spec.bundleId}" ExtensionBundleVersion="${spec.version}">` +
        `</ExtensionManifest>\n`,
    );
    writeFileSync(join(staging, 'payload.bin'), randomBytes(spec.payloadBytes));
    mkdirSync(dirname(file), { recursive: true });
    rmSync(file, { force: true });
    execFileSync('zip', ['-q', '-r', file, 'CSXS', 'payload.bin'], { cwd: staging });
  } finally {
    rmSync(staging, { recursive: true, force: true });
  }
  return createHash('sha256').update(readFileSync(file)).digest('hex');
}

export interface CatalogueEntry {
  id: string;
  name: string;
  hostApp: 'premiere' | 'afterEffects' | 'photoshop';
  latestVersion: string;
  zxpUrl: string;
  icon?: string | null;
  description?: string | Record<string, string> | null;
  minHostVersion?: string | null;
  sha256?: string | null;
}

export function writeCatalogue(file: string, entries: CatalogueEntry[]): void {
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, JSON.stringify({ schemaVersion: 1, plugins: entries }, null, 2));
}
