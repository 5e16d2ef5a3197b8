/*
 * Holds a message and two button labels for each of six languages in a compile-time table and
 * picks one entry by language code. The lookup returns a reference into the table, which lives as
 * long as the program, so callers need neither copy the texts nor take a lock. Each message quotes
 * its own button labels, so a label and the message beside it have to change together.
 */
#include "windows/default_browser_notice.h"

#include <array>
#include <utility>

namespace korvale::windows {
namespace {

using Entry = std::pair<std::string_view, DefaultBrowserNotice>;

// English first: the one for any other language.
constexpr std::array<Entry, 6> kNotices = {{
    {"en",
     {"Korvale for Editor opened in your default browser, because neither Microsoft Edge nor "
      "Google Chrome could be started.\n\nIt keeps running while this message is open. Choose "
      "\"Show the page\" to open it again, or \"Quit Korvale for Editor\" when you are done.",
      "Show the page", "Quit Korvale for Editor"}},
    {"ko",
     {"Microsoft Edge와 Google Chrome을 모두 시작할 수 없어 Korvale for Editor를 기본 "
      "브라우저에서 열었습니다.\n\n이 메시지가 열려 있는 동안 Korvale for Editor는 계속 "
      "실행됩니다. 다시 열려면 \"페이지 보기\"를, 다 사용하셨으면 \"Korvale for Editor "
      "종료\"를 선택해 주세요.",
      "페이지 보기", "Korvale for Editor 종료"}},
    {"ja",
     {"Microsoft Edge も Google Chrome も起動できなかったため、Korvale for Editor "
      "を既定のブラウザーで開きました。\n\nこのメッセージが開いている間、Korvale for Editor "
      "は動作し続けます。もう一度開くには「ページを表示」を、終わったら「Korvale for Editor "
      "を終了」を選んでください。",
      "ページを表示", "Korvale for Editor を終了"}},
    {"de",
     {"Korvale for Editor wurde in Ihrem Standardbrowser geöffnet, weil weder Microsoft Edge "
      "noch Google Chrome gestartet werden konnte.\n\nDas Programm läuft weiter, solange diese "
      "Meldung geöffnet ist. Wählen Sie „Seite anzeigen“, um die Seite erneut zu öffnen, oder "
      "„Korvale for Editor beenden“, wenn Sie fertig sind.",
      "Seite anzeigen", "Korvale for Editor beenden"}},
    {"fr",
     {"Korvale for Editor s'est ouvert dans votre navigateur par défaut, car ni Microsoft Edge "
      "ni Google Chrome n'ont pu être démarrés.\n\nIl reste actif tant que ce message est "
      "ouvert. Choisissez « Afficher la page » pour la rouvrir, ou « Quitter Korvale for "
      "Editor » lorsque vous avez terminé.",
      "Afficher la page", "Quitter Korvale for Editor"}},
    {"it",
     {"Korvale for Editor è stato aperto nel browser predefinito, perché non è stato possibile "
      "avviare né Microsoft Edge né Google Chrome.\n\nResta in esecuzione finché questo "
      "messaggio è aperto. Scegli «Mostra la pagina» per riaprirla, oppure «Esci da Korvale for "
      "Editor» quando hai finito.",
      "Mostra la pagina", "Esci da Korvale for Editor"}},
}};

}  // namespace

const DefaultBrowserNotice& default_browser_notice(std::string_view language) {
  // Both names bind to the table entry itself. Iterating by value would return a reference to a
  // copy that is gone once the loop moves on.
  for (const auto& [code, notice] : kNotices) {
    // The match is exact and case-sensitive: "de" finds the fourth entry, while "DE", "de-AT" and
    // an empty code match nothing and get English.
    if (code == language)
      return notice;
  }
  return kNotices.front().second;
}

}  // namespace korvale::windows
