/*
 * Runs view animations. animate() pushes its timing onto a per-thread stack and runs the caller's
 * block, during which the views' setters call record(). Each such change becomes a Running entry
 * tied to the innermost block's Group. A repeating timer on the main run loop calls tick(), which
 * writes eased in-between values into each view's presentation state. finish() is the one place an
 * entry leaves the list; it counts the group down and runs the group's completion once, with false
 * if any member was cut short.
 */
#include "platform/ui/Animator.h"

#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// One animate() call's timing and group; record() uses the innermost block, so each nested
// animate() call animates only its own changes.
struct Block {
    double duration;
    double delay;
    std::shared_ptr<void> group;  // Animator::Group
};
// Per-thread stack of open animate() blocks; a setter called on a thread with no open block
// records nothing.
thread_local std::vector<Block> tBlocks;
// Nesting depth of withoutAnimation(); any positive value switches record() off.
thread_local int tSuppressed = 0;

// Quadratic ease-in-out, 0.5 at the midpoint: t = 0.25 gives 2·0.0625 = 0.125, and t = 0.75 gives
// 1 − 0.5²/2 = 0.875.
double ease(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

}  // namespace

struct Animator::Group {
    std::function<void(bool)> completion;
    // remaining counts the group's entries still in the list; finished stays true unless one of
    // them is replaced, removed or loses its view, and it is what the completion receives.
    int remaining = 0;
    bool finished = true;
};

struct Animator::Running {
    std::weak_ptr<View> view;
    // The view's address, used only for identity; it still matches after the weak pointer has
    // expired.
    const View* key;
    AnimatedProperty property;
    Value from, to;
    // Host nanoseconds at which motion begins, with the block's delay already added.
    int64_t start;
    double duration;
    std::shared_ptr<Group> group;
};

Animator& Animator::instance() {
    static Animator a;
    return a;
}

void Animator::record(View& view, AnimatedProperty property, Value from, Value to) {
    if (tBlocks.empty() || tSuppressed > 0) return;
    const Block& block = tBlocks.back();
    // A block with no duration and no delay animates nothing, so the setter's new value simply
    // takes effect.
    if (block.duration <= 0 && block.delay <= 0) return;
    // Only views owned by a shared_ptr can be animated, because the entry keeps a weak reference.
    std::shared_ptr<View> shared = view.weak_from_this().lock();
    if (!shared) return;
    Animator& a = instance();
    // A running animation of the same property is replaced; the new one starts where it is now.
    for (std::size_t i = 0; i < a.mRunning.size(); ++i) {
        if (a.mRunning[i]->key == &view && a.mRunning[i]->property == property) {
            switch (property) {
                case AnimatedProperty::Center: from = view.presentationCenter(); break;
                case AnimatedProperty::Bounds: from = view.presentationBounds(); break;
                case AnimatedProperty::Transform: from = view.presentationTransform(); break;
                case AnimatedProperty::Alpha: from = view.presentationAlpha(); break;
                case AnimatedProperty::Background: from = view.presentationBackground(); break;
            }
            // The replaced group will report false. The old in-flight value is not cleared because
            // the new entry writes its own start value below. If this was that group's last entry,
            // its completion runs here.
            a.mRunning[i]->group->finished = false;
            a.finish(i, false);
            break;
        }
    }
    auto group = std::static_pointer_cast<Group>(block.group);
    ++group->remaining;
    auto r = std::make_shared<Running>(Running{shared, &view, property, from, to,
                                               mainQueue().nowNanos() + int64_t(block.delay * 1e9),
                                               block.duration, group});
    a.mRunning.push_back(r);
    // The start value shows at once, even while a delay runs.
    view.invalidateFrame();
    setPresentation(view, property, from);
    a.ensureTimer();
}

void Animator::withoutAnimation(const std::function<void()>& block) {
    ++tSuppressed;
    block();
    --tSuppressed;
}

void Animator::animate(double duration, double delay, const std::function<void()>& block,
                       std::function<void(bool)> completion) {
    // The negated comparison also turns NaN into 0.
    if (!(duration >= 0)) duration = 0;
    if (!(delay >= 0)) delay = 0;
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    // Setters called from the block see this entry only while the block runs.
    tBlocks.push_back({duration, delay, group});
    if (block) block();
    tBlocks.pop_back();
    if (group->remaining == 0 && group->completion) {
        // Nothing to animate: the completion still runs, after the delay, on the main run loop.
        auto done = std::move(group->completion);
        if (delay + duration > 0)
            mainQueue().postAfter(delay + duration, [done] { done(true); });
        else
            mainQueue().post([done] { done(true); });
    }
}

