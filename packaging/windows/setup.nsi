; The Windows setup of Korvale for Editor: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\KorvaleLauncher with a Start-menu shortcut and an "Add or remove
; programs" entry. Built by makensis with these definitions (the build passes them):
;   PRODUCT    product name            VERSION    dotted version, "0.3.13"
;   PUBLISHER  publisher name          PROGRAM    path of the built KorvaleLauncher.exe
;   ICON       path of icon.ico        OUTFILE    path of the setup to write
;   APP_ID     the application identity the program's window takes on the taskbar
;   ABOUT_URL  the product's web address     HELP_LINK  where users get help (a mailto: address)
;   SIGNER     optional: a program that signs the file it is given in place (Authenticode)
; Switches: /S silent (nothing shown), /P passive (progress only, no questions; the launcher's
; self-update uses it, and the new launcher starts when the setup is done).
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!ifdef SIGNER
  ; The setup is signed once written; the uninstaller every time makensis writes it into the
  ; setup, since WriteUninstaller puts a fresh copy of it on the user's disk at every install.
  !finalize '"${SIGNER}" "%1"' = 0
  !uninstfinalize '"${SIGNER}" "%1"' = 0
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "Win\COM.nsh"
!include "Win\Propkey.nsh"

!define EXE "KorvaleLauncher.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvaleLauncher"
; The hidden window of a running launcher: closing it asks the launcher to end.
!define INSTANCE_WINDOW_CLASS "KorvaleLauncher.Instance"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\KorvaleLauncher"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var Passive
; Whether a launcher was running when the setup began: a silent setup starts it again when done.
Var WasRunning

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The page's six languages; the setup shows the one that matches the user's, else English.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "Korean"

LangString AskToClose ${LANG_ENGLISH} "${PRODUCT} is running. Select OK to close it and continue."
LangString AskToClose ${LANG_GERMAN} "${PRODUCT} läuft. Wählen Sie OK, um es zu schließen und fortzufahren."
LangString AskToClose ${LANG_FRENCH} "${PRODUCT} est en cours d'exécution. Choisissez OK pour le fermer et continuer."
LangString AskToClose ${LANG_ITALIAN} "${PRODUCT} è in esecuzione. Scegli OK per chiuderlo e continuare."
LangString AskToClose ${LANG_JAPANESE} "${PRODUCT} が実行中です。[OK] を選ぶと終了して続行します。"
LangString AskToClose ${LANG_KOREAN} "${PRODUCT}이(가) 실행 중입니다. 확인을 선택하면 종료하고 계속합니다."
LangString StillRunning ${LANG_ENGLISH} "${PRODUCT} did not close. Close it, then run this setup again. Nothing was changed."
LangString StillRunning ${LANG_GERMAN} "${PRODUCT} wurde nicht geschlossen. Schließen Sie es und starten Sie diese Installation erneut. Es wurde nichts geändert."
LangString StillRunning ${LANG_FRENCH} "${PRODUCT} ne s'est pas fermé. Fermez-le, puis relancez cette installation. Rien n'a été modifié."
LangString StillRunning ${LANG_ITALIAN} "${PRODUCT} non si è chiuso. Chiudilo, poi avvia di nuovo questa installazione. Non è stato modificato nulla."
LangString StillRunning ${LANG_JAPANESE} "${PRODUCT} が終了しませんでした。終了してから、このセットアップをもう一度実行してください。何も変更されていません。"
LangString StillRunning ${LANG_KOREAN} "${PRODUCT}이(가) 종료되지 않았습니다. 종료한 뒤 이 설치 프로그램을 다시 실행하세요. 변경된 내용은 없습니다."
LangString NotReplaced ${LANG_ENGLISH} "The program file could not be replaced. The installed version was kept."
LangString NotReplaced ${LANG_GERMAN} "Die Programmdatei konnte nicht ersetzt werden. Die installierte Version wurde beibehalten."
LangString NotReplaced ${LANG_FRENCH} "Le fichier du programme n'a pas pu être remplacé. La version installée a été conservée."
LangString NotReplaced ${LANG_ITALIAN} "Non è stato possibile sostituire il file del programma. La versione installata è stata mantenuta."
LangString NotReplaced ${LANG_JAPANESE} "プログラム ファイルを置き換えられませんでした。インストール済みのバージョンはそのままです。"
LangString NotReplaced ${LANG_KOREAN} "프로그램 파일을 바꿀 수 없습니다. 설치된 버전을 그대로 두었습니다."

