// The script the web view runs at the start of every document of the page. It gives the page
// window.__korvale:
//   invoke(name, args)  → Promise: resolves with the answer, rejects with the error text, or
//                         with {message, code, params} for a failure that has a stable code
//   listen(event, fn)   → the function that stops listening
// Calls travel as JSON text over the script message handler "korvale"; the native side answers
// through __answer(id, ok, value, failure) and delivers events through __emit(event, payload).
// Links that leave the page go to the system's handler, like the native side does for new windows.
#include "shell/wkg.webview.h"

namespace korvale::shell {

const char* bridge_script() {
  return R"js((() => {
  if (window.__korvale) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.korvale;
  // Ids carry a per-document prefix, so that an answer meant for a document that has since been
  // replaced can never settle a call of the new one.
  const session = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let counter = 0;
  const pending = new Map();
  const handlers = new Map();

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      if (!channel) {
        reject('the desktop bridge is not available');
        return;
      }
      const id = `${session}:${++counter}`;
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(JSON.stringify({ id, cmd: String(name), args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function __answer(id, ok, value, failure) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else if (failure && typeof failure.code === 'string')
      call.reject({ message: value, code: failure.code, params: failure.params || {} });
    else call.reject(value);
  }

  function __emit(event, payload) {
    const set = handlers.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`listener of ${event} failed`, error);
      }
    }
  }

  function listen(event, handler) {
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    // Each registration is its own entry, even when the same function listens twice.
    const entry = (payload) => handler(payload);
    set.add(entry);
    const registered = invoke('event.listen', { event }).catch((error) => {
      console.error(`listen to ${event} failed`, error);
      return null;
    });
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      set.delete(entry);
      if (set.size === 0) handlers.delete(event);
      registered.then((eventId) => {
        if (eventId !== null) invoke('event.unlisten', { event, eventId }).catch(() => {});
      });
    };
  }

  Object.defineProperty(window, '__korvale', {
    value: Object.freeze({ invoke, listen, __answer, __emit }),
    writable: false,
    configurable: false,
  });

  const EXTERNAL = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    const leaves = link.target === '_blank' || event.ctrlKey || event.shiftKey || event.metaKey;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!leaves || !EXTERNAL.includes(url.protocol)) return;
    event.preventDefault();
    invoke('opener.open_url', { url: url.href }).catch((error) => {
      console.error('opening a link failed', error);
    });
  });
})();
)js";
}

}  // namespace korvale::shell
