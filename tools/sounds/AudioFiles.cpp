#include "AudioFiles.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace gen {
namespace {

bool writeSndfile(const std::filesystem::path& file, const std::vector<float>& samples, int rate, int format,
                  std::string& error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!f) {
        error = sf_strerror(nullptr);
        return false;
    }
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t n = static_cast<sf_count_t>(samples.size());
    const bool ok = sf_writef_float(f, samples.data(), n) == n;
    if (!ok) error = sf_strerror(f);
    if (sf_close(f) != 0 && ok) {
        error = "cannot finish the file";
        return false;
    }
    return ok;
}

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

}  // namespace

bool writeWav(const std::filesystem::path& file, const std::vector<float>& samples, int rate, std::string& error) {
    return writeSndfile(file, samples, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, error);
}

bool writeMp3(const std::filesystem::path& file, const std::vector<float>& samples, int rate, std::string& error) {
    return writeSndfile(file, samples, rate, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, error);
}

bool writeM4a(const std::filesystem::path& file, const std::vector<float>& samples, int rate, int bitRate,
              std::string& error) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* oc = nullptr;
    int rc = avformat_alloc_output_context2(&oc, nullptr, "ipod", file.c_str());
    if (rc < 0 || !oc) {
        error = "no m4a muxer: " + avError(rc);
        return false;
    }
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> ocGuard(oc, [](AVFormatContext* c) {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    });
    oc->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        error = "no AAC encoder";
        return false;
    }
    AVStream* st = avformat_new_stream(oc, nullptr);
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ccGuard(
        cc, [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!st || !cc) {
        error = "out of memory";
        return false;
    }
    cc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    cc->sample_rate = rate;
    av_channel_layout_default(&cc->ch_layout, 1);
    cc->bit_rate = bitRate;
    cc->time_base = AVRational{1, rate};
    cc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(cc, codec, nullptr)) < 0) {
        error = "cannot open the AAC encoder: " + avError(rc);
        return false;
    }
    avcodec_parameters_from_context(st->codecpar, cc);
    st->time_base = AVRational{1, rate};
    if ((rc = avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) {
        error = "cannot open the file: " + avError(rc);
        return false;
    }
    if ((rc = avformat_write_header(oc, nullptr)) < 0) {
        error = "cannot write the header: " + avError(rc);
        return false;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&]() {
        while (true) {
            const int r = avcodec_receive_packet(cc, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
            pkt->stream_index = st->index;
            const int w = av_interleaved_write_frame(oc, pkt);
            if (w < 0) return w;
        }
    };
    const int frameSize = cc->frame_size > 0 ? cc->frame_size : 1024;
    for (size_t pos = 0; rc >= 0 && pos < samples.size(); pos += static_cast<size_t>(frameSize)) {
        const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(frameSize), samples.size() - pos));
        av_frame_unref(frame);
        frame->nb_samples = count;
        frame->format = cc->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &cc->ch_layout);
        if ((rc = av_frame_get_buffer(frame, 0)) < 0) break;
        std::memcpy(frame->data[0], samples.data() + pos, sizeof(float) * static_cast<size_t>(count));
        frame->pts = static_cast<int64_t>(pos);
        if ((rc = avcodec_send_frame(cc, frame)) < 0) break;
        rc = drain();
    }
    if (rc >= 0 && (rc = avcodec_send_frame(cc, nullptr)) >= 0) rc = drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (rc < 0) {
        error = "cannot encode: " + avError(rc);
        return false;
    }
    if ((rc = av_write_trailer(oc)) < 0) {
        error = "cannot finish the file: " + avError(rc);
        return false;
    }
    return true;
}

}  // namespace gen
