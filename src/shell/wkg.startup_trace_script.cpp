// The script the web view runs at the start of the page's document while the start-up trace is on
// (bridge/startup_trace.h). It tells the native side, over the script message handler
// "korvaleTrace", when the document started and was parsed, the page's own performance marks
// ("script started", "shell rendered"), its first paints, the first finished font loads and the
// load event, each at the page's own time (milliseconds since 1970).
#include "shell/wkg.webview.h"

namespace korvale::shell {

const char* startup_trace_script() {
  return R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.korvaleTrace;
  if (!handler) return;
  const tell = (step, at) =>
    handler.postMessage(JSON.stringify({ step, time: performance.timeOrigin + at }));
  tell('document started', performance.now());
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) tell(entry.name, entry.startTime);
    }).observe({ entryTypes: ['mark', 'paint'] });
  } catch (error) {
    tell(`no performance observer: ${error}`, performance.now());
  }
  document.addEventListener('DOMContentLoaded', () => tell('document parsed', performance.now()));
  window.addEventListener('load', () => tell('load event', performance.now()));
  if (document.fonts) {
    let loads = 0;
    document.fonts.addEventListener('loadingdone', (event) => {
      if (++loads <= 3)
        tell(`fonts loaded (${event.fontfaces.length} faces)`, performance.now());
    });
  }
})();)js";
}

}  // namespace korvale::shell
