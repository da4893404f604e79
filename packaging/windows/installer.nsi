; The per-user Windows installer. `cmake --build build-windows --target installer` stages the
; installed layout with `cmake --install` and passes on the command line:
;   VERSION, VERSION_QUAD (four numbers), STAGE (the staged layout), OUTFILE, ICON, PUBLISHER,
;   APP_ID, MINIMUM_RUNTIME, RUNTIME_PAGE, INSTALLER_NOTICE_FILE.
; Switches besides NSIS's own /S and /D=: /LAUNCH starts the program at the end of a silent run.
Unicode true
; The 32-bit stub does nothing on a 64-bit-only system and still exits 0.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

!define NAME "QUARN Backup Tavorin"
!define PROGRAM "quarn-backup-tavorin.exe"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "QUARN_Backup_Tavorin"
; The program's settings folder, and the file in it where the installer leaves which runtime
; problem the user was asked about.
!define SETTINGS_FOLDER "$LOCALAPPDATA\QUARN_Backup_Tavorin"
; The exit code of a silent run that found the program running, and so changed nothing.
!define EXIT_PROGRAM_RUNNING 3

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; An upgrade goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "This installs ${NAME} ${VERSION} for you alone, in$\r$\n$INSTDIR$\r$\n$\r$\nNo administrator rights are needed. Installing over an older version keeps your settings and snapshots.$\r$\n$\r$\nClick Install to install it."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${NAME}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes ${NAME}: its program files, its Start-menu shortcut, its entry in Installed apps and its start at log-on.$\r$\n$\r$\nKept: your settings and the dashboard's web-view data (both in $LOCALAPPDATA\QUARN_Backup_Tavorin, the web view's in its WebView2 folder), and every snapshot in your backup folder."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Pushes 1 while a program runs from the files that an install or an uninstall replaces: the
; desktop program, or quarn.exe (quarn watch, for one). A port that another program holds, or a copy
; that another user runs from a folder of their own, is no copy of these files. Uses $0 to $6.
!macro PROGRAM_IS_RUNNING un
Function ${un}ProgramIsRunning
  StrCpy $6 0
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r0'  ; TH32CS_SNAPPROCESS
  ${If} $0 P<> -1
    ; PROCESSENTRY32W as x64 lays it out: its size first, the image's name at byte 44, 568 in all.
    System::Call '*(&l4, i, i, i, p, i, i, i, i, i, &w260, i) p .r1'
    System::Call 'kernel32::Process32FirstW(p r0, p r1) i .r2'
    ${DoWhile} $2 <> 0
      System::Call '*$1(i, i, i .r3, i, p, i, i, i, i, i, &w260 .r4)'
      ${If} $4 == "${PROGRAM}"
      ${OrIf} $4 == "quarn.exe"
        StrCpy $5 $4
        System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r3) p .r3'  ; PROCESS_QUERY_LIMITED_INFORMATION
        ${If} $3 P<> 0
          System::Call 'kernel32::QueryFullProcessImageNameW(p r3, i 0, w .r4, *i ${NSIS_MAX_STRLEN}) i .r2'
          System::Call 'kernel32::CloseHandle(p r3)'
          ${If} $2 <> 0
          ${AndIf} $4 == "$INSTDIR\bin\$5"
            StrCpy $6 1
            ${ExitDo}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p r0, p r1) i .r2'
    ${Loop}
    System::Free $1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Push $6
FunctionEnd

; Returns once the program is not running. The user ends it from its tray; it is never ended
; from here. A silent run cannot ask and quits with EXIT_PROGRAM_RUNNING, having changed nothing.
Function ${un}WaitForProgramEnd
  ${Do}
    Call ${un}ProgramIsRunning
    Pop $0
    ${If} $0 = 0
      Return
    ${EndIf}
    ${If} ${Silent}
      SetErrorLevel ${EXIT_PROGRAM_RUNNING}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} is running from the folder that this changes.$\r$\n$\r$\nEnd it from its icon in the notification area (right-click, Exit Completely), and end any quarn command that runs (quarn watch, for one), then click Retry." IDRETRY +3
    SetErrorLevel ${EXIT_PROGRAM_RUNNING}
    Quit
  ${Loop}
FunctionEnd
!macroend
!insertmacro PROGRAM_IS_RUNNING ""
!insertmacro PROGRAM_IS_RUNNING "un."

