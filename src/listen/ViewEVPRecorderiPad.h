#pragma once
#include <memory>
#include <string>

#include "kit/services/InterstitialAd.h"
#include "listen/ListeningViewController.h"

// The listening screen that only transcribes: no recording file, no export, no sheet.
class ViewEVPRecorderiPad : public ListeningViewController {
public:
    ViewEVPRecorderiPad();
    std::string className() const override { return "ViewEVPRecorderiPad"; }

    std::shared_ptr<kit::InterstitialAd> interstitial;
    kit::AdRequest adRequest;

    void viewDidLoad() override;
    void buttonPressed();
};
