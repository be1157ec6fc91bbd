/*
 * Builds the program's styled alert. The constructor copies the image name and style settings,
 * applies the corner radius, and loads the named image when one is given. make wraps construction
 * in a shared pointer. Creation from an archive stops the program.
 */
#include "ui/MyAlertViewController.h"

#include "kit/core/Fatal.h"

MyAlertViewController::MyAlertViewController(const std::string& title, const std::string& message,
                                             const std::optional<std::string>& imageName,
                                             kit::AlertStyle preferredStyle, const StyleSettings& settings)
    : kit::AlertController(title, message, preferredStyle), m_imageName(imageName), m_settings(settings) {
    // The corner radius comes from the settings, so make's default gives 18.
    cornerRadius = settings.cornerRadius;
    // An absent or empty name leaves the base's image untouched.
    if (imageName && !imageName->empty()) image = kit::Image::named(*imageName);
}

std::shared_ptr<MyAlertViewController> MyAlertViewController::make(const std::string& title, const std::string& message,
                                                                   const std::optional<std::string>& imageName,
                                                                   kit::AlertStyle preferredStyle,
                                                                   const StyleSettings& settings) {
    // The constructor is public, so make_shared can build the object in one allocation.
    return std::make_shared<MyAlertViewController>(title, message, imageName, preferredStyle, settings);
}

std::shared_ptr<MyAlertViewController> MyAlertViewController::initWithCoder() {
    // kit::fatal does not return, as the [[noreturn]] declaration requires.
    kit::fatal("Class MyAlertViewController. Function init(coder:) has not been implemented");
}
