/*
 * Declares the container controllers and their bars: a navigation stack whose top screen's title
 * and back button show in a NavigationBar, a tab controller whose TabBar builds one button per tab
 * and reads the owner's selection, and a modal alert built from a title, message, text fields and
 * actions. Tab bars take their look from the shared TabBarAppearance when they are created. The
 * bar accessors load the controller's view first, so they return the bar rather than null.
 */
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/gfx/Font.h"
#include "kit/ui/Controls.h"
#include "kit/ui/ViewController.h"

namespace kit {

// The bar at the top of a navigation controller: title and a back button.
class NavigationBar : public View {
public:
    NavigationBar();
    std::string className() const override { return "NavigationBar"; }
    void update(const NavigationItem& item, bool showBack);
    Image::Ptr backgroundImage;  // set: the bar draws it instead of its translucent look
    Image::Ptr shadowImage;
    // When set, update clears the bar's own background color, as a background image does.
    bool transparent = false;
    // Used for the title when the item gives no titleColor.
    Color titleColor = Color::black();
    const std::shared_ptr<Label>& titleLabel() const { return m_title; }
    const std::shared_ptr<Button>& backButton() const { return m_back; }
    void layoutSubviews() override;

private:
    std::shared_ptr<Label> m_title;
    std::shared_ptr<Button> m_back;
};

class NavigationController : public ViewController {
public:
    NavigationController() = default;
    explicit NavigationController(std::shared_ptr<ViewController> root);
    std::string className() const override { return "NavigationController"; }

    // The stack is the controller's children, root first and top last.
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated = false);
    void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    void popToRootViewController(bool animated);
    ViewController* topViewController() const;
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;
    // Calling view() first loads the view, which creates the bar.
    const std::shared_ptr<NavigationBar>& navigationBar() {
        view();
        return m_bar;
    }
    // Applied on the next updateBar or layout, not at once.
    bool navigationBarHidden = false;
    void updateBar();

    void loadView() override;
    std::vector<ViewController*> visibleChildren() const override;

protected:
    void layoutChildren() override;

private:
    Rect contentFrame() const;
    void show(ViewController* incoming, ViewController* outgoing, bool animated, std::function<void()> after);
    std::shared_ptr<NavigationBar> m_bar;
};

// The shared look of tab bars, set once at launch.
struct TabBarAppearance {
    // Copied into each TabBar by its constructor, so it must be set before the bars are made.
    Image::Ptr backgroundImage;
    Image::Ptr shadowImage;
    bool clipsToBounds = false;
    // Unset colors leave the bar's defaults: gray for unselected items, the view's own tint, and
    // the dark drawn fill.
    std::optional<Color> unselectedItemTintColor;
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    static TabBarAppearance& shared();
};

class TabBarController;

class TabBar : public View {
public:
    explicit TabBar(TabBarController* owner);
    std::string className() const override { return "TabBar"; }
    Image::Ptr backgroundImage;
    Image::Ptr shadowImage;
    std::optional<Color> unselectedItemTintColor;
    std::optional<Color> barTintColor;
    void reload();
    void layoutSubviews() override;
    // The bar paints itself in drawRect.
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    const std::vector<std::shared_ptr<Button>>& itemButtons() const { return m_items; }

private:
    // Not owned: the controller owns the bar through its view and must outlive it.
    TabBarController* m_owner;
    std::vector<std::shared_ptr<Button>> m_items;
};

class TabBarController : public ViewController {
public:
    TabBarController() = default;
    std::string className() const override { return "TabBarController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_tabs; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs);
    // -1 when there are no tabs.
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    ViewController* selectedViewController() const;
    const std::shared_ptr<TabBar>& tabBar() {
        view();
        return m_bar;
    }
    // Asked before a tab the user taps is selected.
    std::function<bool(ViewController*)> shouldSelect;

    void loadView() override;
    std::vector<ViewController*> visibleChildren() const override;
    // The height of the tab buttons; the bar adds the bottom safe area to it.
    static constexpr double barHeight = 49;

protected:
    void layoutChildren() override;

private:
    std::vector<std::shared_ptr<ViewController>> m_tabs;
    int m_selected = -1;
    std::shared_ptr<TabBar> m_bar;
};

enum class AlertStyle { Alert, ActionSheet };
enum class AlertActionStyle { Default, Cancel, Destructive };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void(const AlertAction&)> handler;
    // A disabled action's button is disabled, and tapAction ignores it.
    bool enabled = true;
};

class TextField;

// A modal alert: title, message, text fields and actions. An action dismisses the alert, then
// runs its handler.
class AlertController : public ViewController {
public:
    AlertController(std::string title, std::string message, AlertStyle style = AlertStyle::Alert);
    std::string className() const override { return "AlertController"; }
    const std::string& alertTitle() const { return m_alertTitle; }
    const std::string& message() const { return m_message; }
    AlertStyle preferredStyle() const { return m_style; }
    void addAction(AlertAction action);
    const std::vector<AlertAction>& actions() const { return m_actions; }
    void addTextField(std::function<void(TextField&)> configure = nullptr);
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return m_fields; }
    // The image above the title (styled alerts).
    Image::Ptr image;
    // Both image and cornerRadius are read once, in viewDidLoad, so they must be set before the
    // view loads.
    double cornerRadius = 13;
    // Taps the action with this title (what a person's tap on its button does).
    bool tapAction(const std::string& title);

    void loadView() override;
    void viewDidLoad() override;

private:
    std::string m_alertTitle, m_message;
    AlertStyle m_style;
    std::vector<AlertAction> m_actions;
    std::vector<std::function<void(TextField&)>> m_fieldSetups;
    std::vector<std::shared_ptr<TextField>> m_fields;
    // Set by the first successful tapAction; the alert then ignores every other action.
    bool m_acted = false;
};

}  // namespace kit
