#pragma once
// A talker's voice done by sox with one time-stretch, as ours does it (SoundTouch), giving what
// ours gives: 44 100 Hz, the input's length divided by the voice's rate, two channels.
//
//   sox -D IN OUT speed Pc rate 44100 tempo T SEQ SEEK 8 [reverb ...] channels 2
//
// SoundTouch changes the pitch by P cents as a rate change (the sound resampled by 2^(P/1200),
// before the stretch when the pitch goes down, as every voice's does) and one stretch of tempo
// T = rate / 2^(P/1200). sox: `speed Pc` is that rate change and `rate 44100` brings it to our
// rate (the file's conversion from the synthesizer's 22 050 Hz, which ours does in the player, in
// the same step); then one `tempo` of T. Its three figures are SoundTouch's own for that tempo:
// the sequence (sox's segment), the seek window (sox's search) and the 8 ms overlap; without -q,
// sox searches the whole window, as SoundTouch does with its quick seek off (its default). The
// reverb and the hall run at 44 100 Hz on one channel, as ours; the two channels come last, as our
// mono chain reaches the two-channel output; -D leaves out the dither, which our float output has
// no need of.
//
// (sox's `pitch` is itself a tempo change and a rate change: `tempo` then `pitch` would stretch
// the sound twice where ours stretches it once.)
#include <SoundTouch.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "talk/VoiceEffectsChain.h"

namespace bench {

inline constexpr int kVoiceRateHz = 44100;

// SoundTouch's time-stretch settings for one voice, in ms, as it picks them itself (its automatic
// sequence and seek window, which fall from 90 to 40 ms and from 20 to 15 ms as the tempo goes
// from 0.5 to 2, each rounded to whole ms) for the tempo it stretches by.
struct StretchSettings {
    double tempo = 1;      // the one stretch: the voice's rate over the pitch's rate change
    int sequenceMs = 0;    // sox's segment
    int seekWindowMs = 0;  // sox's search
    int overlapMs = 8;     // sox's overlap
};

inline StretchSettings stretchSettings(const VoiceSettings& voice) {
    StretchSettings s;
    s.tempo = voice.rate / std::pow(2.0, voice.pitch / 1200.0);
    auto between = [&](double atLow, double atTop) {
        const double k = (atTop - atLow) / (2.0 - 0.5);
        const double v = std::clamp(atLow + k * (s.tempo - 0.5), std::min(atLow, atTop), std::max(atLow, atTop));
        return static_cast<int>(v + 0.5);
    };
    s.sequenceMs = between(90, 40);
    s.seekWindowMs = between(20, 15);
    return s;
}

// Whether SoundTouch, set as our time-pitch unit sets it for the voice, stretches with the settings
// above: its batch of output (the sequence less the overlap) and overlap as stretchSettings says,
// its quick seek off.
inline bool soundTouchAgrees(const VoiceSettings& voice) {
    const StretchSettings s = stretchSettings(voice);
    soundtouch::SoundTouch st;
    st.setSampleRate(kVoiceRateHz);
    st.setChannels(1);
    st.setTempo(voice.rate);
    st.setPitchSemiTones(voice.pitch / 100.0f);
    const int overlap = kVoiceRateHz * s.overlapMs / 1000 / 8 * 8;
    return st.getSetting(SETTING_NOMINAL_OUTPUT_SEQUENCE) + overlap == kVoiceRateHz * s.sequenceMs / 1000 &&
           st.getSetting(SETTING_OVERLAP_MS) == s.overlapMs && st.getSetting(SETTING_USE_QUICKSEEK) == 0;
}

inline std::vector<std::string> soxVoiceArgs(const VoiceSettings& voice, const std::string& in,
                                             const std::string& out) {
    const StretchSettings s = stretchSettings(voice);
    std::vector<std::string> args{"sox",
                                  "-D",
                                  in,
                                  out,
                                  "speed",
                                  fmt::format("{}c", voice.pitch),
                                  "rate",
                                  fmt::format("{}", kVoiceRateHz),
                                  "tempo",
                                  fmt::format("{:.6f}", s.tempo),
                                  fmt::format("{}", s.sequenceMs),
                                  fmt::format("{}", s.seekWindowMs),
                                  fmt::format("{}", s.overlapMs)};
    if (voice.reverb)
        for (const char* a : {"reverb", "65", "45", "80", "0", "15"}) args.emplace_back(a);
    for (const char* a : {"channels", "2"}) args.emplace_back(a);
    return args;
}

// What the row says of the sox side: its steps.
inline std::string soxVoiceLabel(const VoiceSettings& voice) {
    const StretchSettings s = stretchSettings(voice);
    return fmt::format(
        "sox -D speed {}c rate {} tempo {:.4f} {} {} {}{} channels 2 (one stretch, SoundTouch's "
        "sequence/seek window/overlap ms, full search)",
        voice.pitch, kVoiceRateHz, s.tempo, s.sequenceMs, s.seekWindowMs, s.overlapMs, voice.reverb ? " reverb" : "");
}

}  // namespace bench
