#pragma once
#include <functional>
#include <memory>

#include "kit/ui/GradientLayer.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"
#include "listen/PermissionController.h"
#include "listen/ViewHelpers.h"
#include "listen/VoiceUISettings.h"

// The wide button of the permission screens: a horizontal gradient with rounded corners.
class FirstPermissionButton : public kit::Button {
public:
    FirstPermissionButton(kit::Color start, kit::Color end);
    std::string className() const override { return "FirstPermissionButton"; }
    kit::Color startColor = kit::Color::whiteColor();
    kit::Color endColor = kit::Color::whiteColor();
    std::shared_ptr<kit::GradientLayer> gradient = kit::GradientLayer::make();
    void layoutSubviews() override;
    // The gradient under the title (a layer's sublayers would cover the title here).
    void drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) override;
};

// Explains why the microphone and speech recognition are needed and asks for each undecided one.
class PermissionViewController : public kit::ViewController {
public:
    std::string className() const override { return "PermissionViewController"; }
    std::function<void()> dismissHandler;
    std::shared_ptr<PermissionScreenConstants> constants;
    std::shared_ptr<kit::Label> titleLabel = kit::View::create<kit::Label>();
    std::shared_ptr<kit::Label> subtitleLabel = kit::View::create<kit::Label>();
    PermissionList permissionControllers;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // The request chain: asks the first undecided permission; a grant asks the next one.
    void allowMicrophoneTapped();
    void rejectMicrophoneTapped();
    void closeButtonTapped();

private:
    void closeAndReport();
    std::shared_ptr<kit::View> m_first, m_second, m_close;
};

// Says a permission was refused and opens the program's privacy page.
class NoPermissionViewController : public kit::ViewController {
public:
    std::string className() const override { return "NoPermissionViewController"; }
    std::function<void()> dismissHandler;
    std::shared_ptr<NoPermissionScreenConstants> constants;
    std::shared_ptr<kit::Label> titleLabel = kit::View::create<kit::Label>();
    std::shared_ptr<kit::Label> subtitleLabel = kit::View::create<kit::Label>();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void goToSettingsTapped();
    void doneWithSettingsTapped();
    void closeButtonTapped();

private:
    std::shared_ptr<kit::View> m_first, m_second, m_close;
};
