import type { ComponentChildren } from 'preact';

interface EmptyStateProps {
  title: string;
  hint: string;
  children?: ComponentChildren;
}

export function EmptyState({ title, hint, children }: EmptyStateProps) {
  return (
    <div class="empty-state">
      <div class="empty-state-title">{title}</div>
      <div class="empty-state-hint">{hint}</div>
      {children}
    </div>
  );
}