LangString Installed ${LANG_ENGLISH} "Installed: $INSTDIR\${EXE}"
LangString Installed ${LANG_GERMAN} "Installiert: $INSTDIR\${EXE}"
LangString Installed ${LANG_FRENCH} "Installé : $INSTDIR\${EXE}"
LangString Installed ${LANG_ITALIAN} "Installato: $INSTDIR\${EXE}"
LangString Installed ${LANG_JAPANESE} "インストールしました: $INSTDIR\${EXE}"
LangString Installed ${LANG_KOREAN} "설치됨: $INSTDIR\${EXE}"

LangString RemoveData ${LANG_ENGLISH} "Also remove the data of ${PRODUCT}: the packages it downloaded, its settings and its logs? Your installed extensions stay."
LangString RemoveData ${LANG_GERMAN} "Auch die Daten von ${PRODUCT} entfernen: die heruntergeladenen Pakete, die Einstellungen und die Protokolle? Ihre installierten Erweiterungen bleiben erhalten."
LangString RemoveData ${LANG_FRENCH} "Supprimer aussi les données de ${PRODUCT} : les paquets téléchargés, ses réglages et ses journaux ? Vos extensions installées sont conservées."
LangString RemoveData ${LANG_ITALIAN} "Rimuovere anche i dati di ${PRODUCT}: i pacchetti scaricati, le impostazioni e i registri? Le estensioni installate restano."
LangString RemoveData ${LANG_JAPANESE} "${PRODUCT} のデータ (ダウンロードしたパッケージ、設定、ログ) も削除しますか? インストール済みの拡張機能はそのまま残ります。"
LangString RemoveData ${LANG_KOREAN} "${PRODUCT}의 데이터(다운로드한 패키지, 설정, 로그)도 제거할까요? 설치된 확장 프로그램은 그대로 남습니다."

LangString NotRemoved ${LANG_ENGLISH} "${PRODUCT} could not be removed: $INSTDIR\${EXE} is in use. Close ${PRODUCT} (it may be running on another desktop or for another user), then uninstall it again. Nothing was removed."
LangString NotRemoved ${LANG_GERMAN} "${PRODUCT} konnte nicht entfernt werden: $INSTDIR\${EXE} wird verwendet. Schließen Sie ${PRODUCT} (es läuft vielleicht auf einem anderen Desktop oder für einen anderen Benutzer) und deinstallieren Sie es erneut. Es wurde nichts entfernt."
LangString NotRemoved ${LANG_FRENCH} "${PRODUCT} n'a pas pu être supprimé : $INSTDIR\${EXE} est en cours d'utilisation. Fermez ${PRODUCT} (il tourne peut-être sur un autre bureau ou pour un autre utilisateur), puis désinstallez-le à nouveau. Rien n'a été supprimé."
LangString NotRemoved ${LANG_ITALIAN} "Non è stato possibile rimuovere ${PRODUCT}: $INSTDIR\${EXE} è in uso. Chiudi ${PRODUCT} (potrebbe essere in esecuzione su un altro desktop o per un altro utente), poi disinstallalo di nuovo. Non è stato rimosso nulla."
LangString NotRemoved ${LANG_JAPANESE} "${PRODUCT} を削除できませんでした: $INSTDIR\${EXE} は使用中です。${PRODUCT} を終了してから (別のデスクトップや別のユーザーで実行中の場合があります)、もう一度アンインストールしてください。何も削除されていません。"
LangString NotRemoved ${LANG_KOREAN} "${PRODUCT}을(를) 제거할 수 없습니다: $INSTDIR\${EXE}이(가) 사용 중입니다. ${PRODUCT}을(를) 종료한 뒤(다른 데스크톱이나 다른 사용자로 실행 중일 수 있습니다) 다시 제거하세요. 제거된 내용은 없습니다."

