/*
 * Tests of reading, writing and converting sound files, each run in a fresh temporary directory.
 * They check that WAV, M4A and MP3 writers round-trip their samples, keep interleaved channels
 * apart and produce the same bytes each time. They also check that writers refuse paths that are
 * not the user's own plain file, and that readers refuse sample rates or channel counts outside
 * the accepted ranges. Files with lying headers are read for the data they really hold. pcmMovie
 * builds a minimal QuickTime movie byte by byte, so that FFmpeg's reading of container headers can
 * be tested without an encoder.
 */
#include "kit/audio/AudioFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "TestSupport.h"
#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFilePlayer.h"
#include "kit/audio/ReadAhead.h"

namespace kit::test {
namespace {

class AudioFileTest : public KitTest {
protected:
    // Each test gets its own directory, so file names such as "a.wav" can repeat across tests.
    TempDir dir;
};

TEST_F(AudioFileTest, WavRoundTripsAndIsCompleteOnlyAfterClose) {
    auto path = dir.path() / "a.wav";
    auto sound = tone(440, 0.5, 22050);
    AudioFileSettings s;
    s.sampleRate = 22050;
    auto f = AudioFile::openForWriting(path, s);
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->write(sound));
    ASSERT_TRUE((*f)->write(sound));
    // The length counts every frame written so far, before close: two writes of 11025 frames give
    // 22050.
    EXPECT_EQ((*f)->length(), 2 * sound.frameLength());
    ASSERT_TRUE((*f)->close());
    // Close ends the file, so a later write must fail rather than append.
    EXPECT_FALSE((*f)->write(sound)) << "a closed file takes no more";
    auto back = AudioFile::readAll(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), (AudioFormat{22050, 1}));
    ASSERT_EQ(back->frameLength(), 2 * sound.frameLength());
    // Every 97th frame of the first copy is compared exactly, so the WAV path must be lossless for
    // these samples.
    for (int i = 0; i < sound.frameLength(); i += 97) ASSERT_EQ(back->channelData(0)[i], sound.channelData(0)[i]);
}

TEST_F(AudioFileTest, WriteRejectsAMismatchedFormat) {
    AudioFileSettings s;
    s.sampleRate = 44100;
    auto f = AudioFile::openForWriting(dir.path() / "b.wav", s);
    ASSERT_TRUE(f);
    EXPECT_FALSE((*f)->write(tone(440, 0.1, 22050)));
}

TEST_F(AudioFileTest, M4aIsWrittenAsAacAndDecodesBackToItsLength) {
    auto path = dir.path() / "speech.m4a";
    AudioFileSettings s;
    s.type = AudioFileSettings::typeForPath(path);
    ASSERT_EQ(s.type, AudioFileType::M4aAac);
    s.sampleRate = 44100;
    s.channels = 1;
    auto f = AudioFile::openForWriting(path, s);
    ASSERT_TRUE(f) << f.error().description;
    // At 44100 Hz this is 57330 frames: 57 pieces of 1000 and a last piece of 330, so the encoder
    // must flush a partial final block on close.
    auto sound = tone(440, 1.3, 44100);  // not a whole number of AAC frames
    // Written in uneven pieces.
    for (int at = 0; at < sound.frameLength(); at += 1000) {
        AudioPCMBuffer piece(sound.format(), 1000);
        // The last piece is cut to what remains, 330 frames here.
        piece.append(sound, at, std::min(1000, sound.frameLength() - at));
        ASSERT_TRUE((*f)->write(piece));
    }
    ASSERT_TRUE((*f)->close());
    std::ifstream in(path, std::ios::binary);
    std::string head(12, '\0');
    in.read(head.data(), 12);
    // Bytes 4 to 11 of an MP4 file hold the first box's type and its major brand; the first four
    // hold its size.
    EXPECT_EQ(head.substr(4, 8), "ftypM4A ");
    auto back = AudioFile::openForReading(path);
    ASSERT_TRUE(back) << back.error().description;
    EXPECT_EQ((*back)->processingFormat(), (AudioFormat{44100, 1}));
    // The decoded length must equal what was written, with no encoder priming or padding frames
    // added.
    EXPECT_EQ((*back)->length(), sound.frameLength());
    AudioPCMBuffer data;
    ASSERT_TRUE((*back)->read(data, static_cast<int>((*back)->length())));
    // Frames 4410 to 52920 (0.1 s to 1.2 s) skip the edges, where AAC encoding smears; a 0.5
    // amplitude sine has an RMS near 0.354.
    EXPECT_NEAR(measureFrequency(data.channelData(0), 4410, 52920, 44100), 440, 1);
    EXPECT_NEAR(rms(data.channelData(0), 4410, 52920), 0.5 / std::sqrt(2.0), 0.03);
}

