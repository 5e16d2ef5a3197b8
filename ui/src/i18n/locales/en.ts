// The English texts of the page.
import type { TextTable } from '../table';

export const en: TextTable = {
  brand: {
    name: "Korvale for Editor",
  },
  nav: {
    myPlugins: "My plugins",
    apps: "Apps",
    updates: "Updates",
    settings: "Settings",
  },
  sidebar: {
    hostApps: "Host apps",
    detecting: "Detecting…",
  },
  status: {
    lastChecked: "Last checked: {time}",
    neverChecked: "Not checked yet",
    refresh: "Refresh",
  },
  panel: {
    countSuffix: "{n} item(s)",
  },
  emptyState: {
    myPluginsTitle: "No plugins installed",
    myPluginsHint: "Install one from Apps",
    browseApps: "Browse Apps",
    appsTitle: "No plugins available",
    appsHint: "Check the manifest",
    updatesTitle: "All plugins are up to date",
    updatesHint: "Available updates will appear here",
    manifestErrorTitle: "Failed to load manifest",
  },
  plugin: {
    installedLabel: "Installed:",
    latestLabel: "Latest:",
    install: "Install",
    update: "Update",
    open: "Open in {host}",
    openLaunchFailed: "Couldn't launch {host}: {message}",
    remove: "Remove",
    cancel: "Cancel",
    hostRequired: "{host} required",
    installOptions: "Install options",
    installForMe: "Install for me only",
    installForMeHint: "User-scope · no admin required",
    installForAll: "Install for all users",
    installForAllHint: "System-wide · may require admin",
    inProgress: "Working…",
    phaseDownloading: "Downloading",
    phaseVerifying: "Verifying",
    phaseInstalling: "Installing",
    phaseDone: "Done",
  },
  update: {
    newVersion: "New version v{version} available",
    currentVersion: "(current v{current})",
    installNow: "Install + restart",
    downloading: "Downloading…",
    installing: "Installing… (app will restart shortly)",
    ready: "Install complete, restarting…",
    failed: "Update failed: {message}",
    retry: "Retry",
    close: "Close",
  },
  settings: {
    languageHeading: "Language",
    languageHint: "Changes apply immediately. Your choice is saved on this device.",
    aboutHeading: "About",
    aboutBody: "Korvale for Editor v{version}",
  },
};
