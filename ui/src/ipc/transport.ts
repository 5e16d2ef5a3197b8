// The two ways the page reaches the core. The desktop window injects a bridge object; a browser
// talks to korvale-serve over HTTP with the access token from the page address. Both reject a
// failed call with the error text as a plain string.

export type EventHandler = (payload: unknown) => void;

export interface Transport {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
}

/** The object the desktop shell injects into the window before the page runs. */
export interface DesktopBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
}

/** Any rejection reason as the one error text the page shows or logs. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function desktopTransport(bridge: DesktopBridge): Transport {
  return {
    invoke: (name, args) =>
      Promise.resolve()
        .then(() => bridge.invoke(name, args))
        .catch((reason: unknown) => Promise.reject(errorText(reason))),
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
    const { ok, value, error } = answer as { ok: unknown; value?: unknown; error?: unknown };
    if (ok === true) return value ?? null;
    throw errorText(error);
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
  return {
    async invoke(name, args) {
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
      return () => source.removeEventListener(event, onMessage as EventListener);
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
