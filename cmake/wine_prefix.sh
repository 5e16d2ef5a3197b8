#!/bin/sh
# wine_prefix.sh create|remove <folder>: makes a fresh Wine prefix and leaves a persistent
# wineserver running for it, or ends that server and deletes the prefix.
set -eu
action=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
# No Mono, Gecko or desktop menu entries: the suites need none of them.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

case "$action" in
  create)
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    # One server for the whole run, kept until `remove`. Wine's own background programs start
    # with the prefix and live as long as the server: their output goes to a log, since an
    # inherited pipe would keep the test that started them from ending.
    log="$WINEPREFIX.log"
    wineserver -p </dev/null >"$log" 2>&1
    if ! wine wineboot -i </dev/null >>"$log" 2>&1; then
      cat "$log" >&2
      exit 1
    fi
    # Windows without a display: Wine's null graphics driver lets the suites create, show, find
    # and close windows with no X server. It applies to processes started after a server restart.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >>"$log" 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wineserver -p </dev/null >>"$log" 2>&1
    # The background programs start again with the first program after the restart: wineboot
    # here, so that their output goes to the log too.
    wine wineboot </dev/null >>"$log" 2>&1
    ;;
  remove)
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
    fi
    ;;
  *)
    echo "usage: $0 create|remove <folder>" >&2
    exit 2
    ;;
esac
