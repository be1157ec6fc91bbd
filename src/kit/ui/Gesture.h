#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "kit/core/Geometry.h"
#include "kit/ui/View.h"

namespace kit {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// Turns touches on a view (and its subviews) into a gesture; actions run on state changes.
class GestureRecognizer {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    virtual ~GestureRecognizer() = default;
    void addTarget(Action action) { m_actions.push_back(std::move(action)); }
    GestureState state() const { return m_state; }
    View* view() const { return m_view; }
    bool enabled = true;
    bool cancelsTouchesInView = true;
    // Asked before a touch sequence on `touched` reaches the recogniser; none means yes.
    std::function<bool(View* touched)> shouldReceiveTouch;
    Point locationIn(const View* v) const;

    // Fed by the window.
    virtual void touchesBegan(const std::vector<Touch>& touches) {}
    virtual void touchesMoved(const std::vector<Touch>& touches) {}
    virtual void touchesEnded(const std::vector<Touch>& touches) {}
    virtual void touchesCancelled(const std::vector<Touch>& touches);
    void reset() { m_state = GestureState::Possible; }

protected:
    void setState(GestureState s);
    Point m_location;  // window coordinates
    GestureState m_state = GestureState::Possible;

private:
    friend class View;
    View* m_view = nullptr;
    std::vector<Action> m_actions;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    int numberOfTapsRequired = 1;
    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;

private:
    Point m_start;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    Point translationIn(const View* v) const;
    void setTranslation(Point t, const View* v);
    // Points per second, from the last two moves.
    Point velocityIn(const View* v) const { return m_velocity; }

private:
    Point m_start;
    Point m_last;
    double m_lastTime = 0;
    Point m_velocity;
};

}  // namespace kit
