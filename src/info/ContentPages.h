#pragma once
#include <string>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/TextView.h"

// The look of an information page: the page gradient behind the page and its inner view, a
// see-through navigation bar when the page lies in a navigation controller, white text.
void styleInfoPage(kit::ViewController& vc, kit::View* viewInside, kit::TextView* textView);

// Opens the maker's e-book page ("ebook_url") when it is a valid address the desktop can open;
// otherwise nothing happens (one console line names an empty setting).
void openEbookPage();

// A page with a close button and a button to the e-book page (the quick start and the ghost
// hunting pages).
class ContentBookPage : public kit::ViewController {
public:
    ContentBookPage();
    kit::Outlet<kit::View> viewInside;
    kit::Outlet<kit::TextView> myTextView;
    kit::Outlet<kit::Button> buttonClose;
    kit::Outlet<kit::Button> buttonBookImage;

    void viewDidLoad() override;
    void closeAction();
    void actionOpenUrl() { openEbookPage(); }
};

class ContentInfoEVP : public ContentBookPage {
public:
    std::string className() const override { return "ContentInfoEVP"; }
};

class ContentEbookVC : public ContentBookPage {
public:
    std::string className() const override { return "ContentEbookVC"; }
};

// The early investigators page: a close item and a back button, both closing it.
class ContentElectroVC : public kit::ViewController {
public:
    ContentElectroVC();
    std::string className() const override { return "ContentElectroVC"; }
    kit::Outlet<kit::View> viewInside;
    kit::Outlet<kit::TextView> myTextView;
    kit::Outlet<kit::Button> btGoBack;

    void viewDidLoad() override;
    void closeAction() { dismiss(true); }
    void goBackAction() { dismiss(true); }
};
