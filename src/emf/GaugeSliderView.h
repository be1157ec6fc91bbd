#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emf/GaugeMath.h"
#include "emf/ProgressCounter.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/Font.h"
#include "kit/gfx/Image.h"
#include "kit/ui/DisplayLink.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/View.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "ui/YTShadow.h"

// How a gauge reports progress changes: each change of the integer progress once it has moved by
// at least `interval` since the last report (immediate), or once at the end of a pan or an
// animation (singular).
class GaugeSliderDelegationMode {
public:
    enum class Kind { immediate, singular };
    static GaugeSliderDelegationMode immediate(double interval) { return {Kind::immediate, interval}; }
    static GaugeSliderDelegationMode singular() { return {Kind::singular, 0}; }
    Kind kind() const { return m_kind; }
    double interval() const { return m_interval; }
    bool isSingular() const { return m_kind == Kind::singular; }
    friend bool operator==(const GaugeSliderDelegationMode& a, const GaugeSliderDelegationMode& b) {
        return a.m_kind == b.m_kind && (a.m_kind == Kind::singular || a.m_interval == b.m_interval);
    }

private:
    GaugeSliderDelegationMode(Kind k, double interval) : m_kind(k), m_interval(interval) {}
    Kind m_kind;
    double m_interval;
};

// The arc gauge: a dashed 252° dial open at the bottom, filled from its left end in proportion to
// the value between minValue and maxValue, with a wide mark at the end of the fill, a dotted inner
// ring with three ticks, the value text with its unit, a caption, three tick labels, two icons
// and an optional pill button. Taps and drags on the ring change the progress; integer progress
// changes are reported through onProgressChanged. The fill can glow (shadowArray) and the progress
// can animate over half a second with an easing curve.
//
// Main thread only.
class GaugeSliderView : public kit::View {
public:
    explicit GaugeSliderView(const kit::Rect& frame = {});
    ~GaugeSliderView() override;
    std::string className() const override { return "GaugeSliderView"; }

    std::function<void(int)> onProgressChanged = [](int) {};
    std::function<void()> onButtonAction = [] {};

    // ---- look ----
    const kit::Color& blankPathColor() const { return m_blankPathColor; }
    void setBlankPathColor(const kit::Color& c);
    const kit::Color& fillPathColor() const { return m_fillPathColor; }
    void setFillPathColor(const kit::Color& c);
    const kit::Color& clockPathColor() const { return m_clockPathColor; }
    void setClockPathColor(const kit::Color& c);
    const kit::Color& indicatorColor() const { return m_indicatorColor; }
    void setIndicatorColor(const kit::Color& c);
    const kit::Color& unitColor() const { return m_unitColor; }
    void setUnitColor(const kit::Color& c);
    const kit::Color& unitIndicatorColor() const { return m_unitIndicatorColor; }
    void setUnitIndicatorColor(const kit::Color& c);
    const kit::Color& placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(const kit::Color& c);
    const kit::Color& customControlColor() const { return m_customControlColor; }
    void setCustomControlColor(const kit::Color& c);
    double trackWidth() const { return m_trackWidth; }
    void setTrackWidth(double w);
    bool isCustomControlActive() const { return m_isCustomControlActive; }
    void setIsCustomControlActive(bool active);

