/*
 * Gives the radial-menu widgets their behaviour. A segment keeps its hover, press animation and
 * gradual label reveal from one draw to the next. A Wheel lays its children out as a fan, animates
 * its spread between closed and open, and sends clicks on to its children. The shared g_services
 * supplies sound, label measuring and drawing, line height and the tick rate; by default labels
 * use the small console font. Hover is set from outside between draws and cleared by each Draw. A
 * click's follow-up, closing the holder or opening the clicked child, is held back and applied in
 * Wheel::Draw once the other children have stopped moving.
 */
#include "ui/wheel.h"

#include "app/string_table.h"
#include "console/console.h"
#include "console/console_draw.h"
#include "console/text_console.h"
#include "Veapi/font.h"
#include "ui/hud_view.h"

#include <algorithm>
#include <cmath>

namespace {

// Labels go through the small font with the screen messages' colour and
// look (outlined, the newest character standing out until the whole text
// shows); the width is measured with the same font. They keep the font's
// own size, a pixel for every texel: the font's letters are only a few
// pixels high, and any smaller they blur into each other.
constexpr float kLabelScale = 1.0f;

WheelServices DefaultServices()
{
    WheelServices s;
    // Adds up the small font's per-character pixel widths, skipping characters past the width
    // table, and divides by the screen width (at least 1). Three 6-pixel characters on a 640-pixel
    // screen give 18/640, about 0.028. Without a font the width is 0.
    s.measure = [](const std::string& text) {
        const Font* font = ConsoleFonts::Get(ConsoleFonts::kSmall);
        if (!font)
            return 0.0f;
        int32_t pixels = 0;
        for (unsigned char c : text)
            if (c < font->Widths().size())
                pixels += font->Widths()[c];
        return kLabelScale * float(pixels) / std::max(1.0f, HudView::Current().ScreenWidth());
    };
    s.drawLabel = [](const std::string& text, int characters, float x, float y) {
        // Once every character is showing, the flags switch so that no newest character stands out
        // any more.
        const bool whole = characters >= int(text.size());
        Text::DrawSmallScaled(text, characters, x, y, kLabelScale, TextConsole::Get().textColour,
                              whole ? Text::kRevealedFlags : Text::kRevealingFlags);
    };
    return s;
}

WheelServices g_services = DefaultServices();

// Subtracting as unsigned and then casting gives the right difference across a counter wrap, and a
// small negative value when start is just after now.
int64_t Elapsed(uint64_t now, uint64_t start) { return int64_t(now - start); } // wrap-safe

} // namespace

WheelServices& WheelEnvironment() { return g_services; }

WheelWidget::WheelWidget() = default;

// The setters only pass values to a shape that already exists, so a new shape is given the current
// placement, depth and angle here.
void WheelWidget::SetShape(std::unique_ptr<WheelShape> shape)
{
    shape_ = std::move(shape);
    if (shape_) {
        shape_->Place(x_, y_, depth_);
        shape_->SetAngle(angle_);
    }
}

void WheelWidget::SetAngle(float angle)
{
    angle_ = angle;
    if (shape_)
        shape_->SetAngle(angle);
}

void WheelWidget::SetDepth(float depth)
{
    depth_ = depth;
    if (shape_)
        shape_->Place(x_, y_, depth_);
}

void WheelWidget::SetPlacement(float x, float y)
{
    x_ = x;
    y_ = y;
    if (shape_)
        shape_->Place(x_, y_, depth_);
}

// A triangle that rises from 0 to 1 over a quarter second and falls back over the next. At 1000
// ticks a second rise is 250: t=100 gives 0.4, t=400 gives (500-400)/250=0.4, and t≥500 gives 0.
float WheelWidget::PressLevel(uint64_t now) const
{
    if (!pressed_)
        return 0;
    const uint64_t rise = uint64_t(g_services.ticksPerSecond / 4), fall = rise;
    const int64_t t = Elapsed(now, pressTime_);
    if (t < 0 || rise == 0)
        return 0;
    if (uint64_t(t) <= rise)
        return float(t) / float(rise);
    if (uint64_t(t) < rise + fall)
        return float(rise + fall - uint64_t(t)) / float(fall);
    return 0;
}

