// Byte counts as people read them: B below 1 KiB, whole KB below 1 MiB, MB with one decimal.
const KIB = 1024;
const MIB = 1024 * 1024;

export function formatBytes(bytes: number): string {
  const n = Number.isFinite(bytes) ? bytes : 0;
  if (n < KIB) return `${n} B`;
  if (n < MIB) return `${Math.round(n / KIB)} KB`;
  return `${(Math.round((n / MIB) * 10) / 10).toFixed(1)} MB`;
}