    // ---- progress and value ----
    double progress() const { return m_progress; }
    void setProgress(double p);
    // The integer part of the value at the current progress, as a real.
    double value() const;
    // Sets the progress for the value, without a range check and without a report.
    void setValue(double v);
    // Takes the value only when it lies in [minValue, maxValue]; animated: eases there over 0.5 s.
    void setValue(double v, bool animated);
    double minValue() const { return m_minValue; }
    void setMinValue(double v);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double v);
    double thickness() const { return m_thickness; }
    void setThickness(double t);

    // ---- texts and fonts ----
    const std::string& unit() const { return m_unit; }
    void setUnit(const std::string& u);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(const std::string& p);
    const std::string& customControlButtonTitle() const { return m_customControlButtonTitle; }
    void setCustomControlButtonTitle(const std::string& t);
    bool customControlButtonVisible() const { return m_customControlButtonVisible; }
    void setCustomControlButtonVisible(bool visible);
    const kit::Font& unitFont() const { return m_unitFont; }
    void setUnitFont(const kit::Font& f);
    const kit::Font& placeholderFont() const { return m_placeholderFont; }
    void setPlaceholderFont(const kit::Font& f);
    const kit::Font& unitIndicatorFont() const { return m_unitIndicatorFont; }
    void setUnitIndicatorFont(const kit::Font& f);
    // Stored only: the icon views keep the images given at creation.
    kit::Image::Ptr leftIcon;
    kit::Image::Ptr rightIcon;

    GaugeSliderCountingMethod countingMethod = GaugeSliderCountingMethod::easeInOut;
    GaugeSliderDelegationMode delegationMode = GaugeSliderDelegationMode::singular();
    // The glow: one fill pass per entry; empty draws a plain fill.
    const std::vector<YTShadow>& shadowArray() const { return m_shadowArray; }
    void setShadowArray(std::vector<YTShadow> shadows);
    // Draws the glow's blurred halos at a reduced resolution (the same picture within a few colour
    // levels, several times faster); false draws every pass at full resolution.
    bool fastGlow() const { return m_fastGlow; }
    void setFastGlow(bool fast);

    // ---- state the animation and the reports use ----
    bool allowCallBack() const { return m_allowCallBack; }
    void setAllowCallBack(bool allow);
    bool internalActionsInProgress = false;
    double previousProgressValue = 0;
    bool isAnimating() const { return m_timer != nullptr; }
    double startValue() const { return m_startValue; }
    double destinationValue() const { return m_destinationValue; }
    double timerProgress() const { return m_timerProgress; }
    double timerTotalTime() const { return m_timerTotalTime; }
    // Set once by the first drawing of the track.
    kit::Point endPoint() const { return m_endPoint; }
    double totalArcDistance() const { return m_totalArcDistance; }

    // ---- subviews ----
    const std::shared_ptr<kit::Label>& unitLabel() const { return m_unitLabel; }
    const std::array<std::shared_ptr<kit::Label>, 3>& unitIndicatorLabels() const { return m_unitIndicatorLabels; }
    const std::shared_ptr<kit::Label>& placeholderLabel() const { return m_placeholderLabel; }
    const std::shared_ptr<kit::Button>& customControlButton() const { return m_customControlButton; }
    const std::shared_ptr<kit::ImageView>& leftIconView() const { return m_leftIconView; }
    const std::shared_ptr<kit::ImageView>& rightIconView() const { return m_rightIconView; }

    // ---- operations ----
    void updateLabels();
    void layoutLabels();
    void animateProgress(double start, double destination);
    void updateProgressValue();
    double currentAnimatedProgress() const;
    // Tap and pan handling, given the recogniser's kind, state and location in the control.
    enum class GestureKind { tap, pan, other };
    void handleGesture(GestureKind kind, kit::GestureState state, kit::Point location);
    // Distance along the touch scale (270° from the lower left) of a point of the control.
    double arcDistance(kit::Point p) const;
    void onCustomButton();

    // ---- kit::View ----
    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
    bool pointInside(kit::Point p) const override;
    KIT_DECLARE_PROPERTIES()

    static constexpr double kAnimationDuration = 0.5;
    static constexpr double kFramesPerSecond = 30;