void WheelWidget::DrawLabel(uint64_t now)
{
    labelShown_ = -1;
    // The label needs hover in both this draw and the previous one. It is centred on the command
    // wheel's placement, or on this widget's own without one, and clamped to between 0.025 and
    // 0.975 of the screen width.
    if (hovered_ && hoveredLast_ && !noLabel_ && !label_.empty()) {
        const WheelServices& env = g_services;
        const float width = env.measure ? env.measure(label_) : 0.0f;
        const Wheel* holder = CommandWheel::Get();
        const float cx = holder ? holder->PlacementX() : x_, cy = holder ? holder->PlacementY() : y_;
        const float x = std::max(0.025f, std::min(cx - width / 2, 0.975f - width));
        // Scales y from the 4:3 placement to the full height and raises it one line, then moves it
        // up 0.17 near the bottom and down 0.18 otherwise. For cy=0.375: 0.5-0.03=0.47, then 0.65.
        float y = cy * 4.0f / 3.0f - env.lineHeight;
        y += y > 0.82f ? -0.17f : 0.18f;
        // Revealed characters are floor(seconds × kRevealRate), capped at the label's length; 0.2
        // s shows 5.
        const double seconds = double(std::max<int64_t>(0, Elapsed(now, labelStart_))) /
                               double(std::max<int64_t>(1, env.ticksPerSecond));
        labelShown_ = int(std::min<double>(double(label_.size()), std::floor(seconds * kRevealRate)));
        if (env.drawLabel)
            env.drawLabel(label_, labelShown_, x, y);
    }
    // While the previous draw had no hover, the reveal start follows now, so counting begins with
    // the first hovered frame.
    if (!hoveredLast_)
        labelStart_ = now;
    hoveredLast_ = hovered_;
}

void WheelWidget::Draw(uint64_t now)
{
    if (!shape_) {
        hovered_ = false;
        return;
    }
    DrawLabel(now);
    const float level = PressLevel(now);
    // The press ends once its animation has fallen back to 0. A disabled or highlighted visual
    // state overrides the pressed and normal materials.
    if (level == 0)
        pressed_ = false;
    hovered_ = false;
    WheelShape::Material material = level >= 0.5f ? WheelShape::kPressed : WheelShape::kNormal;
    if (visualState_ == 0)
        material = WheelShape::kDisabled;
    else if (visualState_ == 2)
        material = WheelShape::kHighlighted;
    // Passing this as the pick identity lets the shape's hit test mark this widget as hovered.
    shape_->Draw(material, this);
}

int WheelWidget::Press(uint64_t now)
{
    if (enabled_) {
        pressTime_ = now;
        pressed_ = true;
    }
    return 0;
}

int WheelWidget::Click(uint64_t now)
{
    if (!hovered_ || !enabled_)
        return 0;
    // Needs a hover set since the last Draw.
    return Press(now) | kClickTaken;
}

void WheelWidget::Close(uint64_t, bool)
{
    // A plain segment ignores the time and the speed.
    if (g_services.playSound)
        g_services.playSound(11);
}

int WheelWidget::Phase(uint64_t) const { return 3; }

// The durations are fixed from the tick rate at construction: at 1000 ticks a second, 312, 437 and
// 187 ticks.
Wheel::Wheel()
    : openingTime_(uint64_t(g_services.ticksPerSecond * 5 / 16)),
      closingTime_(uint64_t(g_services.ticksPerSecond * 7 / 16)),
      fastClosingTime_(uint64_t(g_services.ticksPerSecond * 3 / 16))
{
}

Wheel::~Wheel() = default;

void Wheel::Add(WheelWidget* child)
{
    if (!child)
        return;
    children_.emplace_back(child);
    child->SetParent(this);
    Arrange();
}

void Wheel::RemoveAll()
{
    anchorChild_ = secondAnchorChild_ = nullptr;
    clicked_.Reset();
    depthOrder_.clear();
    children_.clear();
    Arrange();
}

