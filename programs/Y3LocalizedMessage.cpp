/*
 * Holds a fixed table of thirty Japanese and English text pairs, indexed by message number, and
 * picks one column from the process environment. The one-argument getText asks preferredLanguage
 * on every call, so a change to LANGUAGE or LANG takes effect at the next lookup. The two-argument
 * getText lets callers and tests choose the column directly.
 */
#include "programs/Y3LocalizedMessage.h"

#include <cstdlib>

namespace {

// One message in both languages. Its position in kRows is the number callers pass: the install
// alert uses 21 and 22, the removal alert 23 and 24.
struct Row {
    const char* japanese;
    const char* english;
};

// Rows 21 and 23 name the studio application's sound module; rows 25 and 28 are empty.
constexpr Row kRows[Y3LocalizedMessage::kCount] = {
    {"新規", "New"},
    {"開く", "Open"},
    {"保存", "Save"},
    {"別名で保存", "Save As"},
    {"インポート", "Import"},
    {"エクスポート", "Export"},
    {"ライブラリサービスからインポート", "Import from the Library Service"},
    {"ライブラリサービスへエクスポート", "Export to the Library Service"},
    {"音源モジュールからインポート", "Import from the Sound Module"},
    {"iTunes 経由で音源モジュールの全データファイルをインポートします。",
     "Import the sound module's all-data files via iTunes."},
    {"iTunes 経由で syx ファイルをインポートします。", "Import syx files via iTunes."},
    {"Combination 音色と Program 音色を User Card に読み込み、音源モジュールのグローバル設定を更新します。実行しますか？",
     "The Combination and Program sounds will be loaded to the User Card and the sound module's global settings "
     "will be updated. Do you want to continue?"},
    {"Combination 音色を User Card に読み込みます。実行しますか？",
     "The Combination sounds will be loaded to the User Card. Do you want to continue?"},
    {"Program 音色を User Card に読み込みます。実行しますか？",
     "The Program sounds will be loaded to the User Card. Do you want to continue?"},
    {"音源モジュールのグローバル設定を読み込みます。実行しますか？",
     "The sound module's global settings will be loaded. Do you want to continue?"},
    {"syx ファイルを読み込みました。", "The syx file was loaded."},
    {"読み込みに失敗しました。", "Unable to load the syx file."},
    {"戻る", "Back"},
    {"削除", "Delete"},
    {"「よく使われるプログラムの一覧」はまだダウンロードされていません。\nネットワークに接続して最新のチャートを手に入れましょう。",
     "Popular program list is not downloaded yet.\nConnect network to get the latest chart."},
    {"製品情報", "Product Page"},
    {"Fenwox Studio \"Y3 Module\"", "Fenwox Studio \"Y3 Module\""},
    {"インストール中...", "Installing..."},
    {"Fenwox Studio \"Y3 Module\"", "Fenwox Studio \"Y3 Module\""},
    {"アンインストール中...", "Uninstalling..."},
    {"", ""},
    {"Fenwox Studio の音源モジュールを起動できませんでした。修復ボタンを押してから、アプリケーションを再起動してください。",
     "The sound module of Fenwox Studio could not start. Press the Fix button, then restart the application."},
    {"修復", "Fix"},
    {"", ""},
    {"RANKING", "POPULAR"},
};

std::string firstEntry(const char* value) {
    // getenv returns null for an unset variable, which reads here as an empty language.
    if (value == nullptr) return {};
    std::string s(value);
    const size_t colon = s.find(':');
    // LANGUAGE holds a colon-separated list and only its first entry counts, so "ja:en" gives
    // "ja".
    return colon == std::string::npos ? s : s.substr(0, colon);
}

}  // namespace

std::string Y3LocalizedMessage::preferredLanguage() {
    std::string language = firstEntry(std::getenv("LANGUAGE"));
    // An empty first entry falls back to LANG. This covers LANGUAGE being unset, set to "", or
    // starting with ':'.
    if (language.empty()) language = firstEntry(std::getenv("LANG"));
    // "ja_JP.UTF-8@modifier" -> "ja_JP"
    const size_t cut = language.find_first_of(".@");
    if (cut != std::string::npos) language.resize(cut);
    // Because the codeset is cut first, "C.UTF-8" becomes "C" and reads as "en".
    if (language.empty() || language == "C" || language == "POSIX") return "en";
    return language;
}

bool Y3LocalizedMessage::isPreferredLanguageJapanese() { return preferredLanguage() == "ja"; }

std::string Y3LocalizedMessage::getText(int index) { return getText(index, isPreferredLanguageJapanese()); }

std::string Y3LocalizedMessage::getText(int index, bool japanese) {
    // Both bounds are checked, so a negative index never reaches the array.
    if (index < 0 || index >= kCount) return {};
    // The row's text is copied into a std::string; rows 25 and 28 give "".
    return japanese ? kRows[index].japanese : kRows[index].english;
}
