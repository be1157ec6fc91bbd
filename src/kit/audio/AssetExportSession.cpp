#include "kit/audio/AssetExportSession.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/audio/AudioFile.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"

namespace kit {

namespace {

Error exportError(const std::string& what, int code = -11800) {
    return Error{what, code, "AVFoundationErrorDomain"};
}

}  // namespace

std::shared_ptr<AssetExportSession> AssetExportSession::make(const std::filesystem::path& asset,
                                                             const std::string& preset) {
    if (preset != AssetExportPresetAppleM4A) return nullptr;
    std::shared_ptr<AssetExportSession> s(new AssetExportSession());
    s->m_asset = asset;
    return s;
}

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
    m_cancel = true;
}

void AssetExportSession::finish(AssetExportSessionStatus status, std::optional<Error> error) {
    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_error = std::move(error);
        completion = std::move(m_completion);
    }
    if (completion) completion();
}

void AssetExportSession::exportAsynchronously(std::function<void()> completion) {
    {
        std::lock_guard lock(m_mutex);
        if (m_status != AssetExportSessionStatus::Waiting) return;
        m_status = AssetExportSessionStatus::Exporting;
        m_completion = std::move(completion);
    }
    // The source is opened now, on the caller's thread: what is read is this file, whatever
    // replaces it later.
    std::shared_ptr<AudioFile> file;
    std::optional<Error> openError;
    if (auto ready = requireEngine(Engine::Media); !ready) {
        openError = ready.error();
    } else if (auto source = AudioFile::openForReading(m_asset)) {
        file = *source;
    } else {
        openError = source.error();
    }
    DispatchQueue::global(QoS::UserInitiated).async([self = shared_from_this(), file, openError] {
        if (openError) return self->finish(AssetExportSessionStatus::Failed, exportError(openError->description));
        self->run(file);
    });
}

void AssetExportSession::run(std::shared_ptr<AudioFile> source) {
    if (!outputURL) return finish(AssetExportSessionStatus::Failed, exportError("No output URL was set"));
    if (!outputFileType.empty() && outputFileType != FileTypeAppleM4A)
        return finish(AssetExportSessionStatus::Failed, exportError("The output file type is not supported"));
    const std::filesystem::path dest = *outputURL;
    const std::string name = dest.filename().string();
    std::error_code ec;
    if (std::filesystem::exists(dest, ec))
        return finish(
            AssetExportSessionStatus::Failed,
            exportError("The file “" + name + "” couldn’t be saved because a file with the same name already exists.",
                        -11823));
    const auto& format = source->processingFormat();
    if (source->length() <= 0 || !(format.sampleRate > 0))
        return finish(AssetExportSessionStatus::Failed,
                      exportError("The source “" + source->url().filename().string() + "” holds no audio", -11838));

    AudioFileSettings settings;
    settings.type = AudioFileType::M4aAac;
    settings.sampleRate = format.sampleRate;
    settings.channels = format.channels;
    settings.quality = AudioQuality::High;
    // Hidden beside the destination (so the rename stays on one file system), made exclusively:
    // ".<name>.<pid>-<n>.m4a".
    auto out = AudioFile::createTemporary(dest.parent_path(), dest.stem().string(), ".m4a", settings);
    if (!out) return finish(AssetExportSessionStatus::Failed, exportError(out.error().description));
    const std::filesystem::path tmp = (*out)->url();
    auto removeTmp = [&] {
        std::error_code e;
        std::filesystem::remove(tmp, e);
    };
    // A long recording is encoded in pieces on the machine's cores; the one opened source is
    // read by them all.
    if (auto st = (*out)->writeContents(*source, m_cancel); !st) {
        (void)(*out)->close();
        removeTmp();
        if (st.error().code == ECANCELED) return finish(AssetExportSessionStatus::Cancelled, std::nullopt);
        return finish(AssetExportSessionStatus::Failed, exportError(st.error().description));
    }
    if (auto st = (*out)->close(); !st) {
        removeTmp();
        return finish(AssetExportSessionStatus::Failed, exportError(st.error().description));
    }
    // Into place only when complete, and never over an existing file.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        removeTmp();
        if (err == EEXIST)
            return finish(AssetExportSessionStatus::Failed,
                          exportError("The file “" + name +
                                          "” couldn’t be saved because a file with the same name already exists.",
                                      -11823));
        return finish(AssetExportSessionStatus::Failed,
                      exportError("The file “" + name + "” couldn’t be saved: " + std::strerror(err), err));
    }
    finish(AssetExportSessionStatus::Completed, std::nullopt);
}

}  // namespace kit