; EndRunningLauncher: makes sure no launcher runs from the folder before its files change. A
; launcher that is updating itself ends on its own once the page has shown "ready", so the setup
; first waits a moment; then it closes the launcher's hidden window, which ends the launcher (after
; asking, unless silent or passive). If the launcher is still there after that, the setup stops
; and changes nothing.
!macro END_RUNNING_LAUNCHER prefix
Function ${prefix}EndRunningLauncher
  Push $0
  Push $1
  Push $2
  FindWindow $0 "${INSTANCE_WINDOW_CLASS}"
  ${If} $0 <> 0
    StrCpy $WasRunning 1
    ${If} $Passive != 1
    ${AndIfNot} ${Silent}
      MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(AskToClose)" /SD IDOK IDOK +2
      Quit
    ${Else}
      ; The self-update: up to 5 s for the launcher to end by itself.
      StrCpy $1 0
      ${Do}
        Sleep 100
        IntOp $1 $1 + 1
        FindWindow $0 "${INSTANCE_WINDOW_CLASS}"
        ${If} $1 >= 50
          ${Break}
        ${EndIf}
      ${LoopUntil} $0 = 0
    ${EndIf}
  ${EndIf}
  ; Up to 30 s, asking again every few seconds.
  StrCpy $1 0
  ${DoWhile} $0 <> 0
    IntOp $2 $1 % 30
    ${If} $2 = 0
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 1
    ${If} $1 >= 300
      MessageBox MB_OK|MB_ICONSTOP "$(StillRunning)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    FindWindow $0 "${INSTANCE_WINDOW_CLASS}"
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro END_RUNNING_LAUNCHER ""
!insertmacro END_RUNNING_LAUNCHER "un."

Function .onInit
  StrCpy $Passive 0
  StrCpy $WasRunning 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/P" $R1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive = 1
    Abort
  ${EndIf}
FunctionEnd

; GiveShortcutIdentity: gives the shortcut on the stack the window's application identity, so
; that a launcher started from it, or pinned from Start, has one taskbar button with its window.
Function GiveShortcutIdentity
  Exch $R0
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
      ${IPersistFile::Load} $1 '("$R0",${STGM_READWRITE}).r4'
      ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
      ${If} $4 = 0
      ${AndIf} $2 P<> 0
        ; The text belongs to the PROPVARIANT, which frees it with CoTaskMemFree.
        System::Call 'shlwapi::SHStrDupW(w "${APP_ID}", *p.r4)'
        System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
        System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,r4)p.r4'
        ${IPropertyStore::SetValue} $2 '($3,$4)'
        ${IPropertyStore::Commit} $2 ""
        !insertmacro PropVariantClear $4
        System::Free $3
        System::Free $4
        ${IPersistFile::Save} $1 '("$R0",1)'
      ${EndIf}
      ${If} $2 P<> 0
        ${IUnknown::Release} $2 ""
      ${EndIf}
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  Pop $R0
FunctionEnd

