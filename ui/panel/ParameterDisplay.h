#pragma once
// One cell of the front panel: a small view that builds exactly one control from a layout record
// and binds it to a synth parameter or a panel-only function. The record's kind chooses the
// control, its size and behaviour; the parameter's catalogue entry chooses the formatter and the
// number of steps. The cell widens the control's touch area, opens the parameter chooser from the
// Parameter 1-3 text cells, and turns a long press on a step-row button into a notice.
//
// The cell does not route values: the page that owns it listens to the control's events.

#include "ui/controls/KnobCell.h"
#include "ui/panel/PopUpForParamSelect.h"

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

class PartsPoss;
class partsBase;

class ParameterDisplay : public platform::ui::View, public KnobCell, public PopUpForParamSelectDelegate {
public:
    // A cell at the record's position with its control built (the cell takes the control's size).
    static std::shared_ptr<ParameterDisplay> init(const PartsPoss& record);
    ParameterDisplay();
    ~ParameterDisplay() override;
    PLATFORM_UI_CLASS(ParameterDisplay, View)

    int64_t type() const { return mType; }
    std::shared_ptr<partsBase> knob() const override { return mKnob; }
    const std::shared_ptr<platform::ui::Label>& title() const { return mTitle; }
    const std::shared_ptr<PopUpForParamSelect>& popView() const { return mPopView; }
    const platform::ui::EdgeInsets& tappableInsets() const { return mTappableInsets; }
    void setTappableInsets(const platform::ui::EdgeInsets& insets) { mTappableInsets = insets; }
    // The picture of a kind-20 cell (lamps, LEDs), or null.
    const std::shared_ptr<platform::ui::ImageView>& picture() const { return mPicture; }

    // The images with the skin suffix applied to the skinned slider names.
    static std::vector<std::string> checkSliderForImage(const std::vector<std::string>& images, int skin);
    // Size of the image named by the first non-empty element; 0 x 0 when none.
    static platform::ui::Size sizeFromImages(const std::vector<std::string>& images);
    // The same, divided by 3 on a phone.
    static platform::ui::Size reviseSizeFromImages(const std::vector<std::string>& images);
    // The cell's bounds inset by the tappable insets.
    platform::ui::Rect getTappableRect() const;

    platform::ui::View* hitTest(platform::ui::Point p, const platform::ui::Event* event) override;

    // Opens the parameter chooser for the text control's parameter.
    void touchedParameter123(partsBase& control);
    // The chooser's choice: writes value / (numSteps - 1 - minValue) to the parameter.
    void selectedPopUp(PopUpForParamSelect& popUp, int32_t parameter, float value) override;
    void closePopUp() override;
    // A step-row button's long press began: switch it on and post the notice.
    void longpressArgParamBtn();

private:
    void initParams(const PartsPoss& record);
    void setUpFader(const platform::ui::Rect& r, const std::vector<std::string>& images, bool invert);
    void makeTitle(double width);

    int64_t mType = 0;
    std::shared_ptr<partsBase> mKnob;
    std::shared_ptr<platform::ui::Label> mTitle;
    std::shared_ptr<PopUpForParamSelect> mPopView;
    std::shared_ptr<platform::ui::ImageView> mPicture;
    platform::ui::EdgeInsets mTappableInsets{};
};
