/*
 * Builds the map screen and keeps it in step with its PlacesViewModel. The constructor makes the
 * view model first, because wrapper reads it. It then adds the coordinator and map, the
 * information button, the count box and the loading indicator, and ends with one render. Each
 * change the view model announces schedules a single render on the main queue. render refreshes
 * the map, count, indicator and alerts. It then compares authorisation and location with what the
 * previous render saw, to drive the location manager. All alerts go through presentAlert, which
 * shows one at a time.
 */
#include "places/MapView.h"

#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/gfx/Image.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Control.h"
#include "kit/ui/widgets/Label.h"
#include "places/MapViewCoordinator.h"
#include "ui/CircularLoadingIndicator.h"

namespace {
// Two absent locations are equal. Present ones must match latitude, longitude and timestamp, so a
// new fix at the same spot still counts as a change.
bool sameLocation(const std::optional<kit::Location>& a, const std::optional<kit::Location>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->latitude == b->latitude && a->longitude == b->longitude && a->timestamp == b->timestamp);
}
std::string describeLocation(const kit::Location& l) {
    return "<" + std::to_string(l.latitude) + "," + std::to_string(l.longitude) + "> +/- " +
           std::to_string(l.horizontalAccuracy) + "m";
}
}  // namespace

const char* MapView::noticeText() {
    return "This map is only for United States and UK. We can't guarantee that all of the places that are listed are "
           "haunted. We're sure that some of these are just local legends and folklore, but often these legends do "
           "spring out of past events. There are many places that the legend concerning it may be wrong, but the "
           "place still may be haunted. \n"
           "Too many times we see amateur ghost hunters or kids who want a thrill break into abandon buildings and get "
           "caught. Many of these people also vandalize the property. Abandoned houses and buildings are private "
           "property. You are trespassing if you enter the property. Beware not to degrade the reputations of real "
           "investigators in the process. Most police departments will take anonymous tips and stake out an area if "
           "they know there are going to be more illegal entries into a sight. The people who are responsible are the "
           "people who decides to vandalism and trespass.";
}

MapView::MapView(kit::ViewController* presenting, std::shared_ptr<NearbyPlacesServiceType> service)
    : presentingVC(presenting), m_service(std::move(service)) {
    name = "placesMap";
    setBackgroundColor(kit::Color::clear());  // the map covers it
    autoresizingMask = kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight;
    // Called for its effect: it creates the view model and its observation before wrapper
    // dereferences m_viewModel.
    placesViewModel();

    // The wrapper is a snapshot of the current places with bindings to the view model; the
    // coordinator must exist before makeUIView takes it as delegate.
    CustomMapView w = wrapper();
    m_coordinator = w.makeCoordinator();
    m_map = w.makeUIView(m_coordinator);
    addSubview(m_map);

    // This frame is replaced in layoutSubviews.
    m_info = kit::View::create<kit::Button>(kit::Rect{-10, 20, 80, 80});
    m_info->name = "btInfo";
    m_info->setImage(kit::Image::named("iconMapGlyph90px"));
    m_info->setContentMode(kit::ContentMode::ScaleAspectFit);
    // A tap only asks for the notice; setAlertPresented skips it while a notice alert is still
    // held.
    m_info->addAction(kit::ControlEvent::TouchUpInside, [this](kit::View*) { setAlertPresented(true); });
    addSubview(m_info);

    m_countBox = kit::View::create<kit::View>();
    m_countBox->name = "placesCountBox";
    m_countBox->setBackgroundColor(kit::Color::rgb(0, 0, 0, 0.6));
    m_countBox->layer()->setCornerRadius(8);
    m_countBox->userInteractionEnabled = false;
    m_count = kit::View::create<kit::Label>();
    m_count->name = "placesCount";
    m_count->setFont(kit::Font::system(13, kit::FontWeight::Bold));
    m_count->setTextColor(kit::Color::whiteColor());
    m_count->setTextAlignment(kit::TextAlignment::Center);
    m_countBox->addSubview(m_count);
    addSubview(m_countBox);

    m_loading = kit::View::create<CircularLoadingIndicator>();
    m_loading->name = "loadingIndicator";
    m_loading->userInteractionEnabled = false;
    m_loading->setHidden(true);
    addSubview(m_loading);

    // The first render has no previous values, so it only records authorisation and location and
    // triggers no reaction.
    render();
}

