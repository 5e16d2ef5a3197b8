// The Korean texts of the page.
import type { TextTable } from '../table';

export const ko: TextTable = {
  brand: {
    name: "Korvale for Editor",
  },
  nav: {
    myPlugins: "내 플러그인",
    apps: "앱",
    updates: "업데이트",
    settings: "설정",
  },
  sidebar: {
    hostApps: "호스트 앱",
    detecting: "검색 중…",
  },
  status: {
    lastChecked: "마지막 확인: {time}",
    neverChecked: "아직 확인 안 됨",
    refresh: "새로고침",
  },
  panel: {
    countSuffix: "{n} 개",
  },
  emptyState: {
    myPluginsTitle: "설치된 플러그인이 없습니다",
    myPluginsHint: "앱에서 플러그인을 설치해보세요",
    browseApps: "Apps 보러가기",
    appsTitle: "사용 가능한 플러그인이 없습니다",
    appsHint: "manifest 를 확인해주세요",
    updatesTitle: "모든 플러그인이 최신입니다",
    updatesHint: "업데이트 가능한 항목이 생기면 여기에 표시됩니다",
    manifestErrorTitle: "manifest 를 불러오지 못했습니다",
  },
  plugin: {
    installedLabel: "설치:",
    latestLabel: "최신:",
    install: "설치",
    update: "업데이트",
    open: "{host} 열기",
    openLaunchFailed: "{host}을(를) 열 수 없습니다: {message}",
    remove: "제거",
    cancel: "취소",
    hostRequired: "{host} 필요",
    installOptions: "설치 옵션",
    installForMe: "나만 사용",
    installForMeHint: "사용자 영역 · 관리자 권한 불필요",
    installForAll: "모든 사용자",
    installForAllHint: "시스템 전체 · 관리자 권한 필요할 수 있음",
    inProgress: "진행 중…",
    phaseDownloading: "다운로드",
    phaseVerifying: "검증",
    phaseInstalling: "설치",
    phaseDone: "완료",
  },
  update: {
    newVersion: "새 버전 v{version} 사용 가능",
    currentVersion: "(현재 v{current})",
    installNow: "지금 설치 + 재시작",
    downloading: "다운로드 중…",
    installing: "설치 중… (앱이 곧 재시작됩니다)",
    ready: "설치 완료, 재시작 중…",
    failed: "업데이트 실패: {message}",
    retry: "다시 시도",
    close: "닫기",
  },
  settings: {
    languageHeading: "언어",
    languageHint: "선택 즉시 적용됩니다. 이 PC 에 저장됩니다.",
    aboutHeading: "정보",
    aboutBody: "Korvale for Editor v{version}",
  },
};
