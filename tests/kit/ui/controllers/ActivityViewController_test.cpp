/*
 * Tests the share sheet, which takes one item (a path or a local file address), resolves it to a
 * file, and turns each share action into argument vectors for desktop programs, with fallbacks.
 * Static tests check the static history, the parsing of an item into a file and the command lists
 * built by commandsFor. The ShareSheetTest fixture presents real sheets over a root controller,
 * with a FakeDesktop standing in for the programs. Each test sets a program's exit status before
 * pressing a button and checks the outcome only after settle, since hand-offs run as background
 * work.
 */
#include "kit/ui/controllers/ActivityViewController.h"

#include <filesystem>
#include <fstream>

#include "../widgets/WidgetTest.h"
#include "FakeDesktop.h"
#include "kit/core/Config.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Application.h"
#include "kit/ui/controllers/AlertController.h"

namespace kit {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, ShareSheetKeepsItsItemsAndReportsTheChoice) {
    // The history is static and shared across tests, so it is cleared first or the size check
    // would count earlier sheets.
    ActivityViewController::history().clear();
    auto sheet = std::make_shared<ActivityViewController>(std::vector<std::string>{"/tmp/rec.m4a"});
    std::vector<std::pair<std::optional<std::string>, bool>> results;
    sheet->completionWithItemsHandler = [&](const std::optional<std::string>& type, bool done) {
        results.emplace_back(type, done);
    };
    // Constructing the sheet alone records its items; it is never presented here.
    ASSERT_EQ(ActivityViewController::history().size(), 1u);
    EXPECT_EQ(ActivityViewController::history()[0], std::vector<std::string>{"/tmp/rec.m4a"});
    sheet->complete("com.example.mail");
    // The handler fires once per sheet: the later cancel adds no second report.
    sheet->cancel();  // only the first choice counts
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, "com.example.mail");
    EXPECT_TRUE(results[0].second);
}

// The item is a path or a local "file:" address; anything else offers no file and no action.
TEST(ShareSheetFile, PathsAndFileAddressesNameTheFile) {
    struct Case {
        std::string item;
        std::optional<std::string> file;
    };
    // Dot segments are resolved, percent escapes are decoded, and the host may be empty or
    // localhost. Another host, an escape that decodes to a NUL byte, another scheme or an empty
    // item gives no file.
    const std::vector<Case> cases = {
        {"/rec/01.01.2026 00:00:05.m4a", "/rec/01.01.2026 00:00:05.m4a"},
        {"/rec/./a/../b.m4a", "/rec/b.m4a"},
        {"file:///rec/01.01.2026%2000%3A00%3A05.m4a", "/rec/01.01.2026 00:00:05.m4a"},
        {"file://localhost/rec/x.m4a", "/rec/x.m4a"},
        {"file://other-host/rec/x.m4a", std::nullopt},
        {"file:///rec/bad%00name", std::nullopt},
        {"https://example.org/x.m4a", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.item);
        // file() depends only on the items, so a sheet on the stack that is never shown is enough.
        ActivityViewController sheet({c.item});
        auto file = sheet.file();
        // Both sides are optional strings, so a missing file and a path compare in one
        // expectation.
        EXPECT_EQ(file ? std::optional<std::string>(file->string()) : std::nullopt, c.file);
    }
    // Space, colon, apostrophe and the UTF-8 bytes of a non-ASCII letter are percent-escaped;
    // slashes stay.
    EXPECT_EQ(ActivityViewController::fileURI("/rec/01.01.2026 00:00:05 it's Zoë.m4a"),
              "file:///rec/01.01.2026%2000%3A00%3A05%20it%27s%20Zo%C3%AB.m4a");
}