Section "Install"
  Call EndRunningLauncher
  SetOutPath "$INSTDIR"
  SetOverwrite on

  ; The new program goes in beside the old one and takes its name only once the old one could be
  ; removed, so that a failure never leaves a half-copied program behind. The window of the
  ; running launcher closes a moment before its process ends: retry the removal for up to 30 s.
  ; The details list says what was installed, not the steps of the swap.
  SetDetailsPrint none
  File "/oname=${EXE}.new" "${PROGRAM}"
  StrCpy $1 0
  ${Do}
    ClearErrors
    ${If} ${FileExists} "$INSTDIR\${EXE}"
      Delete "$INSTDIR\${EXE}"
    ${EndIf}
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 1
    ${If} $1 >= 300
      Delete "$INSTDIR\${EXE}.new"
      SetDetailsPrint both
      MessageBox MB_OK|MB_ICONSTOP "$(NotReplaced)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Loop}
  Rename "$INSTDIR\${EXE}.new" "$INSTDIR\${EXE}"
  SetDetailsPrint both
  DetailPrint "$(Installed)"

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  Push "$SMPROGRAMS\${PRODUCT}.lnk"
  Call GiveShortcutIdentity

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_URL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${HELP_LINK}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  ; The silent uninstall runs in place (_?=) rather than from a copy in a temp folder, so that
  ; its process is the one that does the work: the caller waits for the removal and gets its
  ; exit code (0 removed, 2 could not be removed).
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Interactive and passive installs start the launcher when done; a silent one only when it
  ; ended a running launcher, so that an update by IT leaves the user with a running launcher. A
  ; passive install is the self-update: the new launcher takes over the options of the one that
  ; ran the update and removes the downloaded setup once this one has ended.
  ${If} $Passive = 1
    Exec '"$INSTDIR\${EXE}" --after-update'
  ${ElseIfNot} ${Silent}
  ${OrIf} $WasRunning = 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
SectionEnd

; The uninstaller removes the program, its shortcut and its entry. The installed extensions are
; the user's and stay. The launcher's own data, the downloaded packages (%APPDATA%\KorvaleLauncher)
; and the window's profile with the page language and the logs (%LOCALAPPDATA%\KorvaleLauncher),
; go too when the user says so; a silent uninstall keeps them.
Section "Uninstall"
  Call un.EndRunningLauncher
  ; The program first, and nothing else until it is gone: a launcher this uninstaller could not
  ; reach (on another desktop, say) keeps its file open. Then the uninstaller says so and keeps
  ; everything, its entry included, so that the user can end it and uninstall again.
  StrCpy $1 0
  ${Do}
    ClearErrors
    ${If} ${FileExists} "$INSTDIR\${EXE}"
      Delete "$INSTDIR\${EXE}"
    ${EndIf}
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 1
    ${If} $1 >= 50
      MessageBox MB_OK|MB_ICONSTOP "$(NotRemoved)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Loop}
  Delete "$INSTDIR\${EXE}.new"
  Call un.RemoveUninstaller
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  MessageBox MB_YESNO|MB_ICONQUESTION "$(RemoveData)" /SD IDNO IDNO +3
  RMDir /r "$APPDATA\KorvaleLauncher"
  RMDir /r "$LOCALAPPDATA\KorvaleLauncher"
SectionEnd

; RemoveUninstaller: deletes the uninstaller from the program's folder. An uninstaller running in
; place (the silent uninstall) cannot delete its own file: a copy of it in the temp folder deletes
; that file and the folder once this one has ended, while the program, its shortcut and its entry
; are already gone.
Function un.RemoveUninstaller
  ClearErrors
  Delete "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    GetTempFileName $0
    Delete $0
    StrCpy $0 "$0.exe"
    CopyFiles /SILENT "$EXEPATH" $0
    Exec '"$0" /S /REMOVEFOLDER _?=$INSTDIR'
  ${EndIf}
FunctionEnd

; RemoveFolder: the copy's work, up to 30 s for the uninstaller it was started by to end.
Function un.RemoveFolder
  StrCpy $1 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${Errors}
    ${OrIf} $1 >= 300
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 1
  ${Loop}
  RMDir "$INSTDIR"
FunctionEnd

Function un.onInit
  StrCpy $Passive 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEFOLDER" $R1
  ${IfNot} ${Errors}
    Call un.RemoveFolder
    Quit
  ${EndIf}
FunctionEnd
