#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "kit/core/Geometry.h"
#include "kit/core/Value.h"

namespace e2e {

struct Run {
    int status = -1;
    std::string output;  // stdout and stderr
};

// Runs the real program with these arguments (a shell command line), stdout and stderr together;
// `environment` ("NAME='value' ...") is set for it alone.
inline Run runProgram(const std::string& args, const std::string& environment = "") {
    std::string cmd = environment + " " + std::string(UMBRASCOPE_BIN) + " " + args + " 2>&1 </dev/null";
    Run r;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return r;
}

// Runs the real program on a tour script with a fresh home and the manual clock.
inline Run runTour(const std::filesystem::path& home, const std::string& script, const std::string& extraArgs = "") {
    auto scriptFile = home / "tour.txt";
    std::ofstream(scriptFile) << script;
    return runProgram("--headless --clock manual --audio null --home '" + home.string() + "' --script '" +
                      scriptFile.string() + "' " + extraArgs);
}

inline kit::Value readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return kit::Value::fromJson(ss.str()).value_or(kit::Value());
}

inline const kit::Value* get(const kit::Value& v, const std::string& key) {
    if (!v.isDictionary()) return nullptr;
    auto it = v.asDictionary().find(key);
    return it == v.asDictionary().end() ? nullptr : &it->second;
}

// The first view of a dumped view tree with this name (an outlet or a name of the interface file).
inline const kit::Value* findNamed(const kit::Value& node, const std::string& name) {
    if (auto* n = get(node, "name"); n && n->isString() && n->asString() == name) return &node;
    if (auto* subs = get(node, "subviews"); subs && subs->isArray())
        for (auto& s : subs->asArray())
            if (auto* hit = findNamed(s, name)) return hit;
    return nullptr;
}

// The first view with this name in a dump's window (null when there is none).
inline const kit::Value* namedInWindow(const kit::Value& dump, const std::string& name) {
    auto* window = get(dump, "window");
    return window ? findNamed(*window, name) : nullptr;
}

// A text field of a dumped view ("" when the view or the field is absent, or not text).
inline std::string textField(const kit::Value* node, const std::string& key) {
    auto* value = node ? get(*node, key) : nullptr;
    return value && value->isString() ? value->asString() : "";
}

// A field of the view named `view` in the window of a dump file, as text ("true"/"false" for
// booleans; "" when the view or the field is absent).
inline std::string viewField(const std::filesystem::path& dumpFile, const std::string& view, const std::string& key) {
    auto dump = readJson(dumpFile);
    auto* node = namedInWindow(dump, view);
    auto* value = node ? get(*node, key) : nullptr;
    if (!value) return "";
    if (value->isBool()) return value->asBool() ? "true" : "false";
    return value->isString() ? value->asString() : "";
}

// The frame of the first view with this name, in window coordinates (scroll views move their
// subviews by their content offset).
inline std::optional<kit::Rect> windowFrame(const kit::Value& node, const std::string& name, kit::Point origin = {}) {
    auto* f = get(node, "frame");
    if (!f || !f->isArray() || f->asArray().size() != 4) return std::nullopt;
    const auto& a = f->asArray();
    kit::Rect frame{origin.x + *a[0].toDouble(), origin.y + *a[1].toDouble(), *a[2].toDouble(), *a[3].toDouble()};
    if (auto* n = get(node, "name"); n && n->isString() && n->asString() == name) return frame;
    kit::Point inner = frame.origin;
    if (auto* o = get(node, "contentOffset"); o && o->isArray() && o->asArray().size() == 2)
        inner = {inner.x - *o->asArray()[0].toDouble(), inner.y - *o->asArray()[1].toDouble()};
    if (auto* subs = get(node, "subviews"); subs && subs->isArray())
        for (auto& s : subs->asArray())
            if (auto hit = windowFrame(s, name, inner)) return hit;
    return std::nullopt;
}

// The same in a dump's window.
inline std::optional<kit::Rect> frameIn(const kit::Value& dump, const std::string& name) {
    auto* window = get(dump, "window");
    return window ? windowFrame(*window, name) : std::nullopt;
}

}  // namespace e2e
