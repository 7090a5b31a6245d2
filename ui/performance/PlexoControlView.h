#pragma once
// The touch surface of one XY pad: turns touches into a pair of values 0..127 (y grows upward)
// and reports the start, the changes and the end of a gesture. The newest finger drives; lifting
// it hands the pad back to the finger before it. It draws only a highlight that follows the point.
//
// Main thread only.

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <vector>

class PlexoControlView;

class PlexoControlViewDelegate {
public:
    virtual ~PlexoControlViewDelegate() = default;
    virtual void plexoControlViewStartTracking(PlexoControlView& pad, int32_t x, int32_t y) = 0;
    virtual void plexoControlViewMoveTracking(PlexoControlView& pad, int32_t x, int32_t y) = 0;
    virtual void plexoControlViewEndTracking(PlexoControlView& pad, int32_t x, int32_t y) = 0;
};

class PlexoControlView : public platform::ui::View {
public:
    static constexpr const char* kHighlightImage = "Veldrin_Plexo_Pad_LED";
    static constexpr double kBorder = 4;
    static constexpr double kHighlightSize = 114;

    // `skinNo` chooses the highlight's picture (the current program's skin when the pad is made).
    PlexoControlView(const platform::ui::Rect& frame, int32_t skinNo);
    ~PlexoControlView() override;
    PLATFORM_UI_CLASS(PlexoControlView, View)

    void setDelegate(std::weak_ptr<PlexoControlViewDelegate> delegate) { mDelegate = std::move(delegate); }

    bool isTracking() const { return mIsTracking; }
    int32_t xValue() const { return mX; }
    int32_t yValue() const { return mY; }
    int32_t skinNo() const { return mSkinNo; }
    platform::ui::ImageView& hilitedImageView() { return *mHighlight; }
    std::size_t trackingTouchCount() const { return mTouches.size(); }

    platform::ui::Rect contentRect() const { return bounds(); }
    platform::ui::Rect activeArea() const { return bounds().inset(kBorder, kBorder); }
    platform::ui::Rect padHiliteImageRect() const;

    void track(platform::ui::Point p, bool isFirstTouch);
    void finishTracking();
    void cancelTracking();

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    bool mIsTracking = false;
    int32_t mX = -1;
    int32_t mY = -1;
    int32_t mSkinNo = 0;
    std::weak_ptr<PlexoControlViewDelegate> mDelegate;
    std::shared_ptr<platform::ui::ImageView> mHighlight;
    std::vector<platform::ui::Touch*> mTouches;
};
