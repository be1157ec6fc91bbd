/*
 * Declares the controller that hosts the map screen and hands an optional places service to the
 * MapView it creates.
 */
#pragma once
#include <memory>

#include "kit/ui/ViewController.h"
#include "places/MapView.h"

// A screen whose root view is the map screen, filling it.
class MapHostingController : public kit::ViewController {
public:
    // A null service means viewDidLoad makes a default one.
    explicit MapHostingController(std::shared_ptr<NearbyPlacesServiceType> service = nullptr);
    std::string className() const override { return "MapHostingController"; }
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    const std::shared_ptr<MapView>& rootView() const { return m_root; }

protected:
    std::shared_ptr<NearbyPlacesServiceType> m_service;
    // Null until viewDidLoad; every method checks it first.
    std::shared_ptr<MapView> m_root;
};
