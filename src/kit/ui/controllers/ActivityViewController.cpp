/*
 * Backs the desktop share sheet. The sheet's first item becomes an absolute file path. Each action
 * maps to a list of desktop programs tried in order, which run on a utility queue and report back
 * on the main queue, where the sheet either closes or shows an alert. loadView builds the labels
 * and buttons, and viewDidLayoutSubviews stacks them in one centred column. m_busy blocks new
 * actions and greys the action buttons while a hand-off runs. m_finished lets finish report to the
 * completion handler at most once. Every sheet made adds its items to a process-wide history.
 */
#include "kit/ui/controllers/ActivityViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Application.h"
#include "kit/ui/controllers/AlertController.h"

namespace kit {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character, so
// callers test validity with >= 0.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a "file:" address (local host only), percent-decoded.
std::optional<std::string> pathOfFileURI(const std::string& uri) {
    std::string rest;
    if (uri.rfind("file:///", 0) == 0)
        rest = uri.substr(7);
    else if (uri.rfind("file://localhost/", 0) == 0)
        rest = uri.substr(16);
    else
        return std::nullopt;
    std::string out;
    // A '%' followed by two hex digits becomes one byte, so "/a%20b" decodes to "/a b". A '%'
    // without two valid digits after it is copied unchanged. The test i + 2 < size makes sure both
    // digit positions exist.
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            char c = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            // An encoded zero byte rejects the whole address rather than putting a zero into the
            // path.
            if (c == '\0') return std::nullopt;
            out += c;
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

// A WAYLAND_DISPLAY that is set but empty counts as not on Wayland.
bool onWayland() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

// The clipboard programs for a content type, the session's own first.
std::vector<ShareCommand> clipboardCommands(const std::string& waylandType, const std::string& xTarget,
                                            const std::string& content) {
    // xclip gets a -t target only when one is given, so plain text keeps its default target.
    // wl-copy always gets --type. Both read the content on standard input. The returned order
    // matters because perform stops at the first program that succeeds.
    ShareCommand x{{"xclip", "-selection", "clipboard"}, content};
    if (!xTarget.empty()) {
        x.args.push_back("-t");
        x.args.push_back(xTarget);
    }
    ShareCommand wayland{{"wl-copy", "--type", waylandType}, content};
    if (onWayland()) return {wayland, x};
    return {x, wayland};
}

// Joins arguments with single spaces, with no quoting, for the log line only: {"xdg-open", "/a b"}
// gives "xdg-open /a b".
std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

std::string quoted(const std::string& name) {
    return "\xE2\x80\x9C" + name + "\xE2\x80\x9D";
}

// Builds the alert text shown when every command for an action failed. Both clipboard actions
// share one text because they use the same programs.
std::string failureMessage(ShareAction action, const std::string& name) {
    switch (action) {
        case ShareAction::Open:
            return "No program opened " + quoted(name) + ".";
        case ShareAction::ShowInFolder:
            return "The folder of " + quoted(name) + " could not be shown.";
        case ShareAction::Copy:
        case ShareAction::CopyPath:
            return "The clipboard could not be set: this needs xclip (or wl-copy on Wayland).";
        case ShareAction::Mail:
            return "No mail program took " + quoted(name) + " as an attachment.";
    }
    return {};
}

}  // namespace

// Records the items in the process-wide history as soon as a sheet is made, whether or not it is
// ever shown.
ActivityViewController::ActivityViewController(std::vector<std::string> items) : m_items(std::move(items)) {
    history().push_back(m_items);
}

// A function-local static, so the history is created on first use and outlives every sheet.
std::vector<std::vector<std::string>>& ActivityViewController::history() {
    static std::vector<std::vector<std::string>> h;
    return h;
}

// An empty first item gives none. A "file:" item must decode through pathOfFileURI, and any other
// "://" address gives none; anything else is taken as a path. absolute resolves relative paths
// against the current directory, and lexically_normal drops "." and ".." parts without touching
// the disk, so the file need not exist here.
std::optional<std::filesystem::path> ActivityViewController::file() const {
    if (m_items.empty() || m_items.front().empty()) return std::nullopt;
    const std::string& item = m_items.front();
    std::filesystem::path path;
    if (item.rfind("file:", 0) == 0) {
        auto decoded = pathOfFileURI(item);
        if (!decoded) return std::nullopt;
        path = *decoded;
    } else if (item.find("://") != std::string::npos) {
        return std::nullopt;
    } else {
        path = item;
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    return absolute.lexically_normal();
}

std::string ActivityViewController::fileURI(const std::filesystem::path& file) {
    std::string out = "file://";
    for (unsigned char c : file.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Maps each action to the type reported to the completion handler and written in failure logs.
std::string ActivityViewController::activityType(ShareAction action) {
    switch (action) {
        case ShareAction::Open:
            return ActivityTypeOpen;
        case ShareAction::ShowInFolder:
            return ActivityTypeShowInFolder;
        case ShareAction::Copy:
            return ActivityTypeCopy;
        case ShareAction::CopyPath:
            return ActivityTypeCopyPath;
        case ShareAction::Mail:
            return ActivityTypeMail;
    }
    return {};
}

// perform tries each list in order until one program exits with zero. Show in Folder falls back to
// opening the parent folder. Copy writes the URI followed by a CRLF line end, as text/uri-list
// lines use, while Copy Path writes the bare path.
std::vector<ShareCommand> ActivityViewController::commandsFor(ShareAction action, const std::filesystem::path& file) {
    const std::string path = file.string();
    switch (action) {
        case ShareAction::Open:
            return {{{"xdg-open", path}, std::nullopt}};
        case ShareAction::ShowInFolder:
            // The address is percent-encoded, so it holds no quote or backslash that could end
            // the D-Bus string literal.
            return {{{"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                      "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                      "['" + fileURI(file) + "']", "''"},
                     std::nullopt},
                    {{"xdg-open", file.parent_path().string()}, std::nullopt}};
        case ShareAction::Copy:
            return clipboardCommands("text/uri-list", "text/uri-list", fileURI(file) + "\r\n");
        case ShareAction::CopyPath:
            return clipboardCommands("text/plain;charset=utf-8", "", path);
        case ShareAction::Mail:
            return {{{"xdg-email", "--utf8", "--subject", file.filename().string(), "--attach", path}, std::nullopt}};
    }
    return {};
}

// Builds a fixed 390 by 460 root whose subviews get empty frames here, leaving placement to
// viewDidLayoutSubviews. The title must be added first, because layout finds it as subview zero.
void ActivityViewController::loadView() {
    auto root = View::create<View>(Rect{0, 0, 390, 460});
    root->setBackgroundColor(Color::white(0.96));
    auto title = View::create<Label>(Rect{});
    title->setText("Share");
    title->name = "shareTitle";
    title->setFont(Font::boldSystem(17));
    title->setTextAlignment(TextAlignment::Center);
    root->addSubview(title);

    // With no file, the name label shows the raw first item, such as a web address, and the folder
    // label stays empty.
    auto path = file();
    fileNameLabel = View::create<Label>(Rect{});
    fileNameLabel->name = "shareFileName";
    fileNameLabel->setText(path ? path->filename().string() : (m_items.empty() ? "" : m_items.front()));
    fileNameLabel->setFont(Font::system(15, FontWeight::Semibold));
    fileNameLabel->setTextAlignment(TextAlignment::Center);
    fileNameLabel->setLineBreakMode(LineBreak::TruncateMiddle);
    root->addSubview(fileNameLabel);
    folderLabel = View::create<Label>(Rect{});
    folderLabel->name = "shareFolder";
    folderLabel->setText(path ? path->parent_path().string() : "");
    // The folder in the type of the text around it, on as many lines as it takes.
    folderLabel->setFont(Font::system(15));
    folderLabel->setTextColor(Color::rgb255(90, 90, 95));
    folderLabel->setTextAlignment(TextAlignment::Center);
    folderLabel->setNumberOfLines(0);
    folderLabel->setLineBreakMode(LineBreak::WordWrap);
    root->addSubview(folderLabel);

    // Buttons hold only a weak reference, so a tap after the sheet is gone does nothing and the
    // buttons do not keep the sheet alive.
    auto weak = weakSelf(this);
    // The lambda captures path and root by reference and is used only while loadView runs. Action
    // buttons start disabled when there is no file, while Cancel, which has no action, is always
    // enabled and calls cancel.
    auto makeButton = [&](const std::string& title, const std::string& name, std::optional<ShareAction> action) {
        auto b = View::create<Button>(Rect{}, Button::Type::System);
        b->setTitle(title);
        b->name = name;
        b->setBackgroundColor(Color::white(1));
        b->layer()->setCornerRadius(10);
        b->addAction(ControlEvent::TouchUpInside, [weak, action](View*) {
            auto self = weak.lock();
            if (!self) return;
            if (action)
                self->perform(*action);
            else
                self->cancel();
        });
        b->setEnabled(!action || path.has_value());
        root->addSubview(b);
        return b;
    };
    openButton = makeButton("Open", "shareOpen", ShareAction::Open);
    showInFolderButton = makeButton("Show in Folder", "shareShowInFolder", ShareAction::ShowInFolder);
    copyButton = makeButton("Copy", "shareCopy", ShareAction::Copy);
    copyPathButton = makeButton("Copy Path", "shareCopyPath", ShareAction::CopyPath);
    mailButton = makeButton("Mail", "shareMail", ShareAction::Mail);
    cancelButton = makeButton("Cancel", "cancel", std::nullopt);
    cancelButton->setTitleFont(Font::system(17, FontWeight::Semibold));
    setView(root);
}

void ActivityViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    auto& v = *view();
    // The column sits inside the safe area, 16 in from each side but at most 420 wide, and is
    // centred: a 390-wide area gives width 358 at x 16.
    const auto r = v.bounds().inset(v.safeAreaInsets());
    // The column stays readable on a wide sheet.
    const double width = std::min(r.width() - 32, 420.0);
    const double x = r.minX() + (r.width() - width) / 2;
    const auto& subs = v.subviews();
    // With fewer than three subviews there is nothing to place.
    if (subs.size() < 3) return;
    subs[0]->setFrame({x, r.minY() + 16, width, 24});
    fileNameLabel->setFrame({x, r.minY() + 48, width, 22});
    // The folder label takes the height of its text wrapped at the column width, rounded up.
    // Buttons start 16 below it, each 44 high on a 52 step, so Cancel lands 268 below that start.
    const double folderHeight = std::ceil(measureText(folderLabel->text(), folderLabel->font(), width).height);
    folderLabel->setFrame({x, r.minY() + 72, width, folderHeight});
    double y = folderLabel->frame().maxY() + 16;
    for (auto* b :
         {openButton.get(), showInFolderButton.get(), copyButton.get(), copyPathButton.get(), mailButton.get()}) {
        b->setFrame({x, y, width, 44});
        y += 52;
    }
    cancelButton->setFrame({x, y + 8, width, 44});
}

// Re-evaluates file() on each call, so buttons stay disabled after a hand-off when there is no
// file. Null buttons, before loadView, are skipped, and Cancel is never touched.
void ActivityViewController::setBusy(bool busy) {
    m_busy = busy;
    const bool enabled = !busy && file().has_value();
    for (auto* b :
         {openButton.get(), showInFolderButton.get(), copyButton.get(), copyPathButton.get(), mailButton.get()})
        if (b) b->setEnabled(enabled);
}

// Ignored once the sheet has finished or while a hand-off runs, so a double tap starts only one
// hand-off. A missing file gives an alert and leaves the sheet open.
void ActivityViewController::perform(ShareAction action) {
    if (m_finished || m_busy) return;
    auto path = file();
    if (!path) {
        handOffFailed(action, "There is no file to share.");
        return;
    }
    std::error_code ec;
    // With an error code passed, exists returns false on failure, so an unreadable location also
    // counts as gone.
    if (!std::filesystem::exists(*path, ec)) {
        handOffFailed(action, "The file " + quoted(path->filename().string()) + " no longer exists.");
        return;
    }
    auto commands = commandsFor(action, *path);
    const std::string type = activityType(action);
    // Without desktop hand-off, only the first command is logged and the action completes at once,
    // with nothing run.
    if (!Application::shared().handsOffToDesktop()) {
        log("Handing off: " + joined(commands.front().args));
        complete(type);
        return;
    }
    // Buttons are disabled before the background work starts. The message is built here on the
    // main thread, so the closure only carries copies.
    setBusy(true);
    auto weak = weakSelf(this);
    const std::string message = failureMessage(action, path->filename().string());
    // Commands run in turn on a utility queue, and the first that returns zero ends the loop. The
    // result goes back to the main queue, where a sheet that has gone is skipped. setBusy(false)
    // runs before complete or the alert.
    DispatchQueue::global(QoS::Utility).async([weak, commands, type, action, message] {
        bool ok = false;
        for (auto& c : commands) {
            if (runChildProcess(c.args, nullptr, c.input ? &*c.input : nullptr) == 0) {
                ok = true;
                break;
            }
        }
        DispatchQueue::main().async([weak, ok, type, action, message] {
            auto self = weak.lock();
            if (!self) return;
            self->setBusy(false);
            if (ok)
                self->complete(type);
            else
                self->handOffFailed(action, message);
        });
    });
}

// Logs the failure and presents a one-button alert over the sheet. The sheet stays open and
// unfinished, so another action can still be tried.
void ActivityViewController::handOffFailed(ShareAction action, const std::string& message) {
    log("Share failed (" + activityType(action) + "): " + message);
    auto alert = std::make_shared<AlertController>("Cannot Share", message);
    alert->addAction({"OK", AlertActionStyle::Cancel, nullptr});
    present(alert, true);
}

void ActivityViewController::complete(const std::string& activityType) {
    finish(activityType, true);
}

void ActivityViewController::cancel() {
    finish(std::nullopt, false);
}

// Only the first call counts, whether it came from complete or cancel. keep holds the sheet alive
// until this call returns, and the handler is copied so the callback does not read the member
// later. When the sheet was presented, the handler runs after the dismissal; otherwise it runs at
// once.
void ActivityViewController::finish(const std::optional<std::string>& type, bool completed) {
    if (m_finished) return;
    m_finished = true;
    auto keep = shared_from_this();
    auto handler = completionWithItemsHandler;
    auto done = [handler, type, completed] {
        if (handler) handler(type, completed);
    };
    if (presentingViewController())
        dismiss(true, done);
    else
        done();
}

}  // namespace kit
