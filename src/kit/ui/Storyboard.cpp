/*
 * Loads JSON interface files into a Storyboard of scenes and turns those scenes into controllers
 * and view trees. A process-wide ClassRegistry maps class names to factories. loadFile reads the
 * file, parse gathers scenes (inline or from named scene files) and cell prototypes, and check
 * validates references, containment cycles and nesting depth. check also builds every view tree
 * once, so errors surface at load time. Later, instantiateScene makes controllers, loadViewFor
 * builds their views through buildView, and performSegue pushes or presents destinations.
 */
#include "kit/ui/Storyboard.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Fatal.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/controllers/TabBarController.h"
#include "kit/ui/widgets/ActivityIndicatorView.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/PageControl.h"
#include "kit/ui/widgets/ProgressHUD.h"
#include "kit/ui/widgets/ProgressView.h"
#include "kit/ui/widgets/ScrollView.h"
#include "kit/ui/widgets/SegmentedControl.h"
#include "kit/ui/widgets/Slider.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TableViewCell.h"
#include "kit/ui/widgets/TextField.h"
#include "kit/ui/widgets/TextView.h"
#include "kit/ui/widgets/ToggleSwitch.h"

namespace kit {

namespace fs = std::filesystem;

// ---- registry ----

ClassRegistry::ClassRegistry() {
    // Takes a type tag and returns a factory that creates that View subclass at a frame, upcast to
    // View; type_identity carries the type without constructing one.
    auto view = [](auto tag) {
        using T = typename decltype(tag)::type;
        return [](const Rect& f) { return std::static_pointer_cast<View>(View::create<T>(f)); };
    };
    m_views["View"] = view(std::type_identity<View>{});
    m_views["Label"] = view(std::type_identity<Label>{});
    m_views["ImageView"] = view(std::type_identity<ImageView>{});
    m_views["Button"] = view(std::type_identity<Button>{});
    m_views["TextField"] = view(std::type_identity<TextField>{});
    m_controllers["ViewController"] = [] { return std::make_shared<ViewController>(); };
    m_controllers["NavigationController"] = [] { return std::make_shared<NavigationController>(); };
    m_controllers["TabBarController"] = [] { return std::make_shared<TabBarController>(); };
    m_views["ScrollView"] = view(std::type_identity<ScrollView>{});
    m_views["TableView"] = view(std::type_identity<TableView>{});
    m_views["TableViewCell"] = view(std::type_identity<TableViewCell>{});
    m_views["ToggleSwitch"] = view(std::type_identity<ToggleSwitch>{});
    m_views["Slider"] = view(std::type_identity<Slider>{});
    m_views["SegmentedControl"] = view(std::type_identity<SegmentedControl>{});
    m_views["ActivityIndicatorView"] = view(std::type_identity<ActivityIndicatorView>{});
    m_views["ProgressView"] = view(std::type_identity<ProgressView>{});
    m_views["TextView"] = view(std::type_identity<TextView>{});
    m_views["ProgressHUD"] = view(std::type_identity<ProgressHUD>{});
    m_views["PageControl"] = view(std::type_identity<PageControl>{});
}

ClassRegistry& ClassRegistry::shared() {
    // Allocated once and never deleted, so the registry is never destroyed at exit.
    static auto* r = new ClassRegistry();
    return *r;
}

// Replaces any factory already under the name, built-in ones included; the result is always true.
bool ClassRegistry::addController(const std::string& name, ControllerFactory f) {
    m_controllers[name] = std::move(f);
    return true;
}

bool ClassRegistry::addView(const std::string& name, ViewFactory f) {
    m_views[name] = std::move(f);
    return true;
}

std::shared_ptr<ViewController> ClassRegistry::makeController(const std::string& name) const {
    auto it = m_controllers.find(name);
    // Unknown names give nullptr. check refuses scenes whose class hasController does not know, so
    // instantiateScene expects a controller here.
    return it == m_controllers.end() ? nullptr : it->second();
}

std::shared_ptr<View> ClassRegistry::makeView(const std::string& name, const Rect& frame) const {
    auto it = m_views.find(name);
    return it == m_views.end() ? nullptr : it->second(frame);
}

// ---- loading ----

namespace {
// An interface file (or a scene file it names) is read only as far as this: far more than any
// the program has.
constexpr std::size_t kMaxInterfaceFileBytes = std::size_t{4} << 20;

std::optional<Value> readJson(const fs::path& path, std::string& error) {
    // The result is an error, an empty optional for a missing file, or the contents.
    auto read = readRegularFile(path, kMaxInterfaceFileBytes);
    if (!read) {
        // The caller names the file: only what went wrong ("is not a regular file (a FIFO)").
        error = read.error().description;
        // Strips a leading "PATH " from the description, since the caller already names the file;
        // "/x/a.json is not a regular file" becomes "is not a regular file".
        if (error.rfind(path.string() + " ", 0) == 0) error.erase(0, path.string().size() + 1);
        return std::nullopt;
    }
    // A missing file reads as success with no contents, so the message is made here.
    if (!read->has_value()) {
        error = "does not exist";
        return std::nullopt;
    }
    return Value::fromJson(**read, &error);
}

const Value* member(const Value& node, const std::string& key) {
    // Gives nullptr both for a node that is not an object and for a missing key.
    if (!node.isDictionary()) return nullptr;
    auto& d = node.asDictionary();
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

std::string text(const Value& node, const std::string& key) {
    auto* v = member(node, key);
    // A missing key and a non-string value both give the empty string, so callers cannot tell them
    // apart.
    return v && v->isString() ? v->asString() : std::string();
}

// What one scene makes of other scenes when it is made or loads its view, with the element that
// names each: a navigation root, tabs, embedded scenes anywhere in its view tree.
void embeddedScenes(const Value& node, const std::string& where,
                    std::vector<std::pair<std::string, std::string>>& out) {
    if (!node.isDictionary()) return;
    std::string label = text(node, "outlet");
    if (label.empty()) label = text(node, "name");
    std::string cls = text(node, "class");
    // With where "view", outlet "header" and no class, this gives view "header" (View). Recursive
    // calls pass where rather than here, so nested labels name only the node itself.
    std::string here = where + (label.empty() ? "" : " \"" + label + "\"") + " (" + (cls.empty() ? "View" : cls) + ")";
    if (auto embed = text(node, "embed"); !embed.empty()) out.push_back({embed, here + " \"embed\""});
    if (auto* subs = member(node, "subviews"); subs && subs->isArray())
        for (auto& s : subs->asArray()) embeddedScenes(s, where, out);
}

// Keys the loader handles itself; every other key of a view node is a property of the view.
const std::set<std::string> kStructural = {
    "class", "outlet",     "name",  "frame", "autoresizing", "subviews",        "actions",
    "segue", "attributes", "cells", "embed", "embedSegue",   "reuseIdentifier", "comment"};
}  // namespace

Result<std::shared_ptr<Storyboard>> Storyboard::load(const std::string& name) {
    // Looks under interface/ first, then at the resource root.
    auto path = Paths::resource("interface/" + name, "json");
    if (!path) path = Paths::resource(name, "json");
    if (!path) return Error{"Could not find the interface file named '" + name + "'"};
    return loadFile(path->string());
}

Result<std::shared_ptr<Storyboard>> Storyboard::loadForDevice(const std::string& name) {
    // The tablet's file of an interface is NAME_iPad, where there is one.
    if (Device::current().isPad()) {
        std::string pad = name + "_iPad";
        // Falls back to NAME only when neither location holds NAME_iPad.
        if (Paths::resource("interface/" + pad, "json") || Paths::resource(pad, "json")) return load(pad);
    }
    return load(name);
}

Result<std::shared_ptr<Storyboard>> Storyboard::loadFile(const std::string& file) {
    std::string error;
    auto root = readJson(file, error);
    if (!root) return Error{"Interface file " + file + ": " + error};
    auto sb = std::shared_ptr<Storyboard>(new Storyboard());
    // Set before parse, which resolves scene file names relative to this directory.
    sb->m_dir = fs::path(file).parent_path().string();
    // Any parse or check error returns only the error, and the half-built storyboard is dropped.
    if (auto st = sb->parse(*root, file); !st) return st.error();
    if (auto st = sb->check(); !st) return st.error();
    return sb;
}

Status Storyboard::parse(const Value& root, const std::string& file) {
    if (!root.isDictionary()) return Error{"Interface file " + file + ": the top level must be an object"};
    m_name = text(root, "name");
    m_device = text(root, "device");
    // The device selects frames in frameFor and per-device values in perDevice.
    if (m_device.empty()) m_device = "phone";
    m_initial = text(root, "initial");
    auto* scenes = member(root, "scenes");
    if (!scenes || !scenes->isArray()) return Error{"Interface file " + file + ": \"scenes\" must be a list"};
    // Validates one scene object and appends it. Ids must be non-empty and unique across the main
    // file and every scene file it names.
    auto addScene = [&](const Value& s, const std::string& where) -> Status {
        if (!s.isDictionary()) return Error{"Interface file " + where + ": a scene must be an object"};
        Scene sc;
        sc.id = text(s, "id");
        sc.className = text(s, "class");
        sc.identifier = text(s, "identifier");
        sc.node = s;
        sc.file = where;
        if (sc.id.empty()) return Error{"Interface file " + where + ": a scene has no \"id\""};
        if (sc.className.empty()) return Error{"Interface file " + where + ", scene \"" + sc.id + "\": no \"class\""};
        for (auto& other : m_scenes)
            if (other.id == sc.id)
                return Error{"Interface file " + where + ": the scene id \"" + sc.id + "\" is used twice"};
        // Prototypes are keyed by reuseIdentifier. A later cell with the same identifier replaces
        // the earlier one, and a cell without one is stored under the empty key.
        if (auto* cells = member(s, "cells"); cells && cells->isArray())
            for (auto& c : cells->asArray()) m_cells[text(c, "reuseIdentifier")] = c;
        m_scenes.push_back(std::move(sc));
        return {};
    };
    for (auto& entry : scenes->asArray()) {
        // A string entry names a file relative to m_dir, holding either a "scenes" list or a
        // single scene. String entries inside that list reach addScene and are refused as
        // non-objects.
        if (entry.isString()) {
            fs::path p = fs::path(m_dir) / entry.asString();
            std::string error;
            auto part = readJson(p, error);
            if (!part) return Error{"Interface file " + p.string() + " (named by " + file + "): " + error};
            if (auto* list = member(*part, "scenes"); list && list->isArray()) {
                for (auto& s : list->asArray())
                    if (auto st = addScene(s, p.string()); !st) return st;
            } else if (auto st = addScene(*part, p.string()); !st) {
                return st;
            }
        } else if (auto st = addScene(entry, file); !st) {
            return st;
        }
    }
    return {};
}

const Storyboard::Scene* Storyboard::scene(const std::string& id) const {
    // Linear search. The pointer points into m_scenes and stays valid because only parse appends
    // to it.
    for (auto& s : m_scenes)
        if (s.id == id) return &s;
    return nullptr;
}

Status Storyboard::check() {
    // The initial scene may be absent, but when it is named it must exist.
    if (!m_initial.empty() && !scene(m_initial))
        return Error{"Interface file " + m_name + ": the initial scene \"" + m_initial + "\" does not exist"};
    std::set<std::string> identifiers;
    for (auto& s : m_scenes) {
        std::string where = s.file + ", scene \"" + s.id + "\"";
        if (!ClassRegistry::shared().hasController(s.className))
            return Error{"Interface file " + where + ": unknown controller class \"" + s.className + "\""};
        // Identifiers may be empty, but a non-empty one may appear only once.
        if (!s.identifier.empty() && !identifiers.insert(s.identifier).second)
            return Error{"Interface file " + where + ": the identifier \"" + s.identifier + "\" is used twice"};
        if (auto* segues = member(s.node, "segues"); segues) {
            if (!segues->isArray()) return Error{"Interface file " + where + ": \"segues\" must be a list"};
            for (auto& sg : segues->asArray()) {
                auto dest = text(sg, "destination");
                // Every segue needs an id and an existing destination; segue ids are not checked
                // for uniqueness.
                if (text(sg, "id").empty()) return Error{"Interface file " + where + ": a segue has no \"id\""};
                if (!scene(dest))
                    return Error{"Interface file " + where + ", segue \"" + text(sg, "id") +
                                 "\": unknown destination \"" + dest + "\""};
            }
        }
        for (const char* key : {"root"}) {
            auto ref = text(s.node, key);
            if (!ref.empty() && !scene(ref))
                return Error{"Interface file " + where + ": \"" + key + "\" names the unknown scene \"" + ref + "\""};
        }
        // Every tab must be a string naming an existing scene; instantiateScene relies on this
        // when it calls asString.
        if (auto* tabs = member(s.node, "tabs"); tabs && tabs->isArray())
            for (auto& t : tabs->asArray())
                if (!t.isString() || !scene(t.asString()))
                    return Error{"Interface file " + where + ": \"tabs\" names an unknown scene"};
        if (auto* embeds = member(s.node, "view"); embeds) {
            std::vector<std::pair<std::string, std::string>> found;
            // Collects each embed in the scene's view tree, with an element label used in the
            // error.
            embeddedScenes(*embeds, "view", found);
            for (auto& [id, element] : found)
                if (!scene(id))
                    return Error{"Interface file " + where + ", " + element + ": embeds the unknown scene \"" + id +
                                 "\""};
        }
    }
    // Cycles and depth are checked before any view is built, because building can instantiate
    // embedded scenes recursively.
    if (auto st = checkContainmentCycles(); !st) return st;
    for (auto& s : m_scenes) {
        std::string where = s.file + ", scene \"" + s.id + "\"";
        // Build the view once with a probe controller: checks view classes, outlets, actions and
        // attributes of the whole tree.
        auto probe = ClassRegistry::shared().makeController(s.className);
        if (auto* v = member(s.node, "view")) {
            auto built = buildView(*v, probe.get(), where + ", view");
            if (!built) return built.error();
        }
    }
    for (auto& [id, cell] : m_cells) {
        // Cells are built with no owner, so only classes, frames, properties and event names are
        // checked; outlets, actions and segues are not checked against any controller.
        auto built = buildView(cell, nullptr, "cell \"" + id + "\"");
        if (!built) return built.error();
    }
    return {};
}

Result<Rect> Storyboard::frameFor(const Value& node) const {
    auto* f = member(node, "frame");
    // A node without "frame" gets a zero Rect; the view factory receives that Rect.
    if (!f) return Rect{};
    if (f->isDictionary()) {
        f = member(*f, m_device);
        // With {"pad": [0, 0, 100, 50]} on a phone there is no frame for this device, so this
        // returns a zero Rect rather than an error.
        if (!f) return Rect{};  // a frame for the other device only
    }
    if (!f->isArray() || f->asArray().size() != 4)
        return Error{"\"frame\" must be a list of four numbers (x, y, width, height)"};
    double n[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto& e = f->asArray()[i];
        if (!e.isInteger() && !e.isDouble())
            return Error{"\"frame\" must be a list of four numbers (x, y, width, height)"};
        // Integers and doubles are both accepted; NaN and infinities are refused below.
        n[i] = *e.toDouble();
        if (!std::isfinite(n[i])) return Error{"\"frame\" holds a number that is not finite"};
    }
    return Rect{n[0], n[1], n[2], n[3]};
}

Status Storyboard::checkContainmentCycles() const {
    // Edges are the scenes a scene holds through its navigation root, its tabs and the embeds
    // anywhere in its view, each with the element that names it.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> edges;  // scene -> (scene, element)
    for (auto& s : m_scenes) {
        auto& e = edges[s.id];
        if (auto root = text(s.node, "root"); !root.empty()) e.push_back({root, "\"root\""});
        if (auto* tabs = member(s.node, "tabs"); tabs && tabs->isArray())
            for (auto& t : tabs->asArray())
                if (t.isString()) e.push_back({t.asString(), "\"tabs\""});
        if (auto* v = member(s.node, "view")) embeddedScenes(*v, "view", e);
    }
    // Depth-first search; a scene met again while it is still on the path closes a cycle. The
    // walk keeps its own stack (a chain of thousands of scenes is only a long path). As each scene
    // is done, how deep the scenes it holds go is known: a depth beyond any real screen is refused
    // here, before anything is built (making and laying out such a chain recurses through each).
    std::map<std::string, int> state;          // 0 unseen, 1 on the path, 2 done
    std::map<std::string, std::size_t> depth;  // of each scene done: 1 + the deepest scene it holds
    struct Frame {
        std::string id;
        std::size_t next = 0;  // the next edge to follow
    };
    for (auto& start : m_scenes) {
        if (state[start.id] != 0) continue;
        std::vector<Frame> path{{start.id}};
        state[start.id] = 1;
        while (!path.empty()) {
            auto& top = path.back();
            const auto& out = edges[top.id];
            // Once every edge has been followed, the scenes held here are either done or were
            // already reported as a cycle. The depth is therefore 1 plus the deepest held depth.
            // If A has root B and B has tab C, then C is 1, B is 2 and A is 3. Names of unknown
            // scenes have no depth and add nothing.
            if (top.next == out.size()) {
                std::size_t d = 1;
                const std::string* through = nullptr;
                for (const auto& [held, element] : out) {
                    auto it = depth.find(held);
                    if (it != depth.end() && it->second + 1 > d) d = it->second + 1, through = &element;
                }
                // through is the element of the deepest edge, so the error names where the deep
                // chain leaves this scene.
                if (d > kMaxSceneNesting) {
                    auto* s = scene(top.id);
                    return Error{"Interface file " + (s ? s->file : m_name) + ", scene \"" + top.id + "\", " +
                                 (through ? *through : std::string("\"root\"")) + ": the scenes are nested more than " +
                                 std::to_string(kMaxSceneNesting) +
                                 " deep (through navigation roots, tabs and embedded scenes)"};
                }
                depth[top.id] = d;
                state[top.id] = 2;
                path.pop_back();
                continue;
            }
            // Takes the edge and advances the cursor first, so resuming this frame moves on to the
            // next edge.
            const auto& [next, element] = out[top.next++];
            // A scene still on the path closes a cycle that runs from its frame to the top.
            if (state[next] == 1) {
                auto* s = scene(top.id);
                // The cycle as its scenes; a long one by its first and last few.
                std::string cycle;
                auto from = std::find_if(path.begin(), path.end(), [&](const Frame& f) { return f.id == next; });
                const auto length = static_cast<std::size_t>(path.end() - from);
                // For a cycle of 10 scenes this writes indices 0 to 3, then "... (2 more) -> ".
                // The jump sets i to 6, and the same iteration writes index 6 before the loop goes
                // on to 7, 8 and 9.
                for (std::size_t i = 0; i < length; ++i) {
                    if (length > 8 && i == 4) {
                        cycle += "... (" + std::to_string(length - 8) + " more) -> ";
                        i = length - 4;
                    }
                    cycle += "\"" + from[static_cast<std::ptrdiff_t>(i)].id + "\" -> ";
                }
                // Ends on the repeated scene, so the text reads as a closed loop.
                cycle += "\"" + next + "\"";
                return Error{"Interface file " + (s ? s->file : m_name) + ", scene \"" + top.id + "\", " + element +
                             ": the scenes contain each other in a cycle (" + cycle + ")"};
            }
            // Done scenes are skipped, and names with no scene are not followed; check has already
            // refused those names.
            if (state[next] == 0 && scene(next)) {
                state[next] = 1;
                path.push_back({next});  // `top` and `next` are not used after this
            }
        }
    }
    return {};
}

static unsigned parseAutoresizing(const Value& v) {
    // A non-array gives 0. Unknown names and non-strings are ignored, and known names are ORed, so
    // ["flexibleWidth", "flexibleHeight"] sets both bits.
    unsigned m = 0;
    if (!v.isArray()) return m;
    for (auto& e : v.asArray()) {
        if (!e.isString()) continue;
        const auto& s = e.asString();
        if (s == "flexibleLeftMargin")
            m |= Autoresizing::FlexibleLeftMargin;
        else if (s == "flexibleWidth")
            m |= Autoresizing::FlexibleWidth;
        else if (s == "flexibleRightMargin")
            m |= Autoresizing::FlexibleRightMargin;
        else if (s == "flexibleTopMargin")
            m |= Autoresizing::FlexibleTopMargin;
        else if (s == "flexibleHeight")
            m |= Autoresizing::FlexibleHeight;
        else if (s == "flexibleBottomMargin")
            m |= Autoresizing::FlexibleBottomMargin;
    }
    return m;
}

static std::optional<ControlEvent> parseEvent(const std::string& s) {
    // A missing or empty event means touchUpInside; an unknown name gives nullopt, which buildView
    // reports.
    if (s == "touchUpInside" || s.empty()) return ControlEvent::TouchUpInside;
    if (s == "valueChanged") return ControlEvent::ValueChanged;
    if (s == "touchDown") return ControlEvent::TouchDown;
    if (s == "editingChanged") return ControlEvent::EditingChanged;
    if (s == "editingDidEnd") return ControlEvent::EditingDidEnd;
    if (s == "primaryActionTriggered") return ControlEvent::PrimaryActionTriggered;
    return std::nullopt;
}

// A value given per device ({"phone": ..., "pad": ...}) resolves to the loaded file's device.
static const Value& perDevice(const Value& v, const std::string& device) {
    if (v.isDictionary()) {
        auto& d = v.asDictionary();
        // Only a non-empty object whose keys are all "phone" or "pad" counts as per-device. With
        // {"phone": 1, "pad": 2} on pad the result is 2. With {"phone": 1} on pad, or {"phone": 1,
        // "x": 2}, the whole value is returned unchanged.
        bool onlyDevices = !d.empty();
        for (auto& [k, x] : d) onlyDevices = onlyDevices && (k == "phone" || k == "pad");
        if (onlyDevices) {
            auto it = d.find(device);
            if (it != d.end()) return it->second;
        }
    }
    return v;
}

// Builds a view in this order: frame, class, properties, attributes, subviews, outlet, actions,
// segue, embed, then awakeFromNib. The first error stops the build.
Result<std::shared_ptr<View>> Storyboard::buildView(const Value& node, ViewController* owner,
                                                    const std::string& where) {
    if (!node.isDictionary()) return Error{"Interface file " + where + ": a view must be an object"};
    std::string cls = text(node, "class");
    if (cls.empty()) cls = "View";
    std::string label = text(node, "outlet");
    if (label.empty()) label = text(node, "name");
    std::string here = where + (label.empty() ? "" : " \"" + label + "\"") + " (" + cls + ")";
    auto frame = frameFor(node);
    if (!frame) return Error{"Interface file " + here + ": " + frame.error().description};
    auto view = ClassRegistry::shared().makeView(cls, *frame);
    if (!view) return Error{"Interface file " + here + ": unknown view class \"" + cls + "\""};
    view->name = label;
    if (auto* a = member(node, "autoresizing")) view->autoresizingMask = parseAutoresizing(*a);
    // Each non-structural key goes to setProperty after per-device resolution, and a refused
    // property fails the whole build.
    for (auto& [key, raw] : node.asDictionary()) {
        if (kStructural.count(key)) continue;
        const Value& value = perDevice(raw, m_device);
        if (auto st = view->setProperty(key, value); !st)
            return Error{"Interface file " + here + ": " + st.error().description};
    }
    if (auto* attrs = member(node, "attributes"); attrs && attrs->isDictionary())
        for (auto& [key, raw] : attrs->asDictionary())
            if (auto st = view->setProperty(key, perDevice(raw, m_device)); !st)
                return Error{"Interface file " + here + ", \"attributes\": " + st.error().description};
    if (auto* subs = member(node, "subviews"); subs) {
        if (!subs->isArray()) return Error{"Interface file " + here + ": \"subviews\" must be a list"};
        for (auto& s : subs->asArray()) {
            // Children are built with the same owner, so outlets and actions anywhere in the tree
            // bind to the scene's controller.
            auto child = buildView(s, owner, where);
            if (!child) return child.error();
            view->addSubview(*child);
        }
    }
    auto outletName = text(node, "outlet");
    // The outlet is connected only when there is an owner; a false result from connectOutlet means
    // the controller has no outlet of that name and kind.
    if (!outletName.empty() && owner && !owner->connectOutlet(outletName, view))
        return Error{"Interface file " + here + ": the controller " + owner->className() + " has no outlet \"" +
                     outletName + "\" of this kind"};
    if (auto* actions = member(node, "actions"); actions && actions->isArray()) {
        auto* control = dynamic_cast<Control*>(view.get());
        for (auto& a : actions->asArray()) {
            auto name = text(a, "action");
            auto event = parseEvent(text(a, "event"));
            // This test sits inside the loop, so an empty actions list on a non-control passes.
            if (!control) return Error{"Interface file " + here + ": only controls have actions"};
            if (!event) return Error{"Interface file " + here + ": unknown event \"" + text(a, "event") + "\""};
            // Without an owner the event names are still validated, but nothing is wired.
            if (!owner) continue;
            if (!owner->hasAction(name))
                return Error{"Interface file " + here + ": the controller " + owner->className() + " has no action \"" +
                             name + "\""};
            auto fn = owner->actionNamed(name);
            control->addAction(*event, [fn](View* sender) { fn(sender); });
        }
    }
    if (auto segue = text(node, "segue"); !segue.empty()) {
        auto* control = dynamic_cast<Control*>(view.get());
        if (!control) return Error{"Interface file " + here + ": only controls trigger segues"};
        if (owner) {
            // The name is checked only when the owner has a scene id; an owner without one, such
            // as check's probe, skips this test.
            if (!hasSegue(owner->sceneId(), segue) && !owner->sceneId().empty())
                return Error{"Interface file " + here + ": unknown segue \"" + segue + "\""};
            // The controller is captured weakly, so the control does not keep it alive. An owner
            // not held by a shared_ptr gets an empty pointer, and the action then does nothing.
            std::weak_ptr<ViewController> weak =
                owner->weak_from_this().expired() ? std::weak_ptr<ViewController>() : owner->weak_from_this();
            control->addAction(ControlEvent::TouchUpInside, [weak, segue](View*) {
                if (auto vc = weak.lock())
                    if (vc->shouldPerformSegue(segue, vc.get())) vc->performSegue(segue, vc.get());
            });
        }
    }
    if (auto embed = text(node, "embed"); !embed.empty()) {
        if (!scene(embed)) return Error{"Interface file " + here + ": embeds the unknown scene \"" + embed + "\""};
        // Embedding happens only for an owner held by a shared_ptr. The child view fills the
        // embedding view and resizes with it, and didMoveToParentViewController follows
        // addSubview.
        if (owner && !owner->weak_from_this().expired()) {
            auto child = instantiateScene(embed);
            owner->addChildViewController(child);
            child->view()->setFrame(view->bounds());
            child->view()->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
            view->addSubview(child->view());
            child->didMoveToParentViewController(owner);
            // The embedding segue, named, goes through the owner's prepareForSegue.
            if (auto id = text(node, "embedSegue"); !id.empty()) {
                StoryboardSegue segue{id, owner->shared_from_this(), child};
                owner->prepareForSegue(segue, owner);
            }
        }
    }
    // Runs after the subviews, outlet, actions and embeds are set up; children, built first, are
    // awoken before their parent.
    view->awakeFromNib();
    return view;
}

const Value* Storyboard::cellPrototype(const std::string& reuseIdentifier) const {
    auto it = m_cells.find(reuseIdentifier);
    // Gives nullptr for an identifier with no prototype.
    return it == m_cells.end() ? nullptr : &it->second;
}

bool Storyboard::hasIdentifier(const std::string& identifier) const {
    // An empty identifier matches any scene that has none.
    for (auto& s : m_scenes)
        if (s.identifier == identifier) return true;
    return false;
}

std::vector<std::string> Storyboard::identifiers() const {
    std::vector<std::string> out;
    for (auto& s : m_scenes)
        if (!s.identifier.empty()) out.push_back(s.identifier);
    return out;
}

bool Storyboard::hasSegue(const std::string& sceneId, const std::string& identifier) const {
    // Gives false for an unknown scene, so the caller in buildView skips this check for an owner
    // with no scene id.
    auto* s = scene(sceneId);
    if (!s) return false;
    if (auto* segues = member(s->node, "segues"); segues && segues->isArray())
        for (auto& sg : segues->asArray())
            if (text(sg, "id") == identifier) return true;
    return false;
}

static ModalPresentationStyle parseStyle(const std::string& s) {
    if (s == "fullScreen") return ModalPresentationStyle::FullScreen;
    if (s == "overFullScreen") return ModalPresentationStyle::OverFullScreen;
    if (s == "overCurrentContext") return ModalPresentationStyle::OverCurrentContext;
    if (s == "currentContext") return ModalPresentationStyle::CurrentContext;
    if (s == "pageSheet") return ModalPresentationStyle::PageSheet;
    if (s == "formSheet") return ModalPresentationStyle::FormSheet;
    if (s == "custom") return ModalPresentationStyle::Custom;
    // Unknown and missing names give Automatic.
    return ModalPresentationStyle::Automatic;
}

std::shared_ptr<ViewController> Storyboard::instantiateScene(const std::string& sceneId) {
    auto* s = scene(sceneId);
    // Gives nullptr for an unknown scene id.
    if (!s) return nullptr;
    auto vc = ClassRegistry::shared().makeController(s->className);
    // Records the storyboard and scene id, which loadViewFor and performSegue use later to find
    // this scene.
    vc->setStoryboard(shared_from_this(), s->id);
    vc->restorationIdentifier = s->identifier;
    if (auto t = text(s->node, "title"); !t.empty()) vc->setTitle(t);
    if (auto p = text(s->node, "presentation"); !p.empty()) vc->modalPresentationStyle = parseStyle(p);
    if (auto* item = member(s->node, "tabBarItem")) {
        vc->tabBarItem().title = text(*item, "title");
        vc->tabBarItem().imageName = text(*item, "image");
        // The image is loaded only when a name is given.
        if (!vc->tabBarItem().imageName.empty()) vc->tabBarItem().image = Image::named(vc->tabBarItem().imageName);
        if (auto sel = text(*item, "selectedImage"); !sel.empty()) vc->tabBarItem().selectedImage = Image::named(sel);
    }
    if (auto* item = member(s->node, "navigationItem")) vc->navigationItem().title = text(*item, "title");
    if (auto* attrs = member(s->node, "attributes"); attrs && attrs->isDictionary())
        for (auto& [k, v] : attrs->asDictionary()) vc->setValueForKey(k, perDevice(v, m_device));
    if (auto* nav = dynamic_cast<NavigationController*>(vc.get())) {
        // Root and tabs are instantiated recursively. check's cycle and depth limits keep this
        // recursion finite and shallow.
        if (auto root = text(s->node, "root"); !root.empty()) nav->setViewControllers({instantiateScene(root)});
    }
    if (auto* tab = dynamic_cast<TabBarController*>(vc.get())) {
        std::vector<std::shared_ptr<ViewController>> tabs;
        if (auto* list = member(s->node, "tabs"); list && list->isArray())
            for (auto& t : list->asArray()) tabs.push_back(instantiateScene(t.asString()));
        tab->setViewControllers(std::move(tabs));
    }
    return vc;
}

Status Storyboard::loadViewFor(ViewController& vc) {
    // An unknown scene id is handled like a scene without a view.
    auto* s = scene(vc.sceneId());
    const Value* node = s ? member(s->node, "view") : nullptr;
    if (!node) {
        // Containers make their own views; a scene without a view gets a plain one.
        auto* nav = dynamic_cast<NavigationController*>(&vc);
        auto* tab = dynamic_cast<TabBarController*>(&vc);
        // Qualified calls run the container's own loadView rather than a possible override.
        if (nav)
            nav->NavigationController::loadView();
        else if (tab)
            tab->TabBarController::loadView();
        else {
            // The default view has the device's oriented size, a white background, and resizes
            // with its parent.
            auto v = View::create<View>(Rect{{0, 0}, Device::current().orientedSize()});
            v->setBackgroundColor(Color::whiteColor());
            v->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
            vc.setView(v);
        }
        return {};
    }
    auto built = buildView(*node, &vc, s->file + ", scene \"" + s->id + "\", view");
    if (!built) return built.error();
    auto v = *built;
    // A root view given no autoresizing follows its container's size.
    if (v->autoresizingMask == Autoresizing::None)
        v->autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    vc.setView(v);
    return {};
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    // Gives nullptr when the file names no initial scene.
    if (m_initial.empty()) return nullptr;
    return instantiateScene(m_initial);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) {
    for (auto& s : m_scenes)
        if (s.identifier == identifier) return instantiateScene(s.id);
    // An unknown identifier is reported through stopForUnusableFile with the storyboard's name.
    stopForUnusableFile("Storyboard (" + m_name + ") doesn't contain a view controller with identifier '" + identifier +
                        "'");
}

void Storyboard::performSegue(ViewController& source, const std::string& identifier, ViewController* sender) {
    auto* s = scene(source.sceneId());
    // The loop does not stop at a match, so among segues with the same id the last one is used.
    const Value* found = nullptr;
    if (s)
        if (auto* segues = member(s->node, "segues"); segues && segues->isArray())
            for (auto& sg : segues->asArray())
                if (text(sg, "id") == identifier) found = &sg;
    if (!found) {
        log("Receiver (" + source.className() + ") has no segue with identifier '" + identifier + "'");
        return;
    }
    auto dest = instantiateScene(text(*found, "destination"));
    // A style on the segue overrides the destination scene's own presentation style.
    if (auto style = text(*found, "style"); !style.empty()) dest->modalPresentationStyle = parseStyle(style);
    bool animated = true;
    // "animated" defaults to true, and a value toBool cannot read also leaves it true.
    if (auto* a = member(*found, "animated")) animated = a->toBool().value_or(true);
    StoryboardSegue segue{identifier, source.shared_from_this(), dest};
    // prepareForSegue runs before the destination is shown, so the source can configure it.
    source.prepareForSegue(segue, sender);
    auto kind = text(*found, "kind");
    // show or push goes onto the source's navigation controller when there is one; any other kind,
    // or a source without one, is presented.
    if (kind == "show" || kind == "push") {
        if (auto* nav = source.navigationController()) {
            nav->pushViewController(dest, animated);
            return;
        }
    }
    source.present(dest, animated);
}

}  // namespace kit
