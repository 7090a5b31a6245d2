#pragma once
// The animations of View::animate, stepped by a 1/60 s timer on the main run loop while any
// runs. Each animated property of a view moves from its old to its new value with an ease-in-out
// curve; a new animation of the same property replaces the running one (whose group then
// finishes with false). A group's completion runs once, when its last property has arrived.

#include "platform/ui/Geometry.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace platform::ui {

class View;

enum class AnimatedProperty { Center, Bounds, Transform, Alpha, Background };

class Animator {
public:
    using Value = std::variant<Point, Rect, AffineTransform, double, Color>;
    static constexpr double kFrameInterval = 1.0 / 60.0;

    // Called by the view's setters: inside an animation block, starts animating the property.
    static void record(View& view, AnimatedProperty property, Value from, Value to);
    // Runs block with recording switched off.
    static void withoutAnimation(const std::function<void()>& block);
    static void animate(double duration, double delay, const std::function<void()>& block,
                        std::function<void(bool)> completion);
    static void removeAnimations(View& view);
    static bool isAnimating(const View& view);
    static std::size_t runningCount();
    // Drops every running animation (no completion runs) and forgets the timer, which may belong
    // to a run loop that no longer exists (tests make a loop per case).
    static void reset();

private:
    struct Group;
    struct Running;
    static Animator& instance();
    void tick();
    void ensureTimer();
    void finish(std::size_t index, bool clear);
    static void setPresentation(View& v, AnimatedProperty p, const std::optional<Value>& value);

    std::vector<std::shared_ptr<Running>> mRunning;
    RunLoop* mTimerLoop = nullptr;
    RunLoop::TimerId mTimer = 0;
};

}  // namespace platform::ui
