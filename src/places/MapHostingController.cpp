/*
 * Shows the map screen full screen. The MapView is made when the view loads. It is resized to the
 * controller's view on each layout and before each appearance, and told of every appearance
 * through onAppear.
 */
#include "places/MapHostingController.h"

#include "kit/ui/controllers/NavigationController.h"

MapHostingController::MapHostingController(std::shared_ptr<NearbyPlacesServiceType> service)
    : m_service(std::move(service)) {
    modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
}

void MapHostingController::viewDidLoad() {
    auto& v = view();
    v->setBackgroundColor(kit::Color::black());
    // No presenting controller is given; without a service, a default NearbyPlacesService is made
    // here.
    m_root = kit::View::create<MapView>(nullptr, m_service ? m_service : std::make_shared<NearbyPlacesService>());
    m_root->setFrame(v->bounds());
    v->addSubview(m_root);
}

void MapHostingController::viewDidLayoutSubviews() {
    if (m_root) m_root->setFrame(view()->bounds());
}

void MapHostingController::viewWillAppear(bool animated) {
    // The map fills the screen, with the navigation bar hidden while it is shown.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
    // The frame is set again here as well as on layout, so the map matches the bounds even before
    // layout runs.
    if (m_root) m_root->setFrame(view()->bounds());
}

void MapHostingController::viewDidAppear(bool animated) {
    if (m_root) m_root->onAppear();
}