void Animator::removeAnimations(View& view) {
    Animator& a = instance();
    // Walks backwards so erasing entry i leaves the lower, unvisited indexes in place; clear is
    // true so the model value shows at once.
    for (std::size_t i = a.mRunning.size(); i-- > 0;) {
        if (a.mRunning[i]->key != &view) continue;
        a.mRunning[i]->group->finished = false;
        a.finish(i, true);
    }
}

bool Animator::isAnimating(const View& view) {
    const Animator& a = instance();
    // Entries still waiting out their delay count as animating.
    return std::any_of(a.mRunning.begin(), a.mRunning.end(), [&](auto& r) { return r->key == &view; });
}

std::size_t Animator::runningCount() { return instance().mRunning.size(); }

void Animator::reset() {
    Animator& a = instance();
    // Views go back to their model values; completions are dropped with the entries, not run.
    for (auto& r : a.mRunning)
        if (auto v = r->view.lock()) setPresentation(*v, r->property, std::nullopt);
    a.mRunning.clear();
    a.mTimer = 0;
    a.mTimerLoop = nullptr;
}

void Animator::ensureTimer() {
    RunLoop& loop = mainQueue();
    // If mainQueue() now returns another loop, a new timer is made there and the old id is
    // dropped.
    if (mTimer != 0 && mTimerLoop == &loop) return;
    mTimerLoop = &loop;
    mTimer = loop.addTimer(kFrameInterval, true, [this] { tick(); });
}

// Removes animation `index`; `clear` drops its in-flight value so the model value shows.
void Animator::finish(std::size_t index, bool clear) {
    // This copy keeps the entry alive after the erase, for the completion below.
    auto r = mRunning[index];
    mRunning.erase(mRunning.begin() + std::ptrdiff_t(index));
    if (auto v = r->view.lock(); v && clear) {
        v->invalidateFrame();
        setPresentation(*v, r->property, std::nullopt);
        v->invalidateFrame();
    }
    // The completion is moved out before it runs, so it runs only once even if it starts new
    // animations that change this list.
    if (--r->group->remaining == 0 && r->group->completion) {
        auto done = std::move(r->group->completion);
        done(r->group->finished);
    }
}

void Animator::tick() {
    const int64_t now = mainQueue().nowNanos();
    // i advances only when the entry stays, since finish() erases entry i and the next entry moves
    // into its place.
    for (std::size_t i = 0; i < mRunning.size();) {
        auto r = mRunning[i];
        auto v = r->view.lock();
        if (!v) {
            r->group->finished = false;
            finish(i, false);
            continue;
        }
        // t is the elapsed fraction and is negative during the delay: a start at 1.0e9 ns, a
        // duration of 0.3 s and now at 1.15e9 ns give t = 0.5. A zero duration jumps from −1 to 1
        // at its start.
        const double t = r->duration > 0 ? double(now - r->start) / (r->duration * 1e9) : (now >= r->start ? 1.0 : -1.0);
        if (t >= 1.0) {
            finish(i, true);
            continue;
        }
        const double k = t <= 0 ? 0.0 : ease(t);
        const Value value = std::visit(
            [&](const auto& from) -> Value {
                using T = std::decay_t<decltype(from)>;
                // from and to must hold the same alternative, or std::get throws.
                return lerp(from, std::get<T>(r->to), k);
            },
            r->from);
        v->invalidateFrame();
        setPresentation(*v, r->property, value);
        v->invalidateFrame();
        ++i;
    }
    // The timer is cancelled only on the loop that made it, since an older loop may be gone.
    if (mRunning.empty() && mTimer != 0) {
        if (mTimerLoop == &mainQueue()) mTimerLoop->cancelTimer(mTimer);
        mTimer = 0;
        mTimerLoop = nullptr;
    }
}

// nullopt clears the property's presentation override; a present value must hold the property's
// type (Point for Center, Rect for Bounds and so on), or std::get throws.
void Animator::setPresentation(View& v, AnimatedProperty p, const std::optional<Value>& value) {
    auto& pr = v.mPresentation;
    switch (p) {
        case AnimatedProperty::Center:
            pr.center = value ? std::optional<Point>(std::get<Point>(*value)) : std::nullopt;
            break;
        case AnimatedProperty::Bounds:
            pr.bounds = value ? std::optional<Rect>(std::get<Rect>(*value)) : std::nullopt;
            break;
        case AnimatedProperty::Transform:
            pr.transform = value ? std::optional<AffineTransform>(std::get<AffineTransform>(*value)) : std::nullopt;
            break;
        case AnimatedProperty::Alpha:
            pr.alpha = value ? std::optional<double>(std::get<double>(*value)) : std::nullopt;
            break;
        case AnimatedProperty::Background:
            pr.background = value ? std::optional<Color>(std::get<Color>(*value)) : std::nullopt;
            break;
    }
}

}  // namespace platform::ui
