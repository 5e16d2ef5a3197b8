import { useState } from 'preact/hooks';
import { t } from '../i18n/locale';
import { failureWords, type CardFailure, type Phrase, type Remedy } from '../state/failures';

interface FailurePanelProps {
  failure: CardFailure;
  /** The extension's name, as the card shows it. */
  name: string;
  onRemedy: (remedy: Remedy) => void;
  onDismiss: () => void;
}

const say = (phrase: Phrase) => t(phrase.key, phrase.values);

// A failed action on its card: what failed, why in plain words and what to do, with the core's own
// text one click away. It stays until the user dismisses it or acts.
export function FailurePanel({ failure, name, onRemedy, onDismiss }: FailurePanelProps) {
  const [open, setOpen] = useState(false);
  const words = failureWords(failure, name);
  return (
    <div class="plugin-failure" role="alert">
      <p class="plugin-failure-title">{say(words.title)}</p>
      {words.why && <p class="plugin-failure-why">{say(words.why)}</p>}
      {words.advice && <p class="plugin-failure-advice">{say(words.advice)}</p>}
      <div class="plugin-failure-actions">
        {words.remedies.map((remedy) => (
          <button
            key={remedy}
            type="button"
            class="btn btn-ghost btn-small"
            onClick={() => onRemedy(remedy)}
          >
            {t(remedy === 'retry' ? 'failure.retry' : 'failure.installForUser')}
          </button>
        ))}
        <button
          type="button"
          class="btn-link"
          aria-expanded={open}
          onClick={() => setOpen((shown) => !shown)}
        >
          {t('failure.details')}
        </button>
        <button type="button" class="btn-link" onClick={onDismiss}>
          {t('failure.dismiss')}
        </button>
      </div>
      {open && <p class="plugin-failure-detail">{words.detail}</p>}
    </div>
  );
}