void Wheel::SetAnchors(float anchorFraction, float secondAnchorFraction)
{
    anchorChild_ = secondAnchorChild_ = nullptr;
    anchorFraction_ = anchorFraction;
    secondAnchorFraction_ = secondAnchorFraction;
    Arrange();
}

// Centres are a half-width of each neighbour apart. With widths 682.667, 341 and 682.667,
// Offset(1)=511.83 and Offset(2)=1023.67. i must be below the child count.
float Wheel::Offset(size_t i) const
{
    float offset = 0;
    for (size_t j = 0; j < i; ++j)
        offset += (children_[j]->Width() + children_[j + 1]->Width()) / 2;
    return offset;
}

void Wheel::Arrange()
{
    const size_t n = children_.size();
    // The span from the first centre to the last: the sum of widths minus half the first and half
    // the last. For the example above, 1706.33-682.67=1023.67, which equals Offset(n-1).
    totalWidth_ = 0;
    for (const auto& child : children_)
        totalWidth_ += child->Width();
    if (n > 0)
        totalWidth_ -= (children_.front()->Width() + children_.back()->Width()) / 2;
    // With 0 or 1 children the fan has no width: every fraction is 0.
    std::vector<float> fraction(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // An anchor child set by SelectChild overrides the stored fraction with its own position.
        // SetAnchors clears the anchor children, so its explicit fractions stand.
        fraction[i] = totalWidth_ > 0 ? Offset(i) / totalWidth_ : 0.0f;
        if (children_[i].Get() == anchorChild_)
            anchorFraction_ = fraction[i];
        if (children_[i].Get() == secondAnchorChild_)
            secondAnchorFraction_ = fraction[i];
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    // Children closest to the anchor get the least depth, 0.4, rising by 1/(5(n-1)) to 0.6 for the
    // farthest. The stable sort keeps list order for ties, and children are drawn in this order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::fabs(fraction[a] - anchorFraction_) < std::fabs(fraction[b] - anchorFraction_);
    });
    const float step = n > 1 ? 1.0f / (5.0f * float(n - 1)) : 0.0f;
    depthOrder_.clear();
    for (size_t k = 0; k < n; ++k) {
        children_[order[k]]->SetDepth(0.4f + step * float(k));
        depthOrder_.push_back(children_[order[k]].Get());
    }
}

void Wheel::RotateToFront(WheelWidget* child)
{
    // Rotating keeps the cyclic order and brings the child to index 0; an unknown child leaves the
    // list unchanged.
    auto at = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.Get() == child; });
    if (at != children_.end())
        std::rotate(children_.begin(), at, children_.end());
}

void Wheel::SelectChild(WheelWidget* child)
{
    RotateToFront(child);
    anchorChild_ = child;
    secondAnchorChild_ = child;
    Arrange();
}

float Wheel::Spread(uint64_t now)
{
    switch (state_) {
    case kOpen:
        return 1;
    case kOpening: {
        // A zero duration finishes at once. Before the start the spread clamps to 0.
        const float c = openingTime_ ? float(Elapsed(now, transitionStart_)) / float(openingTime_) : 2.0f;
        if (c > 1) {
            state_ = kOpen;
            return 1;
        }
        return std::max(c, 0.0f);
    }
    case kClosing: {
        const uint64_t duration = ClosingDuration();
        const float c = duration ? 1.0f - float(Elapsed(now, transitionStart_)) / float(duration) : -1.0f;
        if (c < 0) {
            state_ = kClosed;
            return 0;
        }
        return std::min(c, 1.0f);
    }
    default:
        return 0;
    }
}

