import { useState } from 'preact/hooks';
import { initials } from '../state/status';

interface PluginIconProps {
  name: string;
  icon?: string | null;
}

// The icon image when the entry names one (nothing at all when it fails to load), otherwise the
// initials of the name.
export function PluginIcon({ name, icon }: PluginIconProps) {
  return (
    <div class="plugin-icon">
      {icon ? <IconImage key={icon} src={icon} /> : initials(name)}
    </div>
  );
}

function IconImage({ src }: { src: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return <img src={src} alt="" width={44} height={44} onError={() => setFailed(true)} />;
}
