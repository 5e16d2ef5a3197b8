// The two ways the page reaches the core. The desktop window injects a bridge object; a browser
// talks to korvale-serve over HTTP with the access token from the page address. Both reject a
// failed call with the error text as a plain string, or with a CoreFailure when the core gave the
// failure a stable code (which the page words in the user's language).

export type EventHandler = (payload: unknown) => void;

export interface Transport {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
  /** Only where the page outlives the program (a browser tab): resolves, once watching, with
   * `ended`, which settles when this run of the program has ended. */
  watchRun?(): Promise<{ ended: Promise<void> }>;
}

/** The object the desktop shell injects into the window before the page runs. */
export interface DesktopBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
}

/** A failure of the core with its stable code and parameters; `message` is the English text. */
export interface CoreFailure {
  message: string;
  code: string;
  params: Record<string, string>;
}

/** The rejection reason as a CoreFailure, when it is one. */
export function coreFailure(reason: unknown): CoreFailure | undefined {
  if (typeof reason !== 'object' || reason === null) return undefined;
  const { message, code, params } = reason as Record<string, unknown>;
  if (typeof message !== 'string' || typeof code !== 'string') return undefined;
  const texts: Record<string, string> = {};
  if (typeof params === 'object' && params !== null) {
    for (const [name, value] of Object.entries(params)) {
      if (typeof value === 'string') texts[name] = value;
    }
  }
  return { message, code, params: texts };
}

/** Any rejection reason as the one error text the page shows or logs. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return coreFailure(reason)?.message ?? String(reason);
}

/** A rejection reason as the transports pass it on: a CoreFailure, or else its text. */
function failureOf(reason: unknown): string | CoreFailure {
  return coreFailure(reason) ?? errorText(reason);
}

export function desktopTransport(bridge: DesktopBridge): Transport {
  return {
    invoke: (name, args) =>
      Promise.resolve()
        .then(() => bridge.invoke(name, args))
        .catch((reason: unknown) => Promise.reject(failureOf(reason))),
    listen: (event, handler) => bridge.listen(event, handler),
  };
}

type FetchLike = (url: string, init: RequestInit) => Promise<Response>;
type EventSourceFactory = (url: string) => EventSource;

/**
 * Turns one HTTP answer of korvale-serve into a value or a rejection. The bridge answers
 * {"ok":true,"value":…} or {"ok":false,"error":"…"}; anything else (a refused token, a server
 * that went away) becomes an error text that says what happened.
 */
export async function readBridgeAnswer(response: Response): Promise<unknown> {
  const body = await response.text();
  let answer: unknown;
  try {
    answer = JSON.parse(body);
  } catch {
    throw `bridge answered HTTP ${response.status}: ${body.trim()}`;
  }
  if (typeof answer === 'object' && answer !== null && 'ok' in answer) {
    const { ok, value, error, code, params } = answer as Record<string, unknown>;
    if (ok === true) return value ?? null;
    throw coreFailure({ message: error, code, params }) ?? errorText(error);
  }
  throw `bridge answered HTTP ${response.status}: ${body.trim()}`;
}

export function httpTransport(
  token: string,
  fetchImpl: FetchLike = (url, init) => fetch(url, init),
  openEvents: EventSourceFactory = (url) => new EventSource(url),
): Transport {
  // One event stream for the page, opened with the first listener.
  let events: EventSource | null = null;
  // The core sends the page only the events it listens to, as in the window: each listener is
  // registered with event.listen. A call made after listen() waits for that registration, so that
  // the events it causes are not sent before the core knows of the listener (the window's one
  // channel keeps that order by itself).
  let registrations: Promise<unknown> = Promise.resolve();

  async function post(name: string, args: Record<string, unknown>): Promise<unknown> {
    let response: Response;
    try {
      response = await fetchImpl(`/ipc/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Korvale-Token': token },
        body: JSON.stringify(args),
      });
    } catch (reason) {
      throw `bridge unreachable: ${errorText(reason)}`;
    }
    return readBridgeAnswer(response);
  }

  return {
    async invoke(name, args) {
      await registrations;
      return post(name, args);
    },
    async watchRun() {
      // An event stream of its own: the program's run ends when the stream does, since nothing
      // but the end of the process closes it.
      const response = await fetchImpl(`/ipc/events?token=${encodeURIComponent(token)}`, {
        method: 'GET',
      });
      const reader = response.body?.getReader();
      const ended = (async () => {
        try {
          while (reader && !(await reader.read()).done) {
            // Events are of no interest here, only the stream's end.
          }
        } catch {
          // A broken connection ends the run as well.
        }
      })();
      return { ended };
    },
    listen(event, handler) {
      events ??= openEvents(`/ipc/events?token=${encodeURIComponent(token)}`);
      const onMessage = (message: MessageEvent) => {
        let payload: unknown;
        try {
          payload = JSON.parse(String(message.data));
        } catch {
          return;
        }
        handler(payload);
      };
      const source = events;
      source.addEventListener(event, onMessage as EventListener);
      const registered = post('event.listen', { event }).catch(() => null);
      registrations = Promise.all([registrations, registered]);
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        source.removeEventListener(event, onMessage as EventListener);
        void registered.then((eventId) => {
          if (eventId !== null) post('event.unlisten', { event, eventId }).catch(() => {});
        });
      };
    },
  };
}

/** A transport for a page opened with neither bridge: every call fails with one clear text. */
export function missingTransport(): Transport {
  const text = 'no connection to the launcher core';
  return {
    invoke: () => Promise.reject(text),
    listen: () => () => {},
  };
}

/** Picks the transport for this page: the desktop bridge when injected, else the HTTP bridge. */
export function pickTransport(
  bridge: DesktopBridge | undefined,
  search: string,
): Transport {
  if (bridge) return desktopTransport(bridge);
  const token = new URLSearchParams(search).get('token');
  if (token) return httpTransport(token);
  return missingTransport();
}