const std::shared_ptr<PlacesViewModel>& MapView::placesViewModel() {
    if (!m_viewModel) {
        // The view model starts with no places, no current place and an empty region. Four
        // provider entries start off and "ALL" on, and all four technologies start on.
        m_viewModel = PlacesViewModel::make(
            {}, nullptr, RegionData{}, m_service,
            {{"AT&T Mob", false}, {"Sprint", false}, {"T-Mobile", false}, {"Verizon", false}, {"ALL", true}},
            {{"LTE", true}, {"UMTS", true}, {"GSM", true}, {"NR", true}});
        // The token is kept for the view's lifetime; the callback only schedules a render.
        m_observation = m_viewModel->observeWillChange([this] { scheduleRender(); });
    }
    return m_viewModel;
}

CustomMapView MapView::wrapper() {
    CustomMapView w;
    // The places are copied now, so each render builds a new wrapper to pass the current list.
    w.places = m_viewModel->places.get();
    w.currentPlace = m_viewModel->currentPlace;
    std::weak_ptr<PlacesViewModel> weak = m_viewModel;
    // Both bindings hold weak pointers. Once the view model is gone, get returns an empty region
    // or false and set does nothing.
    w.regionData = {[weak] { return weak.lock() ? weak.lock()->regionData() : RegionData{}; },
                    [weak](const RegionData& r) {
                        if (auto vm = weak.lock()) vm->setRegionData(r);
                    }};
    w.fitAllMarkers = {[weak] { return weak.lock() ? weak.lock()->fitAllMarkers : false; },
                       [weak](const bool& v) {
                           if (auto vm = weak.lock()) vm->fitAllMarkers = v;
                       }};
    return w;
}

// An announcement comes before the value changes: draw on the next turn, once per turn.
void MapView::scheduleRender() {
    // Any number of announcements before the queue runs lead to one render.
    if (m_renderPending) return;
    m_renderPending = true;
    auto weak = kit::weakSelf(this);
    kit::DispatchQueue::main().async([weak] {
        // A view destroyed before the queued block runs is skipped.
        if (auto self = weak.lock()) self->renderIfNeeded();
    });
}

void MapView::renderIfNeeded() {
    // If render already ran, for example from a test, the flag is clear and nothing is redrawn.
    if (m_renderPending) render();
}

void MapView::render() {
    // Cleared first, so an announcement made during this render schedules another one.
    m_renderPending = false;
    auto& vm = *m_viewModel;
    wrapper().updateUIView(*m_map);
    m_count->setText("Haunted places: " + std::to_string(vm.places->size()));
    // The count text can change width, so the box is laid out again.
    setNeedsLayout();
    m_loading->setHidden(!vm.startLoadingIndicator.get());
    // A new message while an alert of the view model shows or waits comes in an alert of its own,
    // after that one.
    if (vm.showAlert && (!m_viewModelAlert.lock() || m_viewModelAlertMessage != vm.alertMessage))
        presentViewModelAlert();

    // Reactions to changes, on the new values.
    std::optional<bool> authorized = vm.locationAuthorized.get();
    // Only a change from the previous render reacts. Becoming authorised, for example unknown to
    // true, requests a location; any other change, including to unknown, requests always
    // authorisation.
    if (m_seenAuthorized && *m_seenAuthorized != authorized) {
        if (authorized.value_or(false)) {
            kit::log("Trace locationAuthorized . Condition 1");
            vm.locationManager->requestLocation();
        } else {
            kit::log("Trace else locationAuthorized . Condition 2");
            vm.locationManager->requestAlwaysAuthorization();
        }
    }
    // Recorded on every render, including the first.
    m_seenAuthorized = authorized;
    std::optional<kit::Location> location = vm.currentLocation.get();
    // Only a present location that differs from the last one reacts; losing the location does
    // nothing.
    if (m_seenLocation && !sameLocation(*m_seenLocation, location) && location) {
        auto center = vm.regionData().region.center;
        auto firstRegion = [&] {
            vm.locationManager->stopUpdatingLocation();
            // The first region is 60 by 60 around the location with no zoom mode, and location
            // updates stop.
            vm.setRegionData(RegionData{{{location->latitude, location->longitude}, {60, 60}}, ZoomMode::none});
        };
        // A centre of exactly 0,0 stands for no region set yet.
        if (center.latitude == 0 && center.longitude == 0) {
            kit::log("Trace StopUpdating Location. Condition 3. Location is " + describeLocation(*location));
            firstRegion();
        }
        // Read again because firstRegion may have just replaced the region.
        center = vm.regionData().region.center;
        if (center.latitude != 0 && center.longitude == 0) {
            kit::log("Trace StopUpdating Location. Condition 3");
            firstRegion();
        }
    }
    m_seenLocation = location;
}

