/*
 * Decides when to ask the person to rate the program and keeps the answer in the user defaults.
 * Each of the three notice methods first raises a use or event counter, then maybeShow checks
 * ratingConditionsHaveBeenMet and hands the prompt to a presenter. By default the presenter shows
 * the alert from makeAlert over the key window. The alert's buttons call rate, remindLater or
 * decline, and each clears the showing flag and stores the answer. All counters and answers start
 * again when the stored tracked version differs from the version passed to the constructor.
 */
#include "app/RatingPrompt.h"

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <chrono>

namespace {
// Seconds in a day. Settings given in days are multiplied by it so they can be compared with the
// stored times, which are in seconds since 1970.
constexpr double kDay = 86400.0;
}

RatingPrompt::RatingPrompt(platform::UserDefaults& defaults, Settings settings, std::string version)
    : mDefaults(defaults), mSettings(std::move(settings)), mVersion(std::move(version)) {
    // A new version starts the counting afresh (a rating or a "no" holds for one version).
    if (mDefaults.stringForKey(kVersionKey) != mVersion) {
        mDefaults.setString(kVersionKey, mVersion);
        // The first-use time is set again so that the days condition counts from the first run of
        // this version.
        mDefaults.setDouble(kFirstUseKey, now());
        mDefaults.setInteger(kUseCountKey, 0);
        mDefaults.setInteger(kEventCountKey, 0);
        mDefaults.removeObjectForKey(kReminderKey);
        // The rated key is left alone because it stores a version string. A rating given for an
        // older version no longer equals mVersion, so it does not block.
        mDefaults.removeObjectForKey(kDeclinedKey);
    }
}

// A clock set with setClock takes the place of the wall clock, which lets tests move time.
// Otherwise the result is the system clock in seconds since the epoch, as a double.
double RatingPrompt::now() const {
    if (mClock) return mClock();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int RatingPrompt::useCount() const { return int(mDefaults.integerForKey(kUseCountKey)); }

void RatingPrompt::count(const char* key) {
    // The first-use time is stamped here if it is missing, for example when the defaults were
    // cleared after the constructor ran, so the days condition always has a starting point.
    if (!mDefaults.hasKey(kFirstUseKey)) mDefaults.setDouble(kFirstUseKey, now());
    mDefaults.setInteger(key, mDefaults.integerForKey(key) + 1);
}

void RatingPrompt::appLaunched(bool canPromptForRating) {
    count(kUseCountKey);
    if (mSettings.debug && canPromptForRating) {
        // In debug mode the conditions are skipped and the presenter's result becomes mShowing,
        // but only when the caller allows a prompt.
        mShowing = mPresenter ? mPresenter(*this) : false;
        return;
    }
    maybeShow(canPromptForRating);
}

void RatingPrompt::appEnteredForeground(bool canPromptForRating) {
    count(kUseCountKey);
    maybeShow(canPromptForRating);
}

void RatingPrompt::userDidSignificantEvent(bool canPromptForRating) {
    count(kEventCountKey);
    maybeShow(canPromptForRating);
}

std::optional<std::string> RatingPrompt::pageURL() const {
    // Only a web page: the setting never starts another kind of program.
    const auto page = mDefaults.stringForKey(kPageKey);
    if (!page || (page->rfind("https://", 0) != 0 && page->rfind("http://", 0) != 0)) return std::nullopt;
    // A single space, tab, CR or LF anywhere rejects the whole value.
    if (page->find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    return page;
}

bool RatingPrompt::ratingConditionsHaveBeenMet() const {
    if (!pageURL()) return false;  // nowhere to rate: never
    if (mDefaults.boolForKey(kDeclinedKey)) return false;
    if (mDefaults.stringForKey(kRatedKey) == mVersion) return false;
    const double t = now();
    // A negative setting turns the check off. Example: with daysUntilPrompt 2 and a first use
    // 100000 s ago, 100000 < 172800, so the prompt waits.
    if (mSettings.daysUntilPrompt >= 0 && t - mDefaults.doubleForKey(kFirstUseKey) < mSettings.daysUntilPrompt * kDay)
        return false;
    // With the default of 30, 29 counted uses still return false.
    if (mSettings.usesUntilPrompt >= 0 && useCount() < mSettings.usesUntilPrompt) return false;
    if (mSettings.significantEventsUntilPrompt >= 0 &&
        mDefaults.integerForKey(kEventCountKey) < mSettings.significantEventsUntilPrompt)
        return false;
    // Example: with timeBeforeReminding 5 and a reminder 3 days ago, 259200 < 432000 seconds, so
    // the prompt is held back.
    if (mDefaults.hasKey(kReminderKey) && t - mDefaults.doubleForKey(kReminderKey) < mSettings.timeBeforeReminding * kDay)
        return false;
    return true;
}

void RatingPrompt::maybeShow(bool canPrompt) {
    // mShowing keeps a second prompt from appearing while one is up; each of the three answers
    // clears it.
    if (!canPrompt || mShowing || !ratingConditionsHaveBeenMet()) return;
    if (!mPresenter) {
        // The default presenter is installed only on first need and then kept for later calls.
        mPresenter = [](RatingPrompt& prompt) {
            using namespace platform::ui;
            Window* window = Application::shared().keyWindow();
            ViewController* root = window ? window->rootViewController() : nullptr;
            // This returns false when there is no root controller or something is already
            // presented over it. mShowing then stays false, so a later notice tries again.
            if (root == nullptr || root->presentedViewController() != nullptr) return false;
            root->present(prompt.makeAlert(), true);
            return true;
        };
    }
    mShowing = mPresenter(*this);
}

void RatingPrompt::rate() {
    mShowing = false;
    // The rating is recorded before the page is opened, so the prompt stays off for this version
    // whatever the opener does.
    mDefaults.setString(kRatedKey, mVersion);
    const auto page = pageURL();
    if (!page) return;
    if (mOpener) mOpener(*page);
    else platform::ui::Application::shared().openURL(*page);
}

void RatingPrompt::remindLater() {
    mShowing = false;
    mDefaults.setDouble(kReminderKey, now());
}

void RatingPrompt::decline() {
    mShowing = false;
    mDefaults.setBool(kDeclinedKey, true);
}

std::shared_ptr<platform::ui::AlertController> RatingPrompt::makeAlert() {
    using namespace platform::ui;
    auto alert = std::make_shared<AlertController>(kTitle, kMessage);
    alert->setModalPresentationStyle(ModalPresentationStyle::Alert);
    // Each action captures this, so the prompt must outlive any alert it made.
    alert->addAction({"Rate Veldrin", AlertController::ActionStyle::Default, [this] { rate(); }});
    alert->addAction({"Remind Me Later", AlertController::ActionStyle::Default, [this] { remindLater(); }});
    alert->addAction({"No, Thanks", AlertController::ActionStyle::Cancel, [this] { decline(); }});
    return alert;
}