// Interleaved stereo in uneven pieces: each channel keeps its own sound through the encoder.
TEST_F(AudioFileTest, M4aStereoKeepsItsChannelsApart) {
    auto path = dir.path() / "stereo.m4a";
    AudioFileSettings s;
    s.type = AudioFileType::M4aAac;
    s.sampleRate = 44100;
    s.channels = 2;
    auto f = AudioFile::openForWriting(path, s);
    ASSERT_TRUE(f) << f.error().description;
    auto left = tone(440, 1.1, 44100), right = tone(660, 1.1, 44100);
    const int n = left.frameLength();
    std::vector<float> samples(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) samples[2 * i] = left.channelData(0)[i], samples[2 * i + 1] = right.channelData(0)[i];
    // Piece sizes run 700, 2101, 1304, 1413 and so on, so pieces seldom line up with the encoder's
    // blocks.
    for (int at = 0, piece = 700; at < n; at += piece, piece = piece * 3 % 2500 + 1)
        ASSERT_TRUE((*f)->writeInterleaved(samples.data() + 2 * at, std::min(piece, n - at)));
    // Length counts frames, not interleaved samples: n, not 2n.
    EXPECT_EQ((*f)->length(), n);
    ASSERT_TRUE((*f)->close());
    auto back = AudioFile::readAll(path);
    ASSERT_TRUE(back) << back.error().description;
    ASSERT_EQ(back->format().channels, 2);
    EXPECT_EQ(back->frameLength(), n);
    EXPECT_NEAR(measureFrequency(back->channelData(0), 4410, 44100, 44100), 440, 1);
    EXPECT_NEAR(measureFrequency(back->channelData(1), 4410, 44100, 44100), 660, 1);
}

// Compressed files come out the same for the same samples, so generated resources are reproducible.
TEST_F(AudioFileTest, CompressedFilesAreReproducibleAndMp3IsWritten) {
    auto sound = tone(440, 0.6, 44100);
    for (const char* name : {"a.m4a", "a.mp3"}) {
        SCOPED_TRACE(name);
        // The two encodes of the same samples are kept as raw bytes so they can be compared byte
        // for byte.
        std::string bytes[2];
        for (int i = 0; i < 2; ++i) {
            auto path = dir.path() / (std::to_string(i) + name);
            AudioFileSettings s;
            s.type = AudioFileSettings::typeForPath(path);
            s.bitRate = 64000;
            auto f = AudioFile::openForWriting(path, s);
            ASSERT_TRUE(f) << f.error().description;
            ASSERT_TRUE((*f)->write(sound));
            ASSERT_TRUE((*f)->close());
            std::ifstream in(path, std::ios::binary);
            bytes[i].assign(std::istreambuf_iterator<char>(in), {});
        }
        // The size check makes sure the byte comparison is not passing on two empty files.
        EXPECT_GT(bytes[0].size(), 1000u);
        EXPECT_EQ(bytes[0], bytes[1]);
        auto back = AudioFile::readAll(dir.path() / (std::string("0") + name));
        ASSERT_TRUE(back) << back.error().description;
        EXPECT_NEAR(measureFrequency(back->channelData(0), 4410, 22050, 44100), 440, 2);
    }
}

// Samples of ±1.5 written as 16-bit integers must clip to near full scale; had they wrapped, their
// sign would flip.
TEST_F(AudioFileTest, IntegerSamplesBeyondFullScaleClipInsteadOfWrapping) {
    AudioPCMBuffer loud(AudioFormat{8000, 1}, 4);
    const float in[] = {1.5f, -1.5f, 0.5f, 1.0f};
    std::copy(std::begin(in), std::end(in), loud.channelData(0));
    loud.setFrameLength(4);
    ASSERT_TRUE(writeFile(dir.path() / "loud.wav", loud, CommonFormat::Int16));
    auto back = AudioFile::readAll(dir.path() / "loud.wav");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->frameLength(), 4);
    EXPECT_GT(back->channelData(0)[0], 0.99f);
    EXPECT_LT(back->channelData(0)[1], -0.99f);
    // The tolerance covers 16-bit quantization of 0.5.
    EXPECT_NEAR(back->channelData(0)[2], 0.5f, 1e-3f);
}

