/*
 * Runs an export in the background and reports its end through a status, an error and a
 * completion. exportAsynchronously moves a Waiting session to Exporting, opens the source on the
 * caller's thread, and hands the opened file to a global queue, where run calls write and then
 * finish. write checks the output settings and the destination, encodes the whole source as AAC
 * into an AtomicFile beside the destination, and commits it only after a clean close. finish
 * stores the status and error under m_mutex and runs the stored completion outside the lock. Error
 * messages name the destination, not the hidden file.
 */
#include "kit/audio/AssetExportSession.h"

#include <cerrno>
#include <cstring>

#include "kit/audio/AudioFile.h"
#include "kit/core/AtomicFile.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"

namespace kit {

namespace {

// Every export error carries this domain string; callers that pass no code get the default one.
Error exportError(const std::string& what, int code = -11800) {
    return Error{what, code, "AVFoundationErrorDomain"};
}

// The shape write returns for every failure: status Failed together with its error.
std::pair<AssetExportSessionStatus, std::optional<Error>> exportFailure(Error e) {
    return {AssetExportSessionStatus::Failed, std::move(e)};
}

// Used for the check before writing and when create or commit report EEXIST, so a name taken at
// any of these points gives the same message and code.
Error alreadyExists(const std::string& name) {
    return exportError("The file “" + name + "” couldn’t be saved because a file with the same name already exists.",
                       -11823);
}

}  // namespace

std::shared_ptr<AssetExportSession> AssetExportSession::make(const std::filesystem::path& asset,
                                                             const std::string& preset) {
    // Only the M4A preset is known; any other name gives null instead of a session.
    if (preset != AssetExportPresetAppleM4A) return nullptr;
    // Built with new because the constructor is private; it must be owned by a shared_ptr because
    // exportAsynchronously calls shared_from_this.
    std::shared_ptr<AssetExportSession> s(new AssetExportSession());
    s->m_asset = asset;
    return s;
}

// Unless the given status is Waiting, exportAsynchronously returns at once on such a session and
// never runs or stores its completion.
std::shared_ptr<AssetExportSession> AssetExportSession::finished(AssetExportSessionStatus status,
                                                                 std::optional<Error> error) {
    std::shared_ptr<AssetExportSession> s(new AssetExportSession());
    s->m_status = status;
    s->m_error = std::move(error);
    return s;
}

AssetExportSessionStatus AssetExportSession::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::optional<Error> AssetExportSession::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void AssetExportSession::cancelExport() {
    // Only sets the flag; write hands m_cancel to writeContents, and the ECANCELED error it then
    // returns ends the export as Cancelled.
    m_cancel = true;
}

void AssetExportSession::finish(AssetExportSessionStatus status, std::optional<Error> error) {
    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_error = std::move(error);
        // The completion is moved out under the lock so it runs at most once, and it is called
        // after the lock is released so it may call status() or error() without deadlocking on
        // m_mutex.
        completion = std::move(m_completion);
    }
    if (completion) completion();
}

void AssetExportSession::exportAsynchronously(std::function<void()> completion) {
    {
        std::lock_guard lock(m_mutex);
        // A second call, or a call after the export ended, returns without storing its completion,
        // so a session exports once.
        if (m_status != AssetExportSessionStatus::Waiting) return;
        m_status = AssetExportSessionStatus::Exporting;
        m_completion = std::move(completion);
    }
    // The source is opened now, on the caller's thread: what is read is this file, whatever
    // replaces it later.
    std::shared_ptr<AudioFile> file;
    std::optional<Error> openError;
    // A missing engine and a failed open are both carried to the background task and reported
    // there, so the completion always runs on the background thread.
    if (auto ready = requireEngine(Engine::Media); !ready) {
        openError = ready.error();
    } else if (auto source = AudioFile::openForReading(m_asset)) {
        file = *source;
    } else {
        openError = source.error();
    }
    // Capturing self keeps the session alive until the task ends, even if the caller drops its
    // pointer.
    DispatchQueue::global(QoS::UserInitiated).async([self = shared_from_this(), file, openError] {
        // The open error's description is rewrapped in the export domain with the default code;
        // its own code is not kept.
        if (openError) return self->finish(AssetExportSessionStatus::Failed, exportError(openError->description));
        self->run(file);
    });
}