; Asks the installed WebView2Loader.dll, as the program does, which runtime it would use. When there
; is none, or one older than the program accepts, says so and offers Microsoft's download page.
Function CheckRuntime
  StrCpy $3 ""  ; the runtime's version
  StrCpy $5 ""  ; what is wrong with it
  System::Call 'kernel32::LoadLibraryExW(w "$INSTDIR\bin\WebView2Loader.dll", p 0, i 0x8) p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::GetProcAddress(p r0, m "GetAvailableCoreWebView2BrowserVersionString") p .r1'
    ${If} $1 P<> 0
      System::Call '::$1(p 0, *p .r2) i .r1'
      ${If} $1 = 0
      ${AndIf} $2 P<> 0
        System::Call 'kernel32::lstrcpynW(w .r3, p r2, i ${NSIS_MAX_STRLEN})'
        System::Call 'ole32::CoTaskMemFree(p r2)'
      ${EndIf}
    ${EndIf}
    ${If} $3 != ""
      System::Call 'kernel32::GetProcAddress(p r0, m "CompareBrowserVersions") p .r1'
      ${If} $1 P<> 0
        System::Call '::$1(w r3, w "${MINIMUM_RUNTIME}", *i .r4) i .r1'
        ${If} $1 = 0
        ${AndIf} $4 < 0
          StrCpy $5 "${NAME} needs the Microsoft Edge WebView2 Runtime ${MINIMUM_RUNTIME} or newer for its dashboard; this computer has $3."
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::FreeLibrary(p r0)'
  ${EndIf}
  ${If} $3 == ""
    StrCpy $5 "${NAME} needs the Microsoft Edge WebView2 Runtime for its dashboard, and it is not installed on this computer."
  ${EndIf}
  ${If} $5 != ""
    MessageBox MB_YESNO|MB_ICONINFORMATION "$5$\r$\n$\r$\nUntil it is, the program runs in the notification area and Auto-Pilot keeps saving your worlds.$\r$\n$\r$\nOpen Microsoft's download page for the runtime now?" /SD IDNO IDNO +2
    ExecShell "open" "${RUNTIME_PAGE}"
    ; The program asks about the same problem only when the user was not asked here.
    ${IfNot} ${Silent}
      ${If} $3 == ""
        StrCpy $5 "missing"
      ${Else}
        StrCpy $5 "too old: $3"
      ${EndIf}
      CreateDirectory "${SETTINGS_FOLDER}"
      FileOpen $6 "${SETTINGS_FOLDER}\${INSTALLER_NOTICE_FILE}" w
      ${IfNot} ${Errors}
        FileWrite $6 "$5"
        FileClose $6
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; Gives the shortcut at $0 the program's application identity, so the taskbar groups it with the
; program's windows and tray icon.
Function SetShortcutAppId
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r1 ""
  ${If} $1 P<> 0
    ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
    ${If} $2 P<> 0
      ${IPersistFile::Load} $2 '("$0",${STGM_READWRITE}).r3'
      ${If} $3 = 0
        ${IUnknown::QueryInterface} $1 '("${IID_IPropertyStore}",.r3)'
        ${If} $3 P<> 0
          System::Call 'shlwapi::SHStrDupW(w "${APP_ID}", *p .r4) i .r5'
          ${If} $5 = 0
            System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r5'
            System::Call '*(&i2 ${VT_LPWSTR}, &i6 0, p r4, &i8 0) p .r6'
            ${IPropertyStore::SetValue} $3 '($5,$6)'
            ${IPropertyStore::Commit} $3 ""
            System::Free $5
            System::Free $6
            System::Call 'ole32::CoTaskMemFree(p r4)'
          ${EndIf}
          ${IUnknown::Release} $3 ""
        ${EndIf}
        ${IPersistFile::Save} $2 '("$0",1)'
      ${EndIf}
      ${IUnknown::Release} $2 ""
    ${EndIf}
    ${IUnknown::Release} $1 ""
  ${EndIf}
FunctionEnd

Function StartProgram
  Exec '"$INSTDIR\bin\${PROGRAM}"'
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call WaitForProgramEnd
FunctionEnd

Section "Install"
  ; The program may have been started while the welcome page was up.
  Call WaitForProgramEnd
  SetOutPath "$INSTDIR\bin"
  File "${STAGE}/bin/${PROGRAM}"
  File "${STAGE}/bin/quarn.exe"
  File "${STAGE}/bin/WebView2Loader.dll"
  ; The loader's licence, which it may be passed on only with.
  File "${STAGE}/bin/LICENSE.txt"
  SetOutPath "$INSTDIR\share\quarn-backup-tavorin"
  File "${STAGE}/share/quarn-backup-tavorin/index.html"
  File "${STAGE}/share/quarn-backup-tavorin/logo.ico"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\bin\${PROGRAM}" "" "$INSTDIR\share\quarn-backup-tavorin\logo.ico" 0
  StrCpy $0 "${SHORTCUT}"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\share\quarn-backup-tavorin\logo.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call CheckRuntime
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/LAUNCH" $1
    ${IfNot} ${Errors}
      Call StartProgram
    ${EndIf}
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
  Call un.WaitForProgramEnd
FunctionEnd

; Removes what the installer put down, by name, and the folders only when they are then empty:
; the settings folder and the snapshots live elsewhere and are never touched.
Section "Uninstall"
  Delete "$INSTDIR\bin\${PROGRAM}"
  Delete "$INSTDIR\bin\quarn.exe"
  Delete "$INSTDIR\bin\WebView2Loader.dll"
  Delete "$INSTDIR\bin\LICENSE.txt"
  RMDir "$INSTDIR\bin"
  Delete "$INSTDIR\share\quarn-backup-tavorin\index.html"
  Delete "$INSTDIR\share\quarn-backup-tavorin\logo.ico"
  RMDir "$INSTDIR\share\quarn-backup-tavorin"
  RMDir "$INSTDIR\share"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The per-user programs folder, when this was its only program.
  RMDir "$LOCALAPPDATA\Programs"

  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
SectionEnd
