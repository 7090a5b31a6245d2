/*
 * Shows one row per app-wide setting, with its name on the left and a boxed current value on the
 * right; tapping the box steps to the next choice. Each row's choice is read from the global user
 * defaults. advanceRow writes the new choice back, refreshes the box that loadView recorded in
 * mValues, and then calls the process-wide callback installed by setApplySettings.
 */
#include "ui/panel/AppSettingsViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "ui/panel/settingView.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

std::function<void()>& applySettings() {
    // One callback shared by every instance. Setting it again replaces the previous one, and an
    // empty callback is skipped.
    static std::function<void()> apply;
    return apply;
}

}  // namespace

const std::vector<AppSettingsViewController::Row>& AppSettingsViewController::rows() {
    // Fields in order are the shown name, the defaults key, the value texts, the stored values in
    // the same order as the texts, the value used when the key is absent, and whether the key is
    // stored as a bool.
    static const std::vector<Row> table = {
        {"Network MIDI", "enable_network_midi", {"On", "Off"}, {1, 0}, 1, true},
        {"Background Audio", "background_audio", {"Off", "On"}, {0, 1}, 0, true},
        {"Audio Buffer", "audio_latency", {"128", "256", "512", "1024", "2048"}, {128, 256, 512, 1024, 2048}, 1024, false},
        {"Knob Gesture", "knob_gesture", {"Linear", "Rotary"}, {0, 1}, 0, false},
        {"Usage Reports", "enable_analytics", {"On", "Off"}, {1, 0}, 1, true},
        {"Keep Screen On", "disable_auto_lock", {"On", "Off"}, {1, 0}, 1, true},
    };
    return table;
}

void AppSettingsViewController::setApplySettings(std::function<void()> apply) { applySettings() = std::move(apply); }

AppSettingsViewController::AppSettingsViewController(pui::Size size) : mSize(size) { setTitle("Other Settings"); }

std::size_t AppSettingsViewController::currentChoice(const Row& row) {
    platform::UserDefaults& d = globalsettings::defaults();
    int64_t value = row.absentValue;
    if (d.hasKey(row.key)) value = row.boolean ? (d.boolForKey(row.key) ? 1 : 0) : d.integerForKey(row.key);
    // Any nonzero stored gesture value counts as 1.
    if (!row.boolean && row.key == "knob_gesture") value = value != 0 ? 1 : 0;
    const auto it = std::find(row.values.begin(), row.values.end(), value);
    // A stored value that is not in the list shows as the first choice: a buffer of 300 gives
    // index 0, "128". An absent buffer key gives 1024, which is index 3.
    return it == row.values.end() ? 0 : static_cast<std::size_t>(it - row.values.begin());
}

void AppSettingsViewController::advanceRow(std::size_t index) {
    if (index >= rows().size()) return;
    const Row& row = rows()[index];
    // Steps round the choices in a cycle: a buffer at 2048 (index 4) goes to (4 + 1) % 5 = 0,
    // which is 128.
    const std::size_t next = (currentChoice(row) + 1) % row.values.size();
    platform::UserDefaults& d = globalsettings::defaults();
    if (row.boolean) {
        d.setBool(row.key, row.values[next] != 0);
    } else {
        d.setInteger(row.key, row.values[next]);
    }
    d.synchronize();
    if (index < mValues.size()) {
        if (auto label = mValues[index].lock()) label->setText(row.texts[next]);
    }
    if (applySettings()) applySettings()();
}

pui::Label* AppSettingsViewController::valueLabel(std::size_t index) const {
    // Returns null for an index past the rows that loadView made, or for a label that no longer
    // exists.
    return index < mValues.size() ? mValues[index].lock().get() : nullptr;
}

void AppSettingsViewController::loadView() {
    auto root = std::make_shared<pui::View>(pui::Rect{0, 0, mSize.width, mSize.height});
    root->setBackgroundColor(pui::Color::grey(33.0 / 255.0));
    setView(root);
    const double W = mSize.width;
    // The footnote under the rows wraps to as many lines as its width needs; the rows share what
    // is left.
    const std::string noteText = "A new buffer size applies when the audio output next starts.";
    pui::TextStyle noteStyle{pui::Font::systemFont(11), pui::Color::grey(0.7)};
    noteStyle.maxLines = 0;
    const double noteHeight = std::max(20.0, pui::measureText(noteText, noteStyle, W - 40).height);
    // The rows share the height left after 16 points of margin and the footnote, capped at 40
    // each. A 300-point view with a 20-point note gives (300 - 16 - 20) / 6 = 44, which is cut to
    // 40.
    const double rowHeight =
        std::min(40.0, (mSize.height - 16.0 - noteHeight) / static_cast<double>(rows().size()));
    const pui::Font font = pui::Font::boldSystemFont(pui::isPadIdiom() ? 15 : 13);
    mValues.clear();
    // Weak, so the tap actions held by the boxes don't keep the controller alive.
    std::weak_ptr<pui::ViewController> weak = weak_from_this();
    for (std::size_t i = 0; i < rows().size(); ++i) {
        const Row& row = rows()[i];
        const double y = 6.0 + rowHeight * static_cast<double>(i);
        auto name = std::make_shared<pui::Label>(pui::Rect{20, y, W * 0.55 - 20, rowHeight});
        name->setTextColor(pui::Color::white());
        name->setFont(font);
        name->setText(row.name);
        root->addSubview(name);

        auto box = std::make_shared<pui::Label>(pui::Rect{W * 0.55, y + 5, W * 0.45 - 20, rowHeight - 10});
        box->updateLayer([](pui::LayerStyle& l) {
            l.cornerRadius = 4;
            l.borderWidth = 1;
            l.borderColor = pui::Color::white();
        });
        box->setTextColor(pui::Color::white());
        box->setFont(font);
        box->setTextAlignment(pui::TextAlignment::Centre);
        // Shows the stored choice when the view is built; later changes arrive through advanceRow.
        box->setText(row.texts[currentChoice(row)]);
        box->setUserInteractionEnabled(true);
        box->setTag(static_cast<int>(i));
        auto tap = std::make_shared<pui::TapGestureRecognizer>();
        tap->addAction([weak, i](pui::GestureRecognizer& g) {
            // Acts only when the tap completes. The row index is captured by value.
            if (g.state() != pui::GestureRecognizer::State::Ended) return;
            if (auto self = std::static_pointer_cast<AppSettingsViewController>(weak.lock())) self->advanceRow(i);
        });
        box->addGestureRecognizer(tap);
        root->addSubview(box);
        // Stored in the same order as rows(), so advanceRow can refresh this box by index.
        mValues.push_back(box);
    }
    auto note = std::make_shared<pui::Label>(pui::Rect{20, mSize.height - 8 - noteHeight, W - 40, noteHeight});
    note->setTextColor(noteStyle.color);
    note->setFont(noteStyle.font);
    note->setNumberOfLines(0);
    note->setText(noteText);
    root->addSubview(note);
}
