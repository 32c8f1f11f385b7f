/*
 * Replaces string numbers found in a window's captions, tags and tool tips by texts. Both entry
 * points walk forms::controls and let the control's type name decide which property carries the
 * number. localizeWindow does so through Localizer with the caller's lookup, localizeOwnWindow
 * with the component's own table. A text that gives no usable number leaves its property alone.
 */
#include "ResourceLocalizer.h"

#include "CUserErr.h"
#include "FormsRuntime.h"

#include <QFont>
#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace zel {
namespace {

std::optional<double> numericValue(const QString& text) {
    static const QRegularExpression re(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)");
    if (!re.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::int32_t> stringNumber32(const QString& text) {
    auto v = numericValue(text);
    if (!v) return std::nullopt;
    // The range is tested after rounding, so a value just outside it can still fit. Halves go to
    // the even neighbour in the default rounding mode: "2.5" gives 2 and "3.5" gives 4.
    double r = std::nearbyint(*v);
    if (r < INT32_MIN || r > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

struct Localizer {
    // Held by reference: a Localizer must not outlive the lookup it was made with.
    const TextLookup& text;
    std::optional<QFont> font;

    QString t(std::int32_t id) const { return QString::fromStdString(text(id)); }

    // Does nothing unless localizeWindow has set a font, which needs wholeWindow and a non-empty
    // text 1. Objects that are no QWidget are passed over.
    void giveFont(QObject* o) const {
        if (!font) return;
        if (auto* w = qobject_cast<QWidget*>(o)) w->setFont(*font);
    }

    // numeric Caption -> text
    void caption(QObject* o) const {
        auto c = forms::caption(o);
        if (!c) return;
        if (auto k = stringNumber16(*c)) forms::setCaption(o, t(*k));
    }

    // numeric ToolTipText -> text; wide: read as a 32-bit number
    void toolTip(QObject* o, bool wide = false) const {
        auto c = forms::toolTipText(o);
        if (!c) return;
        // A tip of "40000" is looked up when wide is set and stays as it is otherwise, because it
        // exceeds 32767.
        if (auto k = wide ? stringNumber32(*c) : stringNumber16(*c)) forms::setToolTipText(o, t(*k));
    }

    void control(QObject* c) const {
        const std::string type = forms::typeName(c);
        if (type == "Label" || type == "Frame" || type == "OptionButton" || type == "CheckBox" ||
            type == "Menu") {
            giveFont(c);
            caption(c);
            toolTip(c);
        } else if (type == "CommandButton") {
            caption(c);
            toolTip(c, true);
        } else if (type == "TextBox") {
            toolTip(c, true);
        } else if (type == "TabStrip") {
            giveFont(c);
            for (auto& e : forms::elements(c)) {
                // The caption's number comes from the tab's tag, so whatever caption the tab had
                // is overwritten; the tool tip carries its number itself.
                if (auto k = stringNumber16(forms::elementTag(e))) forms::setElementCaption(e, t(*k));
                if (auto tip = forms::elementToolTip(e))
                    if (auto k = stringNumber16(*tip)) forms::setElementToolTip(e, t(*k));
            }
        } else if (type == "Toolbar") {
            giveFont(c);
            for (auto& e : forms::elements(c)) {
                if (auto cap = forms::elementCaption(e))
                    if (auto k = stringNumber16(*cap)) forms::setElementCaption(e, t(*k));
                if (auto tip = forms::elementToolTip(e))
                    if (auto k = stringNumber16(*tip)) forms::setElementToolTip(e, t(*k));
            }
        } else if (type == "CoolBar") {
            giveFont(c);
            for (auto& e : forms::elements(c))
                if (auto cap = forms::elementCaption(e))
                    if (auto k = stringNumber16(*cap)) forms::setElementCaption(e, t(*k));
        } else if (type == "ListView") {
            for (auto& e : forms::elements(c))
                if (auto k = stringNumber16(forms::elementTag(e))) forms::setElementCaption(e, t(*k));
            giveFont(c);
            toolTip(c);
        } else if (type == "SSTab") {
            giveFont(c);
            // The loop selects each tab before it reads and sets the caption, so the selection
            // found on entry is remembered here and restored afterwards. Without that the last tab
            // would end up in front.
            int selected = forms::selectedTab(c);
            for (auto& e : forms::elements(c)) {
                forms::selectTab(c, e.index);
                if (auto cap = forms::elementCaption(e))
                    if (auto k = stringNumber16(*cap)) forms::setElementCaption(e, t(*k));
            }
            forms::selectTab(c, selected);
        } else {
            // Other types may carry more text behind the number: a tag "12abc" takes text 12. A
            // result of 0 means no number, so text 0 cannot be asked for this way.
            std::int32_t k = leadingNumber(forms::tag(c));
            if (k > 0 && forms::caption(c)) forms::setCaption(c, t(k));
            if (auto tip = forms::toolTipText(c)) {
                std::int32_t k2 = leadingNumber(*tip);
                if (k2 > 0) forms::setToolTipText(c, t(k2));
            }
        }
    }
};

} // namespace

std::optional<std::int32_t> stringNumber16(const QString& text) {
    auto v = numericValue(text);
    if (!v) return std::nullopt;
    double r = std::nearbyint(*v);
    if (r < -32768 || r > 32767) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

// Takes digits only from the very first character, so " 12" and "-5" give 0. The loop ends once
// the value reaches 100000000, which keeps the result at 999999999 or less and inside 32 bits:
// "1234567890" gives 123456789.
std::int32_t leadingNumber(const QString& text) {
    std::int64_t v = 0;
    int i = 0;
    while (i < text.size() && text[i].isDigit() && v < 100000000) v = v * 10 + text[i++].digitValue();
    return static_cast<std::int32_t>(v);
}

void localizeWindow(QWidget* window, const TextLookup& text, bool wholeWindow) {
    if (!window) return;
    Localizer l{text, std::nullopt};
    if (wholeWindow) {
        // Text 1 is the font's face and text 2 its point size. An empty face means no font at all,
        // whatever the size says; a size that is no positive number leaves the new font's default
        // size. The font must be stored before the controls are walked, since giveFont reads it
        // there.
        std::string face = text(1);
        if (!face.empty()) {
            QFont f(QString::fromStdString(face));
            bool ok = false;
            double size = QString::fromStdString(text(2)).trimmed().toDouble(&ok);
            if (ok && size > 0) f.setPointSizeF(size);
            l.font = f;
        }
        l.caption(window);
    }
    for (QObject* c : forms::controls(window)) l.control(c);
}

// Needs a valid window, as the pointer is used without a check. Unlike Localizer, which sets
// whatever its lookup returns, this one can tell a missing text from an empty one.
void localizeOwnWindow(QWidget* window) {
    const StringTable& own = zelErrOwnTable();
    // A missing text is an error in this localiser: the property stays as it was.
    auto text = [&](const QString& number) -> std::optional<QString> {
        auto k = stringNumber16(number);
        if (!k) return std::nullopt;
        auto s = own.find(*k);
        if (!s) return std::nullopt;
        return QString::fromStdString(*s);
    };
    if (auto c = text(forms::tag(window))) window->setWindowTitle(*c);
    if (auto face = own.find(1)) {
        // Starts from the window's present font, so weight and size survive when the table gives
        // only a face. Controls get no font of their own here; Qt hands the window's font down to
        // child widgets that have not set one.
        QFont f = window->font();
        f.setFamily(QString::fromStdString(*face));
        bool ok = false;
        double size = QString::fromStdString(own.find(2).value_or("")).toDouble(&ok);
        if (ok && size > 0) f.setPointSizeF(size);
        window->setFont(f);
    }
    for (QObject* c : forms::controls(window)) {
        const std::string type = forms::typeName(c);
        if (type == "Label") {
            // The whole tag must read as a number here: "12abc" changes nothing on a label, while
            // the last branch would take 12 from it.
            if (auto s = text(forms::tag(c))) forms::setCaption(c, *s);
        } else if (type == "CheckBox" || type == "Menu") {
            if (auto cap = forms::caption(c))
                if (auto s = text(*cap)) forms::setCaption(c, *s);
        } else {
            // Buttons, frames, text boxes and the rest: the caption from the number at the
            // start of the tag (the error window holds no tab strips, toolbars or list views).
            std::int32_t k = leadingNumber(forms::tag(c));
            if (k > 0 && forms::caption(c))
                if (auto s = own.find(k)) forms::setCaption(c, QString::fromStdString(*s));
        }
    }
}

} // namespace zel
