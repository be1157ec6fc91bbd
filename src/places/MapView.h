#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Observable.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"
#include "places/CustomMapView.h"
#include "places/PlacesViewModel.h"

class CircularLoadingIndicator;
class MapViewCoordinator;

// The haunted-places map screen: the map with the view model's places, the count of places, the
// information button with the safety notice, the view model's alerts and a loading indicator.
// It drives the location flow: at its first appearance it configures the view model's location
// manager, asks for a location or for authorisation as the authorisation changes, and turns the
// first location into the first region, which starts the first query. It redraws after each
// announced change of the view model, on the next turn of the run loop, and only then.
class MapView : public kit::View {
public:
    MapView(kit::ViewController* presentingVC, std::shared_ptr<NearbyPlacesServiceType> nearbyPlacesService);
    std::string className() const override { return "PlacesMapView"; }

    kit::ViewController* presentingVC = nullptr;
    const std::shared_ptr<PlacesViewModel>& placesViewModel();
    bool isAlertPresented() const { return m_isAlertPresented; }
    void setAlertPresented(bool presented);

    // The screen came on screen (every time); acts while the view model's viewDidLoad holds.
    void onAppear();
    // Two operations nothing calls: store a provider table, store a technology table.
    void storeProviderSelectionStates(const PlacesViewModel::Table& t);
    void storeTechnologySelectionStates(const PlacesViewModel::Table& t);

    kit::MapView& map() const { return *m_map; }
    const std::shared_ptr<MapViewCoordinator>& coordinator() const { return m_coordinator; }
    // Redraws now if a change is pending (tests).
    void renderIfNeeded();

    static constexpr const char* kNoticeTitle = "Never Trespass on Private Property";
    static const char* noticeText();

    void layoutSubviews() override;
    KIT_DECLARE_PROPERTIES()

private:
    void scheduleRender();
    void render();
    CustomMapView wrapper();
    void presentAlert(std::shared_ptr<kit::AlertController> alert);
    void presentViewModelAlert();
    void presentNotice();

    std::shared_ptr<NearbyPlacesServiceType> m_service;
    std::shared_ptr<PlacesViewModel> m_viewModel;
    kit::ObservableObject::Token m_observation;
    bool m_renderPending = false;
    bool m_isAlertPresented = false;
    std::weak_ptr<kit::ViewController> m_noticeAlert;
    std::weak_ptr<kit::ViewController> m_viewModelAlert;
    std::string m_viewModelAlertMessage;  // the message of that alert
    // What the last render saw, for the reactions to changes.
    std::optional<std::optional<bool>> m_seenAuthorized;
    std::optional<std::optional<kit::Location>> m_seenLocation;

    std::shared_ptr<MapViewCoordinator> m_coordinator;
    std::shared_ptr<kit::MapView> m_map;
    std::shared_ptr<kit::Button> m_info;
    std::shared_ptr<kit::View> m_countBox;
    std::shared_ptr<kit::Label> m_count;
    std::shared_ptr<CircularLoadingIndicator> m_loading;
};