TEST_F(AudioFileTest, UnreadableFilesGiveErrors) {
    EXPECT_FALSE(AudioFile::openForReading(dir.path() / "missing.wav"));
    auto junk = dir.path() / "junk.m4a";
    { std::ofstream(junk) << "garbage"; }
    EXPECT_FALSE(AudioFile::openForReading(junk));
    AudioFileSettings s;
    // Missing parent directories are not created, so opening fails.
    EXPECT_FALSE(AudioFile::openForWriting(dir.path() / "no" / "such" / "dir.wav", s));
}

// The writers (libsndfile, FFmpeg's muxer) are handed a descriptor the kit opened, never a name:
// what stands at the name is looked at first, so a FIFO (even one a reader waits on) or a link to
// a device is never opened for writing, and another user's file is never emptied.
TEST_F(AudioFileTest, AWriterOpensOnlyAPlainFileOfTheUsersOwn) {
    // Each case plants something at the target name, then names the words the refusal must
    // contain.
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> plant;
        const char* says;
        bool needsRoot = false;
    };
    const std::vector<Case> cases = {
        {"a FIFO a reader waits on", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"a link to a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); },
         "not a regular file"},
        {"another user's file",
         [](const std::filesystem::path& p) {
             std::ofstream(p) << "theirs";
             // Giving the file to another uid and gid needs root, hence needsRoot.
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         "belongs to another user", true},
    };
    for (const char* type : {"wav", "m4a"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at a ." + type);
            if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a file away
            const auto path = dir.path() / (std::string("planted.") + type);
            // mkfifo fails and create_symlink throws when the name already exists, so any earlier
            // plant is cleared first.
            std::filesystem::remove(path);
            c.plant(path);
            // A reader waiting on a FIFO would let a blocking open for writing through at once.
            struct stat planted {};
            const bool fifo = ::lstat(path.c_str(), &planted) == 0 && S_ISFIFO(planted.st_mode);
            // O_NONBLOCK lets this read side of the FIFO open without waiting for a writer.
            const int reader = fifo ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            AudioFileSettings s;
            s.type = AudioFileSettings::typeForPath(path);
            auto f = AudioFile::openForWriting(path, s);
            // A successful open is turned into a string that matches neither expectation, so both
            // checks below fail.
            const std::string said = f ? "opened for writing" : f.error().description;
            if (f) (void)(*f)->close();
            EXPECT_NE(said.find(path.filename().string()), std::string::npos) << said;
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            if (reader >= 0) {
                char byte;
                // With no writer, read returns 0; with a writer but no data, it returns -1. Either
                // result means nothing was written.
                EXPECT_LE(::read(reader, &byte, 1), 0) << "something was written into it";
                ::close(reader);
            }
            if (std::string(c.what) == "another user's file") {
                std::ifstream in(path);
                // The planted contents must survive: the file was not truncated.
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
            }
            std::filesystem::remove(path);
        }
}

// A QuickTime movie of `frames` silent 16-bit frames, its sound description saying `rate` and
// `channels` (read by FFmpeg, as a recording is: the container's header gives both).
std::string pcmMovie(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames) {
    // Big-endian encoders, since QuickTime stores numbers most significant byte first.
    auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto be16 = [](std::uint16_t v) { return std::string{char(v >> 8), char(v)}; };
    // A box is its 4-byte total size, counting its 8-byte header, then its 4-byte type, then its
    // payload.
    auto box = [&](const char* type, const std::string& payload) { return be32(8 + payload.size()) + type + payload; };
    auto fixed = [](const char* hex) {
        std::string bytes;
        // Turns hex digit pairs into bytes; a trailing odd digit is ignored.
        for (const char* p = hex; p[0] && p[1]; p += 2) bytes += char(std::stoi(std::string(p, 2), nullptr, 16));
        return bytes;
    };
    const std::string ftyp = box("ftyp", "qt  " + be32(0x200) + "qt  ");
    // The sample data: frames × channels × 2 zero bytes, which is silent 16-bit audio.
    const std::string mdat = box("mdat", std::string(std::size_t{frames} * channels * 2, '\0'));
    const std::string identity = fixed("000100000000000000000000000000000001000000000000000000000000000040000000");
    const std::string mvhd =
        box("mvhd", std::string(12, '\0') + be32(rate) + be32(frames) + be32(0x10000) + be16(0x100) +
                        std::string(10, '\0') + identity + std::string(24, '\0') + be32(2));
    const std::string tkhd =
        box("tkhd", be32(3) + std::string(8, '\0') + be32(1) + be32(0) + be32(frames) + std::string(8, '\0') + be16(0) +
                        be16(0) + be16(0x100) + be16(0) + identity + be32(0) + be32(0));
    const std::string mdhd = box("mdhd", std::string(12, '\0') + be32(rate) + be32(frames) + be32(0));
    const std::string hdlr = box("hdlr", be32(0) + "mhlrsoun" + std::string(12, '\0') + '\0');
    const std::string entry = box("sowt", std::string(6, '\0') + be16(1) + be16(0) + be16(0) + be32(0) +
                                              be16(channels) + be16(16) + be16(0) + be16(0) + be32(rate << 16));
    const std::string stbl =
        box("stbl", box("stsd", be32(0) + be32(1) + entry) + box("stts", be32(0) + be32(1) + be32(frames) + be32(1)) +
                        box("stsc", be32(0) + be32(1) + be32(1) + be32(frames) + be32(1)) +
                        box("stsz", be32(0) + be32(2u * channels) + be32(frames)) +
                        box("stco", be32(0) + be32(1) + be32(static_cast<std::uint32_t>(ftyp.size() + 8))));
    const std::string minf = box("minf", box("smhd", be32(0) + be32(0)) +
                                             box("dinf", box("dref", be32(0) + be32(1) + box("url ", be32(1)))) + stbl);
    // moov comes after mdat, so the stco offset above depends only on ftyp's size.
    return ftyp + mdat + box("moov", mvhd + box("trak", tkhd + box("mdia", mdhd + hdlr + minf)));
}

// A header whose sample rate no converter takes (a WAV at 1 Hz), or whose channels no output
// takes (a microphone file of 1024 channels), is refused where every sound file is opened for
// reading, so that no reader (the recordings list's player, the export, the waveform, the
// microphone file) sizes anything from it; the recordings list shows no duration for it either,
// whichever decoder reads it (libsndfile, or FFmpeg for an .m4a).
TEST_F(AudioFileTest, ARateOrChannelsNoReaderTakesIsRefusedByEveryReader) {
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    auto wav = [&](std::uint32_t rate, std::uint16_t channels, std::uint32_t frames) {
        // For example, 8000 Hz and 1024 channels with 128 frames gives 262144 data bytes.
        const std::uint32_t bytes = frames * channels * 2;
        // The RIFF size is the 36 header bytes after it plus the data.
        return "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) + le32(rate) +
               le32(rate * channels * 2) + le16(channels * 2) + le16(16) + "data" + le32(bytes) +
               std::string(bytes, '\0');
    };
    struct Case {
        const char* type;
        std::uint32_t rate;
        std::uint16_t channels;
        bool usable;
    };
    // The cases sit on each side of the limits: rates 999 and 1000, 768000 and 768001, and channel
    // counts 8 and 9.
    const Case cases[] = {{"wav", 1, 1, false},    {"wav", 999, 1, false},     {"wav", 768001, 1, false},
                          {"wav", 1000, 1, true},  {"wav", 8000, 1024, false}, {"wav", 8000, 9, false},
                          {"wav", 8000, 8, true},  {"m4a", 999, 1, false},     {"m4a", 8000, 1024, false},
                          {"m4a", 8000, 9, false}, {"m4a", 8000, 2, true}};
    for (const auto& c : cases) {
        const std::string name = fmt::format("at-{}-{}.{}", c.rate, c.channels, c.type);
        SCOPED_TRACE(name);
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary)
            << (std::string(c.type) == "wav" ? wav(c.rate, c.channels, 128) : pcmMovie(c.rate, c.channels, 128));
        // The expected message names the rate when RateConverter refuses it, and otherwise the
        // channel count; usable cases never use it.
        const std::string says =
            RateConverter::supportsRate(c.rate)
                ? fmt::format("The file “{}” couldn’t be opened because its {} channels are not between 1 and 8.", name,
                              c.channels)
                : fmt::format(
                      "The file “{}” couldn’t be opened because its sample rate of {} Hz is not between 1000 "
                      "and 768000 Hz.",
                      name, c.rate);
        auto opened = AudioFile::openForReading(path);
        auto all = AudioFile::readAll(path);
        auto player = AudioFilePlayer::make(path);
        // All four ways in must agree: opening, reading everything, making a player, and asking
        // for the duration.
        EXPECT_EQ(opened.ok(), c.usable) << (opened ? "" : opened.error().description);
        EXPECT_EQ(all.ok(), c.usable);
        EXPECT_EQ(player.ok(), c.usable);
        EXPECT_EQ(AudioFile::durationOf(path) > 0, c.usable);
        if (!c.usable) {
            // Descriptions are compared only where a refusal actually happened, so a failed ok
            // check does not also fail here on a missing error.
            if (!opened.ok()) {
                EXPECT_EQ(opened.error().description, says);
            }
            if (!player.ok()) {
                EXPECT_EQ(player.error().description, says);
            }
        }
    }
}