// Every action is an argument vector (no shell): the path is one argument, and the D-Bus literal
// carries only the percent-encoded address, so no quote in a name can end it.
TEST(ShareSheetCommands, EachActionRunsItsProgramsWithThePathAsOneArgument) {
    // Without WAYLAND_DISPLAY the X11 clipboard tool is tried first. The variable is process-wide,
    // so it is unset again at the end.
    unsetenv("WAYLAND_DISPLAY");
    // The name holds an apostrophe, double quotes and "-n", which must reach each program
    // untouched as a single argument.
    const std::filesystem::path file = "/rec/it's a -n \"take\".m4a";
    const std::string uri = "file:///rec/it%27s%20a%20-n%20%22take%22.m4a";
    using C = ShareCommand;
    // A ShareCommand is an argument vector plus optional standard input; nullopt pipes nothing.
    EXPECT_EQ(ActivityViewController::commandsFor(ShareAction::Open, file),
              (std::vector<C>{{{"xdg-open", file.string()}, std::nullopt}}));
    // The D-Bus call to the file manager comes first; opening the parent folder with xdg-open is
    // the fallback.
    EXPECT_EQ(ActivityViewController::commandsFor(ShareAction::ShowInFolder, file),
              (std::vector<C>{{{"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                                "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                                "['" + uri + "']", "''"},
                               std::nullopt},
                              {{"xdg-open", "/rec"}, std::nullopt}}));
    // Copy pipes the escaped address ending in CRLF as text/uri-list, to xclip and then to
    // wl-copy.
    EXPECT_EQ(ActivityViewController::commandsFor(ShareAction::Copy, file),
              (std::vector<C>{{{"xclip", "-selection", "clipboard", "-t", "text/uri-list"}, uri + "\r\n"},
                              {{"wl-copy", "--type", "text/uri-list"}, uri + "\r\n"}}));
    // CopyPath pipes the raw path as plain text instead of the address.
    EXPECT_EQ(ActivityViewController::commandsFor(ShareAction::CopyPath, file),
              (std::vector<C>{{{"xclip", "-selection", "clipboard"}, file.string()},
                              {{"wl-copy", "--type", "text/plain;charset=utf-8"}, file.string()}}));
    // The file's own name becomes the mail subject.
    EXPECT_EQ(
        ActivityViewController::commandsFor(ShareAction::Mail, file),
        (std::vector<C>{{{"xdg-email", "--utf8", "--subject", file.filename().string(), "--attach", file.string()},
                         std::nullopt}}));
    // On Wayland the Wayland clipboard comes first.
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // Only the order changes on Wayland, so only the first program is checked.
    EXPECT_EQ(ActivityViewController::commandsFor(ShareAction::Copy, file).front().args.front(), "wl-copy");
    unsetenv("WAYLAND_DISPLAY");
}

class ShareSheetTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        unsetenv("WAYLAND_DISPLAY");
        // "desktop" makes hand-offs run programs through the fake; one test switches to "record".
        Config::shared().set("handoff", "desktop");
        folder = home() / "recordings";
        std::filesystem::create_directories(folder);
        file = folder / "01.01.2026 00:00:05.m4a";
        // The file must exist on disk, because a missing file is reported instead of handed over.
        std::ofstream(file) << "m4a";
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->layoutIfNeeded();
    }
    void TearDown() override {
        // Background hand-offs are drained before the window loses its root controller.
        settle();
        window->setRootViewController(nullptr);
        Application::shared().reset();
        WidgetTest::TearDown();
    }
    // A sheet for the file, on screen, recording its outcome.
    std::shared_ptr<ActivityViewController> showSheet(const std::string& item) {
        auto sheet = std::make_shared<ActivityViewController>(std::vector<std::string>{item});
        sheet->completionWithItemsHandler = [this](const std::optional<std::string>& type, bool done) {
            outcomes.emplace_back(type, done);
        };
        // Presented without animation, then the clock advances so the sheet is on screen before
        // any button is pressed.
        root->present(sheet, false);
        advance(1);
        return sheet;
    }
    void settle() {
        // Waits until no background work is in flight, with 10 as the limit, then runs due work
        // and advances the clock so results and dismissals reach the screen.
        RunLoop::main().runUntil([] { return DispatchQueue::backgroundWorkInFlight() == 0; }, 10);
        runDue();
        advance(1);
    }
    AlertController* alertOver(ActivityViewController& sheet) {
        // Gives nullptr when nothing, or something other than an alert, is presented over the
        // sheet.
        return dynamic_cast<AlertController*>(sheet.presentedViewController());
    }

    std::filesystem::path folder, file;
    std::shared_ptr<ViewController> root;
    std::vector<std::pair<std::optional<std::string>, bool>> outcomes;
    test::FakeDesktop desktop;
};

