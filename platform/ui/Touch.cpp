/*
 * Maps a touch's stored locations into a view's coordinates, and picks out the touches of an event
 * whose view is a given view.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

namespace platform::ui {

Point Touch::locationInView(const View* view) const {
    // The stored location is passed as root coordinates and mapped through the inverse of the
    // view's root transform.
    return view ? view->convertPointFromView(mLocation, nullptr) : mLocation;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(mPrevious, nullptr) : mPrevious;
}

// Matches by pointer identity and keeps the event's order.
std::vector<Touch*> Event::touchesForView(const View* view) const {
    std::vector<Touch*> out;
    for (Touch* t : mTouches)
        if (t->view() == view) out.push_back(t);
    return out;
}

}  // namespace platform::ui
