#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/gfx/Image.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/TextField.h"

namespace kit {

enum class AlertStyle { Alert, ActionSheet };
enum class AlertActionStyle { Default, Cancel, Destructive };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void(const AlertAction&)> handler;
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
    double cornerRadius = 13;
    // Taps the action with this title (what a person's tap on its button does).
    bool tapAction(const std::string& title);

    // Presents `alert` over the top-most screen above `from`. While an alert shows there, the new
    // one waits until that alert has gone (answered or dismissed): alerts never stack. A waiting
    // alert whose screen has gone meanwhile is dropped.
    static void presentInTurn(ViewController& from, std::shared_ptr<AlertController> alert);
    // Whether this alert is waiting behind another (presentInTurn).
    bool isWaiting() const { return m_waitingBehind; }

    void loadView() override;
    void viewDidLoad() override;
    // The first text field takes the keyboard as the alert appears (its keyboard comes up with it).
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    struct Waiting {
        std::weak_ptr<ViewController> from;
        std::shared_ptr<AlertController> alert;
    };
    std::vector<Waiting> m_waiting;
    bool m_waitingBehind = false;
    std::string m_alertTitle, m_message;
    AlertStyle m_style;
    std::vector<AlertAction> m_actions;
    std::vector<std::function<void(TextField&)>> m_fieldSetups;
    std::vector<std::shared_ptr<TextField>> m_fields;
    bool m_acted = false;
};

}  // namespace kit