private:
    void setupSubviews();
    void progressDidChange(double oldValue, double newValue);
    void applyButtonLook();
    // One arc of the dial; angles in units of π.
    struct ArcStyle {
        kit::Color color;
        bool defaultShadow = false;
        bool capture = false;
        std::optional<kit::Color> shadowColor;
        double dashLength = 10;
        double lineWidth = 32;
        double start = -1.2, end = 0.2;
        double shadowBlur = 0;
        kit::Size shadowOffset{0, 0};
    };
    void drawArc(kit::GraphicsContext& ctx, const ArcStyle& style);
    void drawClockArc(kit::GraphicsContext& ctx, double a, double b);
    void drawTick(kit::GraphicsContext& ctx, double a);
    void drawCenterGlowArc(kit::GraphicsContext& ctx, const YTShadow& shadow, double f);
    void drawStaticParts(kit::GraphicsContext& ctx);
    void stopDisplayLink();
    bool drawFastGlow(kit::GraphicsContext& ctx, double scale, double f);
    double side() const { return bounds().width() - 32; }
    kit::Point centre() const { return {bounds().width() / 2, bounds().width() / 2}; }

    kit::Color m_blankPathColor = kit::Color::lightGray();
    kit::Color m_fillPathColor = kit::Color::green();
    kit::Color m_clockPathColor = kit::Color::whiteColor();
    kit::Color m_indicatorColor = kit::Color::red();
    kit::Color m_unitColor = kit::Color::darkGray();
    kit::Color m_unitIndicatorColor = kit::Color::lightGray();
    kit::Color m_placeholderColor = kit::Color::lightGray();
    kit::Color m_customControlColor = kit::Color::green();
    double m_trackWidth = 32;
    bool m_isCustomControlActive = false;
    double m_progress = 0;
    double m_minValue = 5;
    double m_maxValue = 25;
    double m_thickness = 10;
    std::string m_unit = "°";
    std::string m_placeholder = "Warming";
    std::string m_customControlButtonTitle = "• Auto";
    bool m_customControlButtonVisible = true;
    kit::Font m_unitFont = kit::Font::system(67);
    kit::Font m_placeholderFont = kit::Font::system(17, kit::FontWeight::Medium);
    kit::Font m_unitIndicatorFont = kit::Font::system(16, kit::FontWeight::Medium);
    std::vector<YTShadow> m_shadowArray;
    bool m_fastGlow = true;

    std::shared_ptr<kit::DisplayLink> m_timer;
    double m_startValue = 0;
    double m_destinationValue = 0;
    double m_timerProgress = 0;
    double m_timerLastUpdate = 0;
    double m_timerTotalTime = 0;
    std::unique_ptr<ProgressCounter> m_progressCounter;
    bool m_allowCallBack = true;
    kit::Point m_endPoint{0, 0};
    double m_totalArcDistance;

    std::shared_ptr<kit::Label> m_unitLabel;
    std::array<std::shared_ptr<kit::Label>, 3> m_unitIndicatorLabels;
    std::shared_ptr<kit::Label> m_placeholderLabel;
    std::shared_ptr<kit::Button> m_customControlButton;
    std::shared_ptr<kit::ImageView> m_leftIconView;
    std::shared_ptr<kit::ImageView> m_rightIconView;

    // The track, dotted ring and ticks do not depend on the progress: drawn once per look and size.
    struct StaticCache {
        std::optional<kit::Canvas> canvas;
        kit::Rect bounds;  // of its painted pixels
        double scale = 0;
        kit::Size size;
        kit::Color blank, clock;
        double trackWidth = 0, thickness = 0, totalArcDistance = 0;
    };
    StaticCache m_static;
    // The whole dashed arc in the fill colour, at the device scale (stacked once per halo pass)
    // and at the halos' reduced scale.
    struct FillCache {
        std::optional<kit::Canvas> full, low;
        kit::Rect fullBounds;  // of the full picture's painted pixels
        double scale = 0;
        kit::Size size;
        kit::Color color;
        double trackWidth = 0, thickness = 0;
        size_t passes = 0;
    };
    FillCache m_fillCache;
};

// Replaces the gauge's glow with the meter's eight shadows: three halos in colour B and one in
// colour A around the dashed fill, then four glowing centre lines in colour A.
void setGaugeGlow(GaugeSliderView& gauge, const kit::Color& a, const kit::Color& b);
