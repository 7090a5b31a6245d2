#pragma once
// The rating prompt: after enough uses (and days, and significant events, where those count),
// a dismissible prompt in the window asks the person to rate the program on a page named in the
// settings ("rating_page_url", an http or https address; without one it never shows). "Remind Me Later" waits the reminding
// time; "No, Thanks" and "Rate" end it for this version. Uses are counted at launch (told 3 s
// after launch) and at each return to the foreground. State lives in the user defaults.
// Main thread only.

#include "platform/foundation/UserDefaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class AlertController;
}

class RatingPrompt {
public:
    struct Settings {
        std::string storeIdentifier;
        double daysUntilPrompt = -1;          // -1: no condition on days
        int usesUntilPrompt = 30;             // -1: no condition on uses
        int significantEventsUntilPrompt = -1;  // -1: no condition on events
        double timeBeforeReminding = 5;       // days
        bool debug = false;                   // shows at every launch notice (testing the prompt)
    };

    static constexpr const char* kPageKey = "rating_page_url";
    static constexpr const char* kFirstUseKey = "rating_first_use";          // seconds since 1970
    static constexpr const char* kUseCountKey = "rating_use_count";
    static constexpr const char* kEventCountKey = "rating_significant_events";
    static constexpr const char* kReminderKey = "rating_reminder_requested";  // seconds since 1970
    static constexpr const char* kDeclinedKey = "rating_declined";
    static constexpr const char* kRatedKey = "rating_rated_version";
    static constexpr const char* kVersionKey = "rating_tracked_version";
    static constexpr double kLaunchDelay = 3.0;
    static constexpr const char* kTitle = "Enjoying Veldrin?";
    static constexpr const char* kMessage =
        "If you enjoy playing Veldrin, would you take a moment to rate it? It won't take more than a minute.";

    RatingPrompt(platform::UserDefaults& defaults, Settings settings, std::string version);

    // Seconds since 1970 (the wall clock unless replaced).
    void setClock(std::function<double()> clock) { mClock = std::move(clock); }
    // Shows the prompt (true when shown); the default presents an alert over the key window.
    void setPresenter(std::function<bool(RatingPrompt&)> presenter) { mPresenter = std::move(presenter); }
    // Opens the page (the default asks the desktop).
    void setOpener(std::function<bool(const std::string&)> opener) { mOpener = std::move(opener); }

    void appLaunched(bool canPromptForRating);
    void appEnteredForeground(bool canPromptForRating);
    void userDidSignificantEvent(bool canPromptForRating);

    bool ratingConditionsHaveBeenMet() const;
    // The page of the setting when it is an http or https address without blanks.
    std::optional<std::string> pageURL() const;
    int useCount() const;
    bool isShowing() const { return mShowing; }

    // The prompt's three answers.
    void rate();
    void remindLater();
    void decline();

    // An alert with the three answers wired to this prompt.
    std::shared_ptr<platform::ui::AlertController> makeAlert();

private:
    void count(const char* key);
    void maybeShow(bool canPrompt);
    double now() const;

    platform::UserDefaults& mDefaults;
    Settings mSettings;
    std::string mVersion;
    std::function<double()> mClock;
    std::function<bool(RatingPrompt&)> mPresenter;
    std::function<bool(const std::string&)> mOpener;
    bool mShowing = false;
};
