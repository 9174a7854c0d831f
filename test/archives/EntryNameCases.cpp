#include "EntryNameCases.h"

std::vector<std::string> EntryNameLocales() {
#if defined(_WIN32)
  return {"C", ".1252"};
#else
  return {"C", "C.UTF-8"};
#endif
}

std::string LocaleLabel(const std::string& locale) {
  if (locale == ".1252") {
    return "code_page_1252";
  }
  std::string label = locale;
  for (char& c : label) {
    if (c == '.' || c == '-') {
      c = '_';
    }
  }
  return label;
}

std::vector<EntryNameCase> EntryNameCases(const std::string& locale) {
  // "Se\xA4or.txt": "Señor.txt" as a DOS archiver stored it, in code page 437.
#if defined(_WIN32)
  const std::string dos = locale == "C" ? "Se\xC2\xA4or.txt" : "Se\xC3\xB1or.txt";  // ¤ or ñ
  const std::string dosShown = dos;
#else
  (void)locale;
  const std::string dos = "Se\xA4or.txt";
  const std::string dosShown = "Se\xEF\xBF\xBDor.txt";
#endif
  const std::string japanese =
      "\xE3\x83\xAD\xE3\x82\xB0/\xE3\x82\xAF\xE3\x83\xA9\xE3\x83\x83"
      "\xE3\x82\xB7\xE3\x83\xA5\xE5\xA0\xB1\xE5\x91\x8A.txt";  // ログ/クラッシュ報告.txt
  const std::string latin = "logs/caf\xC3\xA9-na\xC3\xAFve.txt";  // café-naïve
  const std::string emoji = "notes/\xF0\x9F\xA6\x8A fox.txt";     // U+1F98A
  const std::string resume = "r\xC3\xA9sum\xC3\xA9.txt";          // résumé
  return {
      {"ascii", {"crash/stack.txt", false, "", "stack\n"}, "crash/stack.txt", "crash/stack.txt"},
      {"latin_accents_marked_utf8", {latin, true, "", "latin\n"}, latin, latin},
      {"japanese_marked_utf8", {japanese, true, "", "japanese\n"}, japanese, japanese},
      {"emoji_marked_utf8", {emoji, true, "", "emoji\n"}, emoji, emoji},
      {"code_page_437_not_marked", {"Se\xA4or.txt", false, "", "dos\n"}, dos, dosShown},
      {"info_zip_unicode_path", {"r\x82sum\x82.txt", false, resume, "info-zip\n"}, resume, resume},
  };
}
