#pragma once
// The 30 short texts of the sibling sound module's hand-off, in Japanese and English. The
// language is Japanese only when the first preferred language is exactly "ja" (a region, as in
// "ja_JP", selects English). Preferred languages come from the environment: the first entry of
// LANGUAGE, else LANG, without its codeset and modifier.

#include <string>

class Y3LocalizedMessage {
public:
    static constexpr int kCount = 30;

    // The first preferred language ("en" when the environment names none, or "C"/"POSIX").
    static std::string preferredLanguage();
    static bool isPreferredLanguageJapanese();
    // The text of the index in the preferred language; "" for an index outside 0..29.
    static std::string getText(int index);
    // The text in a given language table (true: Japanese).
    static std::string getText(int index, bool japanese);
};
