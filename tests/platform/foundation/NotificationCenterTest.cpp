/*
 * Tests a notification center that delivers named posts to the observers whose name and sender
 * match, before post returns, and the typed UserInfo dictionary a post carries. Registrations are
 * keyed by an owner pointer. Removal by owner, by owner and name, or by returned id reports how
 * many registrations went away. Several tests call into the center from inside a callback to check
 * that registration changes made during a post keep the rules shown, that an observer's captures
 * outlive its own removal until its call returns, and that an exception from an observer leaves
 * the center usable.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Notification;
using platform::NotificationCenter;
using platform::ObjectRef;
using platform::UserInfo;

struct Log {
    std::vector<std::string> entries;
    // The callback captures this, so the Log must outlive any post that can reach it; joining tag
    // and name lets one vector show both who heard and what they heard.
    NotificationCenter::Callback note(const std::string& tag) {
        return [this, tag](const Notification& n) { entries.push_back(tag + ":" + n.name); };
    }
};

TEST(NotificationCenter, PostsReachMatchingObserversInOrderBeforePostReturns) {
    NotificationCenter center;
    Log log;
    int a, b, c;
    center.addObserver(&a, "Changed", log.note("a"));
    center.addObserver(&b, "Other", log.note("b"));
    center.addObserver(&c, "Changed", log.note("c"));
    center.addObserver(&c, "", log.note("all"));  // every name

    // Observers run in the order they were added, not grouped by owner: c's "Changed" observer
    // runs before c's catch-all because it was registered first.
    center.post("Changed");
    EXPECT_EQ(log.entries, (std::vector<std::string>{"a:Changed", "c:Changed", "all:Changed"}));
    log.entries.clear();
    center.post("Unobserved");
    EXPECT_EQ(log.entries, (std::vector<std::string>{"all:Unobserved"}));
}

TEST(NotificationCenter, SenderFilter) {
    NotificationCenter center;
    Log log;
    int owner, senderA, senderB;
    center.addObserver(&owner, "N", log.note("fromA"), &senderA);
    center.addObserver(&owner, "N", log.note("any"));
    center.post("N", &senderB);
    center.post("N", &senderA);
    center.post("N");
    // The sender-filtered observer hears only the post from senderA; the unfiltered one hears all
    // three, including the post with no sender, so four entries result.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"any:N", "fromA:N", "any:N", "any:N"}));
}

TEST(NotificationCenter, RemovalPerOwnerPerNameAndPerId) {
    NotificationCenter center;
    Log log;
    int a, b;
    center.addObserver(&a, "X", log.note("aX"));
    center.addObserver(&a, "Y", log.note("aY"));
    const auto id = center.addObserver(&b, "X", log.note("bX1"));
    center.addObserver(&b, "X", log.note("bX2"));

    // Removing by owner and name drops only aX. Removing by id drops bX1 but keeps bX2, although
    // both have the same owner and name.
    EXPECT_EQ(center.removeObserver(&a, "X"), 1u);
    EXPECT_EQ(center.removeObserver(id), 1u);
    center.post("X");
    center.post("Y");
    EXPECT_EQ(log.entries, (std::vector<std::string>{"bX2:X", "aY:Y"}));

    // At this point a holds only aY and b only bX2, so each owner removal counts 1 and the repeat
    // counts 0.
    EXPECT_EQ(center.removeObserver(&a), 1u);
    EXPECT_EQ(center.removeObserver(&b), 1u);
    EXPECT_EQ(center.removeObserver(&b), 0u);
    EXPECT_EQ(center.observerCount(), 0u);
    log.entries.clear();
    center.post("X");
    EXPECT_TRUE(log.entries.empty());
}

TEST(NotificationCenter, RejectsNullOwnerAndEmptyCallback) {
    NotificationCenter center;
    int a;
    // A rejected registration returns id 0 and adds nothing to the count.
    EXPECT_EQ(center.addObserver(nullptr, "X", [](const Notification&) {}), 0u);
    EXPECT_EQ(center.addObserver(&a, "X", nullptr), 0u);
    EXPECT_EQ(center.observerCount(), 0u);
}

// Observers that change the registrations or post from inside their callback.
TEST(NotificationCenter, ReentrantChangesInsideCallbacks) {
    NotificationCenter center;
    std::vector<std::string> log;
    int first, second, third, late;

    // first removes itself and third; adds late (which hears only the next post); posts "Inner".
    center.addObserver(&first, "Outer", [&](const Notification&) {
        log.push_back("first");
        center.removeObserver(&first);
        center.removeObserver(&third);
        center.addObserver(&late, "Outer", [&](const Notification&) { log.push_back("late"); });
        center.post("Inner");
    });
    center.addObserver(&second, "Outer", [&](const Notification&) { log.push_back("second"); });
    center.addObserver(&third, "Outer", [&](const Notification&) { log.push_back("third"); });
    center.addObserver(&second, "Inner", [&](const Notification&) { log.push_back("second-inner"); });

    center.post("Outer");
    // Traced: first runs, removes itself and third, adds late and posts Inner, which reaches
    // second-inner at once. Back in the outer post, second still runs, third is skipped because it
    // was removed, and late, added during this post, waits for the next one.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second-inner", "second"}));
    log.clear();
    center.post("Outer");
    EXPECT_EQ(log, (std::vector<std::string>{"second", "late"}));
}

TEST(NotificationCenter, RemovingAnObserverDestroysItsCapturesSafelyDuringItsOwnCall) {
    NotificationCenter center;
    int owner;
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> weak = token;
    int seen = 0;
    center.addObserver(&owner, "N", [&, token](const Notification&) {
        center.removeObserver(&owner);
        seen = *token;  // the capture is still alive while the call runs
    });
    // After this reset the observer's capture holds the only reference. The read of *token
    // succeeding and the weak pointer expiring after the post show that removal destroyed the
    // callback only after its own call returned.
    token.reset();
    center.post("N");
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(weak.expired());
}

TEST(NotificationCenter, ExceptionFromObserverPropagatesAndLeavesCenterUsable) {
    NotificationCenter center;
    int owner;
    center.addObserver(&owner, "N", [](const Notification&) { throw std::runtime_error("boom"); });
    EXPECT_THROW(center.post("N"), std::runtime_error);
    EXPECT_EQ(center.removeObserver(&owner), 1u);  // does not wait for a call that already ended
}

TEST(NotificationCenter, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

struct Widget {
    int id;
};

TEST(UserInfo, HoldsIntegersDoublesStringsAndObjects) {
    auto shared = std::make_shared<Widget>(Widget{3});
    Widget borrowed{9};
    UserInfo info{{"page", int64_t{8}}};
    // Each set returns the dictionary, so calls chain.
    info.set("value", 0.25).set("name", "VCF").set("flag", true).set("big", int64_t{1} << 40);
    info.set("view", ObjectRef::borrowed(&borrowed)).set("owned", ObjectRef::shared(shared));

    EXPECT_EQ(info.integer("page"), 8);
    // A bool reads back as integer 1 and an integer reads as a double, but a string never reads as
    // an integer.
    EXPECT_EQ(info.integer("flag"), 1);
    EXPECT_EQ(info.integer("big"), int64_t{1} << 40);
    EXPECT_EQ(info.number("page"), 8.0);
    EXPECT_EQ(info.number("value"), 0.25);
    EXPECT_EQ(info.string("name"), "VCF");
    EXPECT_EQ(info.object<Widget>("view"), &borrowed);
    EXPECT_EQ(info.object<Widget>("owned")->id, 3);

    // Wrong kinds and missing keys give nothing.
    EXPECT_EQ(info.integer("name"), std::nullopt);
    EXPECT_EQ(info.string("page"), std::nullopt);
    EXPECT_EQ(info.integer("missing"), std::nullopt);
    EXPECT_EQ(info.object<int>("view"), nullptr);  // type checked
    EXPECT_EQ(info.object<Widget>("name"), nullptr);

    // The shared reference keeps its object alive with the dictionary.
    std::weak_ptr<Widget> weak = shared;
    shared.reset();
    EXPECT_FALSE(weak.expired());
    // Removing the key drops the dictionary's last reference, which ends the object.
    info.remove("owned");
    EXPECT_TRUE(weak.expired());
}

TEST(UserInfo, DoubleReadAsIntegerTruncatesAndSaturates) {
    struct Case {
        double in;
        int64_t out;
    };
    // Doubles are truncated toward zero, NaN reads as 0, and values beyond the int64 range clamp
    // to its limits.
    const Case cases[] = {{2.9, 2},   {-2.9, -2}, {std::nan(""), 0}, {1e300, INT64_MAX}, {-1e300, INT64_MIN},
                          {0.0, 0}};
    for (const Case& c : cases) {
        UserInfo info;
        info.set("v", c.in);
        EXPECT_EQ(info.integer("v"), c.out) << c.in;
    }
}

TEST(NotificationCenter, UserInfoAndSenderReachTheObserver) {
    NotificationCenter center;
    int owner, sender;
    Widget view{5};
    std::optional<int64_t> note;
    const void* from = nullptr;
    Widget* got = nullptr;
    center.addObserver(&owner, "NoteOn", [&](const Notification& n) {
        note = n.userInfo.integer("noteNumber");
        got = n.userInfo.object<Widget>("view");
        from = n.sender;
    });
    // The borrowed reference holds only the pointer, so view must outlive the read in the
    // callback, which here runs before post returns.
    center.post("NoteOn", &sender, UserInfo{{"noteNumber", int64_t{60}}, {"view", ObjectRef::borrowed(&view)}});
    EXPECT_EQ(note, 60);
    EXPECT_EQ(got, &view);
    EXPECT_EQ(from, &sender);
}

}  // namespace
