#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/core/Value.h"
#include "kit/ui/ViewController.h"

namespace kit {

// Factories of controller and view classes by name, filled by registrations in each class's file.
class ClassRegistry {
public:
    using ControllerFactory = std::function<std::shared_ptr<ViewController>()>;
    using ViewFactory = std::function<std::shared_ptr<View>(const Rect&)>;
    static ClassRegistry& shared();
    bool addController(const std::string& name, ControllerFactory f);
    bool addView(const std::string& name, ViewFactory f);
    std::shared_ptr<ViewController> makeController(const std::string& name) const;
    std::shared_ptr<View> makeView(const std::string& name, const Rect& frame) const;
    bool hasController(const std::string& name) const { return m_controllers.count(name) > 0; }
    bool hasView(const std::string& name) const { return m_views.count(name) > 0; }

private:
    ClassRegistry();
    std::map<std::string, ControllerFactory> m_controllers;
    std::map<std::string, ViewFactory> m_views;
};

#define KIT_REGISTER_CONTROLLER(Class)                                                                  \
    static const bool kit_registered_controller_##Class = ::kit::ClassRegistry::shared().addController( \
        #Class, [] { return std::static_pointer_cast<::kit::ViewController>(std::make_shared<Class>()); })
#define KIT_REGISTER_VIEW(Class)                                                            \
    static const bool kit_registered_view_##Class = ::kit::ClassRegistry::shared().addView( \
        #Class,                                                                             \
        [](const ::kit::Rect& f) { return std::static_pointer_cast<::kit::View>(::kit::View::create<Class>(f)); })

// An interface file (resources/interface/NAME.json): scenes with their controllers, view trees,
// outlets, actions and attributes, the segues between them, and the initial scene. The format is
// documented in resources/interface/README.md.
class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    // Loads and checks the whole file (every class, outlet, action, attribute and segue target).
    static Result<std::shared_ptr<Storyboard>> load(const std::string& name);
    static Result<std::shared_ptr<Storyboard>> loadFile(const std::string& path);
    // The device's file of an interface: on a tablet "NAME_iPad" where it exists, else NAME.
    static Result<std::shared_ptr<Storyboard>> loadForDevice(const std::string& name);

    const std::string& name() const { return m_name; }
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // By screen identifier ("MainCard_ID"); fatal when the identifier is unknown, as the platform.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);
    bool hasIdentifier(const std::string& identifier) const;
    std::vector<std::string> identifiers() const;

    // Used by controllers.
    Status loadViewFor(ViewController& vc);
    void performSegue(ViewController& source, const std::string& identifier, ViewController* sender);
    bool hasSegue(const std::string& sceneId, const std::string& identifier) const;

    // Builds a view tree from a node description (also for table-cell prototypes).
    Result<std::shared_ptr<View>> buildView(const Value& node, ViewController* owner, const std::string& where);
    // A table-cell prototype by reuse identifier, as a node (empty when none).
    const Value* cellPrototype(const std::string& reuseIdentifier) const;

private:
    struct Scene {
        std::string id;
        std::string className;
        std::string identifier;
        Value node;  // the scene's description
        std::string file;
    };
    Status parse(const Value& root, const std::string& file);
    Status check();
    Status checkNode(const Value& node, const std::shared_ptr<ViewController>& probe, const std::string& where);
    std::shared_ptr<ViewController> instantiateScene(const std::string& sceneId);
    const Scene* scene(const std::string& id) const;
    // The node's "frame" for the loaded file's device: four finite numbers, or nothing (a zero frame).
    Result<Rect> frameFor(const Value& node) const;
    // Scenes that make other scenes as they are made or load their views (a navigation root, tabs,
    // embedded scenes) must not come back to themselves, nor hold each other more than
    // kMaxSceneNesting deep (a real screen holds three or four).
    static constexpr std::size_t kMaxSceneNesting = 32;
    Status checkContainmentCycles() const;

    std::string m_name;
    std::string m_device;  // "phone" or "pad"
    std::string m_initial;
    std::string m_dir;
    std::vector<Scene> m_scenes;
    std::map<std::string, Value> m_cells;
};

}  // namespace kit