void MapView::onAppear() {
    auto& vm = *m_viewModel;
    // onAppear runs on every appearance, but the flag limits this setup to once per view model.
    if (!vm.viewDidLoad) return;
    vm.viewDidLoad = false;
    vm.getCountry();
    auto& lm = *vm.locationManager;
    // Kilometre accuracy, every movement reported, automotive activity; making the view model the
    // delegate sends location events to it.
    lm.desiredAccuracy = kit::kLocationAccuracyKilometer;
    lm.distanceFilter = 0;
    lm.activityType = kit::ActivityType::AutomotiveNavigation;
    lm.setDelegate(std::static_pointer_cast<kit::LocationManagerDelegate>(m_viewModel));
}

void MapView::storeProviderSelectionStates(const PlacesViewModel::Table& t) {
    m_viewModel->providerSelectionStates = t;
    // Storing a provider table also puts back the places kept in backupPlacesForSorting.
    m_viewModel->places = m_viewModel->backupPlacesForSorting;
}

void MapView::storeTechnologySelectionStates(const PlacesViewModel::Table& t) {
    m_viewModel->setTechnologySelectionStates(t);
}

void MapView::presentAlert(std::shared_ptr<kit::AlertController> alert) {
    kit::ViewController* from = owningViewController();
    // With no owning controller the alert is dropped. Only weak pointers to it remain, so the next
    // render with showAlert set tries again.
    if (!from) return;
    // One alert at a time: a second waits until the first has been answered.
    kit::AlertController::presentInTurn(*from, std::move(alert));
}

void MapView::presentViewModelAlert() {
    auto& vm = *m_viewModel;
    // Title and message are read now; the message is kept so that render can tell a new one from
    // the one already shown.
    auto alert = std::make_shared<kit::AlertController>(vm.alertTitle, vm.alertMessage, kit::AlertStyle::Alert);
    std::weak_ptr<PlacesViewModel> weak = m_viewModel;
    alert->addAction({"OK", kit::AlertActionStyle::Default, [weak](const kit::AlertAction&) {
                          kit::log("Pressed OK!");
                          // Both buttons clear showAlert, and the second also clears ShowAgain;
                          // the weak pointer keeps the alert from holding the view model alive.
                          if (auto vm = weak.lock()) vm->showAlert = false;
                      }});
    alert->addAction({"Don't show again", kit::AlertActionStyle::Default, [weak](const kit::AlertAction&) {
                          kit::log("Pressed NO Show again");
                          if (auto vm = weak.lock()) {
                              vm->ShowAgain = false;
                              vm->showAlert = false;
                          }
                      }});
    // Kept weakly, so it expires once nothing else holds the alert, which render reads as no alert
    // shown.
    m_viewModelAlert = alert;
    m_viewModelAlertMessage = vm.alertMessage;
    presentAlert(alert);
}

void MapView::setAlertPresented(bool presented) {
    m_isAlertPresented = presented;
    // A notice is made only when none is still alive, so repeated taps do not queue copies.
    if (presented && !m_noticeAlert.lock()) presentNotice();
}

void MapView::presentNotice() {
    auto alert = std::make_shared<kit::AlertController>(kNoticeTitle, noticeText(), kit::AlertStyle::Alert);
    auto weak = kit::weakSelf(this);
    alert->addAction({"OK", kit::AlertActionStyle::Default, [weak](const kit::AlertAction&) {
                          // OK clears the flag, if the view still exists.
                          if (auto self = weak.lock()) self->m_isAlertPresented = false;
                      }});
    m_noticeAlert = alert;
    presentAlert(alert);
}

void MapView::layoutSubviews() {
    kit::View::layoutSubviews();
    kit::Rect b = bounds();
    m_map->setFrame(b);
    // The information button's centre stands at 30, 60.
    m_info->setFrame({30 - 40, 60 - 40, 80, 80});
    kit::Size text = m_count->intrinsicContentSize();
    // For example, text 120 by 16 gives a box 152 by 48, centred across the width and 40 from the
    // top, with the label inset 16.
    double w = text.width + 32, h = text.height + 32;
    m_countBox->setFrame({(b.width() - w) / 2, 40, w, h});
    m_count->setFrame({16, 16, text.width, text.height});
    // The indicator covers the whole view and ignores touches, so taps reach the map.
    m_loading->setFrame(b);
}

// Dumps the loading state, fitAllMarkers and timesCalledQuery, all read from the view model at
// dump time.
const kit::PropertyTable& MapView::propertyTable() {
    static const kit::PropertyTable table =
        kit::PropertyTable::extending<MapView>(kit::View::propertyTable())
            .dumpOnly("loading",
                      [](const MapView& v) { return kit::Value(v.m_viewModel->startLoadingIndicator.get()); })
            .dumpOnly("fitAllMarkers", [](const MapView& v) { return kit::Value(v.m_viewModel->fitAllMarkers); })
            .dumpOnly("timesCalledQuery", [](const MapView& v) { return kit::Value(v.m_viewModel->timesCalledQuery); });
    return table;
}
