#pragma once
// A talker's voice done by sox: the same steps as our chain (tempo, pitch and, where the voice
// has it, the hall), every one of them at 44 100 Hz as ours works. sox would otherwise run the
// tempo at the input's rate and the hall at whatever rate the pitch leaves, and convert only at
// the end: less work than ours for the same sound.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "talk/VoiceEffectsChain.h"

namespace bench {

inline constexpr int kVoiceRateHz = 44100;

inline std::vector<std::string> soxVoiceArgs(const VoiceSettings& voice, const std::string& in,
                                             const std::string& out) {
    const std::string rate = fmt::format("{}", kVoiceRateHz);
    std::vector<std::string> args{"sox", in, out, "rate", rate};
    for (const std::string& a : {std::string("tempo"), std::string("-s"), fmt::format("{}", voice.rate)})
        args.push_back(a);
    for (const std::string& a : {std::string("pitch"), fmt::format("{}", voice.pitch), std::string("rate"), rate})
        args.push_back(a);
    if (voice.reverb)
        for (const char* a : {"reverb", "65", "45", "80", "0", "15"}) args.emplace_back(a);
    return args;
}

}  // namespace bench