void AssetExportSession::run(std::shared_ptr<AudioFile> source) {
    // The completion runs once every file of the export is closed.
    auto [status, error] = write(*source);
    finish(status, std::move(error));
}

std::pair<AssetExportSessionStatus, std::optional<Error>> AssetExportSession::write(AudioFile& source) {
    if (!outputURL) return exportFailure(exportError("No output URL was set"));
    // An empty outputFileType is taken as M4A; any other value fails before the destination is
    // examined.
    if (!outputFileType.empty() && outputFileType != FileTypeAppleM4A)
        return exportFailure(exportError("The output file type is not supported"));
    const std::filesystem::path dest = *outputURL;
    const std::string name = dest.filename().string();
    // Looked at by the kit's walk (never through another user's link); AtomicFile looks again
    // where it writes.
    auto taken = nameIsTaken(dest);
    // A failed lookup is reported with its own code; a taken name fails before any file is
    // created.
    if (!taken)
        return exportFailure(
            exportError("The file “" + name + "” couldn’t be saved: " + taken.error().description, taken.error().code));
    if (*taken) return exportFailure(alreadyExists(name));
    const auto& format = source.processingFormat();
    // The negated comparison also rejects a NaN rate, which `<= 0` would let through.
    if (source.length() <= 0 || !(format.sampleRate > 0))
        return exportFailure(
            exportError("The source “" + source.url().filename().string() + "” holds no audio", -11838));

    AudioFileSettings settings;
    settings.type = AudioFileType::M4aAac;
    settings.sampleRate = format.sampleRate;
    settings.channels = format.channels;
    settings.quality = AudioQuality::High;
    // Written hidden beside the destination and put in place, flushed to disk, only when complete
    // and never over a file that is there by then: a failure leaves nothing behind. The errors
    // name the destination, never the hidden file.
    auto failed = [&](const std::string& why, int code) {
        return exportFailure(exportError("The file “" + name + "” couldn’t be saved: " + why, code));
    };
    auto into = AtomicFile::create(dest, ExistingFile::Refused, ".m4a");
    if (!into) {
        // EEXIST here means the destination appeared after the check above; it gets the same
        // message as a name already taken.
        if (into.error().code == EEXIST) return exportFailure(alreadyExists(name));
        return failed(into.error().description, into.error().code);
    }
    AtomicFile& target = **into;
    auto out = AudioFile::openForWriting(target, settings);
    if (!out) return failed(target.describe(out.error().description), out.error().code);
    // A long recording is encoded in pieces on the machine's cores; the one opened source is
    // read by them all.
    if (auto st = (*out)->writeContents(source, m_cancel); !st) {
        (void)(*out)->close();
        target.abandon();
        // Cancelling is not a failure: status Cancelled with no error.
        if (st.error().code == ECANCELED) return {AssetExportSessionStatus::Cancelled, std::nullopt};
        return failed(target.describe(st.error().description), st.error().code);
    }
    // Closing can still fail after every sample was written; nothing is committed then.
    if (auto st = (*out)->close(); !st) {
        target.abandon();
        return failed(target.describe(st.error().description), st.error().code);
    }
    if (auto st = target.commit(); !st) {
        // A file that took the name between the check and the commit is refused, not replaced, and
        // reported as already existing.
        if (st.error().code == EEXIST) return exportFailure(alreadyExists(name));
        return failed(st.error().description, st.error().code);
    }
    return {AssetExportSessionStatus::Completed, std::nullopt};
}

}  // namespace kit