void Wheel::Draw(uint64_t now)
{
    // Children show labels only while this wheel is open or opening.
    const bool labels = Phase(now) == 2;
    for (const auto& child : children_)
        child->SetLabelsAllowed(labels);
    WheelWidget::Draw(now);
    // The clicked child's result waits until no other child is open or still closing. Moving
    // clicked_ out first makes it run only once.
    if (clicked_) {
        bool othersMoving = false;
        for (const auto& child : children_)
            if (child.Get() != clicked_.Get()) {
                const int phase = child->Phase(now);
                othersMoving = othersMoving || phase == 1 || phase == 2;
            }
        if (!othersMoving) {
            RefPtr<WheelWidget> clicked = std::move(clicked_);
            const int result = clickResult_;
            clickResult_ = 0;
            if (result & kClickCloseHolder)
                Close(now, false);
            if (result & kClickOpenMe)
                clicked->Open(now);
        }
    }
    const float c = Spread(now);
    // Each child sits at its offset from the anchor, scaled by the spread, so at spread 0 every
    // child collapses onto the same angle.
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->SetAngle(Angle() + (anchorFraction_ - secondAnchorFraction_) * totalWidth_ +
                               c * (Offset(i) - anchorFraction_ * totalWidth_));
    for (WheelWidget* child : depthOrder_)
        child->Draw(now);
}

int Wheel::Press(uint64_t now)
{
    // Pressing an open wheel closes it. A closed wheel asks its holder to open it through the
    // click-result bits.
    if (state_ == kOpen || state_ == kOpening) {
        Close(now, false);
        WheelWidget::Press(now);
        return 0;
    }
    WheelWidget::Press(now);
    return kClickOpenMe;
}

void Wheel::Refresh()
{
    if (state_ == kClosed)
        return;
    for (const auto& child : children_)
        child->Refresh();
}

void Wheel::SetPlacement(float x, float y)
{
    WheelWidget::SetPlacement(x, y);
    for (const auto& child : children_)
        child->SetPlacement(x, y);
}

int Wheel::Click(uint64_t now)
{
    // The first child that takes the click becomes the anchor and the others close fast. Only the
    // taken and close-holder bits go up; the open bit waits in clickResult_ for Draw.
    if (state_ != kClosed) {
        // Copied: selecting a child reorders the list.
        const std::vector<RefPtr<WheelWidget>> children = children_;
        for (const auto& child : children) {
            const int result = child->Click(now);
            if (!(result & kClickTaken))
                continue;
            clicked_ = child;
            clickResult_ = result;
            SelectChild(child.Get());
            for (const auto& other : children)
                if (other.Get() != child.Get())
                    other->Close(now, true);
            return result & (kClickTaken | kClickCloseHolder);
        }
    }
    return WheelWidget::Click(now);
}

void Wheel::Close(uint64_t now, bool fast)
{
    for (const auto& child : children_)
        child->Close(now, fast);
    // Spread is called first so that a finished transition has already updated the state.
    const float c = Spread(now);
    if (state_ == kClosed)
        return;
    if (state_ == kClosing && fast == closingFast_)
        return;
    // From the current spread, at the new speed.
    closingFast_ = fast;
    // Back-dates the start so the closing resumes at the current spread. With c=0.6 and a duration
    // of 437, the start is now-175, and 1-175/437 is about 0.6.
    transitionStart_ = now - uint64_t(std::llround(double(1.0f - c) * double(ClosingDuration())));
    state_ = kClosing;
}

int Wheel::Phase(uint64_t now) const
{
    switch (state_) {
    case kClosed:
        return 0;
    case kClosing:
        // Reports 0 once the closing time has run, even before Spread has moved the state on.
        return Elapsed(now, transitionStart_) < int64_t(ClosingDuration()) ? 1 : 0;
    default:
        return 2;
    }
}

void Wheel::Open(uint64_t now)
{
    const float c = Spread(now);
    if (state_ == kOpen || state_ == kOpening)
        return;
    // A closing wheel opens on from its current spread.
    transitionStart_ = now - uint64_t(std::llround(double(c) * double(openingTime_)));
    state_ = kOpening;
    if (g_services.playSound)
        g_services.playSound(22);
    // A hover left over from before would otherwise show a label or take a click on opening.
    for (const auto& child : children_)
        child->ClearHovered();
}

int ActionSegment::Click(uint64_t now)
{
    const int result = WheelWidget::Click(now);
    // The action's bits are added only when the click was taken.
    if ((result & kClickTaken) && act_)
        return result | act_(now);
    return result;
}
