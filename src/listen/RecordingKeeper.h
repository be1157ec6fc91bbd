#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AssetExportSession.h"
#include "kit/core/Result.h"

// The recorder's rule for "recording.wav": a recording that has not reached the recordings folder
// is never removed. A run's recording is exported into the folder when the run ends; one that was
// not (an export that failed, a quit while recording or during the analysis, a crash) is exported
// under its time name, or, when that fails again, moved into the folder as it is (a WAV, which the
// list plays), before anything may remove it: before a new run, when the program quits and at the
// next launch. The user is told where it went.
//
// What is saved is known from a small mark beside it (".recording.wav.saved" in the documents
// folder, written whole): the recording's file (device, inode, size, modification time) and the
// name it was exported as. Nothing else counts as saved.
class RecordingKeeper {
public:
    RecordingKeeper() = delete;

    struct Outcome {
        enum class Kind {
            Nothing,       // no "recording.wav"
            Saved,         // it is in the recordings folder already: it may go
            Exported,      // exported now into the folder: it may go
            Kept,          // the export failed: moved into the folder as it is
            Stuck,         // neither could be done: it stays where it is, and may not go
            NotARecording  // something the user put at its name (a folder, a link): it stays
        };
        Kind kind = Kind::Nothing;
        // Where the recording is now.
        std::filesystem::path where;
        // Why it could not be exported (Kept), or why it could not be reached or moved (Stuck).
        std::optional<kit::Error> error;
        // What the user is told (empty when there is nothing to tell).
        std::string message;
        // "recording.wav" may be removed (or made anew).
        bool mayReplace() const { return kind != Kind::Stuck && kind != Kind::NotARecording; }
    };

    // The rule's one home: brings an earlier run's "recording.wav" that is not saved into the
    // recordings folder (waiting first for an export of it that is under way), with a console
    // line saying where. The start of a run, the quit and the launch call it.
    static Outcome keepEarlierRecording();

    // The launch: the export temporaries a stopped run left in the recordings folder (hidden
    // ".<name>.m4a.<pid>-<n>.m4a" files no running copy holds) are put in place when they hold a
    // whole recording (under their name, or a free one beside it) and removed otherwise; then
    // keepEarlierRecording. Console lines say what was done; what the user must know is kept for
    // the recorder screen (takeNotice).
    static void keepAtLaunch();

    // Exports "recording.wav" to `destination` (in the recordings folder), noting in the mark that
    // it is on its way and, once complete, that it is saved. `done` runs once, on a background
    // thread, when the export has ended. Null when the session cannot be made.
    static std::shared_ptr<kit::AssetExportSession> startExport(
        const std::filesystem::path& destination,
        std::function<void(const std::shared_ptr<kit::AssetExportSession>&)> done);

    // The exported copy of "recording.wav" when it is saved, else nothing.
    static std::optional<std::filesystem::path> savedCopy();

    // What the launch kept for the user, once (the recorder screen shows it as it appears).
    static std::optional<std::string> takeNotice();

    // The mark's file.
    static std::filesystem::path markURL();
};