// The read-ahead ring is sized by the output it feeds, never by the source's rate: a slow source
// is read a few frames at a time, and the ring holds at most a second of output.
TEST(ReadAheadRingTest, TheRingHoldsAtMostASecondOfOutput) {
    // With an output of 48000 Hz, at most a second of output means a ring of at most 48000 frames,
    // however fast or slow the source is.
    const AudioFormat output{48000, 8};
    for (double rate : {1000.0, 8000.0, 44100.0, 48000.0, 768000.0}) {
        SCOPED_TRACE(rate);
        const AudioFormat source{rate, 1};
        // A 4096-frame source buffer at each rate; only the ring's size is checked, not what it
        // holds.
        auto stream = detail::ReadAhead::make(nullptr, AudioPCMBuffer(source, 4096), source, output);
        EXPECT_LE(stream->ringCapacity(), 48000u);
        EXPECT_GE(stream->ringCapacity(), 1024u);  // still ahead of a render
        // Each stream is cancelled before the next rate's stream is made.
        stream->cancel();
    }
}

// Headers that lie about their length: what is read is what the file holds.
TEST_F(AudioFileTest, ReadAllTrustsTheDataNotTheHeader) {
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    struct Case {
        const char* name;
        std::string bytes;
        int frames;  // what the file really holds
    };
    // FLAC, 42 bytes: the stream header claims 2^31 frames (16-bit mono at 8 kHz); none follow.
    std::string streamInfo = std::string{0x10, 0, 0x10, 0} + std::string(6, '\0');
    // From the top of the word down: the sample rate in 20 bits, channels minus one (0), bits per
    // sample minus one (15), and the 36-bit frame total of 2^31.
    const std::uint64_t packed = (std::uint64_t{8000} << 44) | (std::uint64_t{15} << 36) | (std::uint64_t{1} << 31);
    for (int shift = 56; shift >= 0; shift -= 8) streamInfo += char(packed >> shift);
    // A metadata block header marking the last block, 34 bytes long: 10 + 8 bytes of stream info
    // plus 16 zero bytes make 34, and the file totals 42 bytes.
    std::string flac = "fLaC" + std::string{char(0x80), 0, 0, 34} + streamInfo + std::string(16, '\0');
    // WAV, 8-bit mono, claiming 100,000,000 frames with 6 present.
    std::string wav = "RIFF" + le32(0xFFFFFFF0u) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) +
                      le16(1) + le16(8) + "data" + le32(100000000) + std::string(6, '\x90');
    for (const auto& c : {Case{"flac", flac, 0}, Case{"wav", wav, 6}}) {
        SCOPED_TRACE(c.name);
        auto path = dir.path() / (std::string("liar.") + c.name);
        std::ofstream(path, std::ios::binary) << c.bytes;
        if (std::string(c.name) == "flac") {
            ASSERT_EQ(c.bytes.size(), 42u);
            // openForReading reports the header's claim; readAll below must report only what is
            // present.
            EXPECT_EQ((*AudioFile::openForReading(path))->length(), std::int64_t{1} << 31);  // the claim
        }
        auto all = AudioFile::readAll(path);
        ASSERT_TRUE(all.ok()) << all.error().description;
        EXPECT_EQ(all->frameLength(), c.frames);
        // The capacity bound shows that the buffer was not allocated from the header's claimed
        // length.
        EXPECT_LE(all->frameCapacity(), 65536);
    }
}

TEST(AudioConverterTest, ConvertsRateAndChannels) {
    auto mono = tone(441, 1.0, 22050);
    // One second of mono at 22050 Hz becomes 44100 stereo frames; channel 1 carries the tone too,
    // so mono is copied into both channels.
    auto out = AudioConverter::convert(mono, AudioFormat{44100, 2});
    EXPECT_EQ(out.frameLength(), 44100);
    EXPECT_NEAR(measureFrequency(out.channelData(1), 1000, 43000, 44100), 441, 0.2);
    auto back = AudioConverter::convert(out, AudioFormat{16000, 1});
    // Converting back down to mono at 16000 Hz keeps the one-second length: 16000 frames.
    EXPECT_EQ(back.frameLength(), 16000);
}

}  // namespace
}  // namespace kit::test