// Each button hands the file to its desktop program; success closes the sheet and reports the
// action, a program that fails leaves the sheet up under an alert that says so.
TEST_F(ShareSheetTest, EachActionHandsTheFileToTheDesktopOrSaysItFailed) {
    const std::string uri = ActivityViewController::fileURI(file);
    struct Case {
        std::string button, program, type;
        std::vector<std::string> args;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"shareOpen", "xdg-open", ActivityTypeOpen, {file.string()}, ""},
        {"shareShowInFolder",
         "gdbus",
         ActivityTypeShowInFolder,
         {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
          "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']",
          "''"},
         ""},
        {"shareCopy", "xclip", ActivityTypeCopy, {"-selection", "clipboard", "-t", "text/uri-list"}, uri + "\r\n"},
        {"shareCopyPath", "xclip", ActivityTypeCopyPath, {"-selection", "clipboard"}, file.string()},
        {"shareMail",
         "xdg-email",
         ActivityTypeMail,
         {"--utf8", "--subject", "01.01.2026 00:00:05.m4a", "--attach", file.string()},
         ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Each button is tried first with a failing status and then with 0, so that both outcomes
        // are seen for every action.
        for (int status : {3, 0}) {
            SCOPED_TRACE(status);
            // Every fallback fails too, so a failure is the whole action's.
            for (auto* p : {"xdg-open", "gdbus", "xclip", "wl-copy", "xdg-email"}) {
                // On success every other program exits 9, so a fallback could not mask a failure.
                // For example, Copy with status 0 gives xclip 0 and wl-copy 9.
                desktop.program(p, status == 0 ? 9 : status);
                // Earlier runs are forgotten so that args() and input() show only this press.
                desktop.forget(p);
            }
            desktop.program(c.program, status);
            outcomes.clear();
            auto sheet = showSheet(file.string());
            auto* button = dynamic_cast<Button*>(sheet->view()->viewNamed(c.button));
            ASSERT_TRUE(button);
            button->sendActions(ControlEvent::TouchUpInside);
            // Checked before settle: the sheet reports hand-off work still pending.
            EXPECT_TRUE(sheet->isHandingOff());
            settle();
            EXPECT_EQ(desktop.args(c.program), c.args);
            EXPECT_EQ(desktop.input(c.program), c.input);
            if (status == 0) {
                ASSERT_EQ(outcomes.size(), 1u);
                EXPECT_EQ(outcomes[0].first, c.type);
                EXPECT_TRUE(outcomes[0].second);
                EXPECT_FALSE(root->presentedViewController());
            } else {
                EXPECT_TRUE(outcomes.empty());
                // A failure keeps the sheet presented under an alert, with nothing reported.
                EXPECT_EQ(root->presentedViewController(), sheet.get()) << "the sheet stays";
                auto* alert = alertOver(*sheet);
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->alertTitle(), "Cannot Share");
                EXPECT_TRUE(button->isEnabled()) << "another try is possible";
                alert->tapAction("OK");
                advance(1);
                // The alert and then the sheet are dismissed so that the next case presents onto a
                // bare root.
                sheet->cancel();
                advance(1);
            }
        }
    }
}

// No file manager on D-Bus: the folder opens instead. No xclip: wl-copy is tried.
TEST_F(ShareSheetTest, FallbacksRunWhenTheFirstProgramFails) {
    // The D-Bus call exits 1, so only the xdg-open fallback on the folder can succeed.
    desktop.program("gdbus", 1);
    desktop.program("xdg-open", 0);
    // The sheet is given a file address rather than a path, so the decoded path is what reaches
    // the programs.
    auto sheet = showSheet(ActivityViewController::fileURI(file));
    sheet->perform(ShareAction::ShowInFolder);
    settle();
    EXPECT_TRUE(desktop.ran("gdbus"));
    EXPECT_EQ(desktop.args("xdg-open"), std::vector<std::string>{folder.string()});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].first, ActivityTypeShowInFolder);

    // xclip exiting 127 leads to wl-copy, which gets the same input.
    desktop.program("xclip", 127);
    desktop.program("wl-copy", 0);
    outcomes.clear();
    sheet = showSheet(file.string());
    sheet->perform(ShareAction::Copy);
    settle();
    EXPECT_EQ(desktop.input("wl-copy"), ActivityViewController::fileURI(file) + "\r\n");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].first, ActivityTypeCopy);
}

// A file removed while the sheet was up is not handed over: the alert names it.
TEST_F(ShareSheetTest, AFileThatIsGoneIsNotHandedOver) {
    desktop.program("xdg-open", 0);
    auto sheet = showSheet(file.string());
    // The file is removed after the sheet is shown, so existence is checked when the action runs.
    std::filesystem::remove(file);
    sheet->perform(ShareAction::Open);
    settle();
    EXPECT_FALSE(desktop.ran("xdg-open"));
    auto* alert = alertOver(*sheet);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(),
              "The file \xE2\x80\x9C"
              "01.01.2026 00:00:05.m4a\xE2\x80\x9D no longer exists.");
    EXPECT_TRUE(outcomes.empty());
}

// Links recorded rather than handed off (headless runs): the console names the program run.
TEST_F(ShareSheetTest, RecordedHandOffsWriteTheProgramAndComplete) {
    // Record mode writes the command line, its arguments joined by spaces, and completes without
    // running anything.
    Config::shared().set("handoff", "record");
    desktop.program("xdg-email", 0);
    auto sheet = showSheet(file.string());
    sheet->perform(ShareAction::Mail);
    settle();
    EXPECT_FALSE(desktop.ran("xdg-email"));
    EXPECT_TRUE(
        consoleHas("Handing off: xdg-email --utf8 --subject 01.01.2026 00:00:05.m4a --attach " + file.string()));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].first, ActivityTypeMail);
}

// The sheet shows the file's name and folder; without a file it offers only Cancel.
TEST_F(ShareSheetTest, TheSheetNamesTheFileAndOffersNothingWithoutOne) {
    auto sheet = showSheet(file.string());
    EXPECT_EQ(sheet->fileNameLabel->text(), "01.01.2026 00:00:05.m4a");
    EXPECT_EQ(sheet->folderLabel->text(), folder.string());
    EXPECT_TRUE(sheet->mailButton->isEnabled());
    sheet->cancel();
    advance(1);
    // A deep folder shows whole, in the type of the file's name, on the lines it takes, above the
    // buttons.
    const std::string deep = "/home/someone/.local/share/umbrascope/Documents/recordings/of the old mill";
    auto deepSheet = showSheet(deep + "/take.m4a");
    const Label& shown = *deepSheet->folderLabel;
    deepSheet->view()->layoutIfNeeded();
    EXPECT_EQ(shown.text(), deep);
    // The folder label is set no smaller than the file name.
    EXPECT_GE(shown.font().pointSize(), deepSheet->fileNameLabel->font().pointSize());
    const Size whole = measureText(deep, shown.font(), shown.frame().width());
    // More than 1.5 line heights proves that the deep path wraps, so the frame must grow to show
    // it whole.
    EXPECT_GT(whole.height, 1.5 * shown.font().lineHeight());
    EXPECT_GE(shown.frame().height(), whole.height);
    EXPECT_LE(shown.frame().maxY(), deepSheet->openButton->frame().minY());
    deepSheet->cancel();
    advance(1);
    // A web address yields no file, so every action button is disabled and only Cancel stays
    // usable.
    auto web = showSheet("https://example.org/x.m4a");
    for (auto* b : {web->openButton.get(), web->showInFolderButton.get(), web->copyButton.get(),
                    web->copyPathButton.get(), web->mailButton.get()})
        EXPECT_FALSE(b->isEnabled()) << b->name;
    EXPECT_TRUE(web->cancelButton->isEnabled());
}

}  // namespace
}  // namespace kit
