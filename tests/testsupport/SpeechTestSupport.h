#pragma once
// Speech with known words for recognition tests: espeak-ng renders sentences at test time and a
// small JSGF grammar lets pocketsphinx recognise the synthetic voice reliably.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/audio/AudioBuffer.h"
#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/SpeechSynthesizer.h"

namespace kit::test {

// Sentences the grammar holds (all recognised from espeak-ng's voice).
inline const std::vector<std::string>& grammarSentences() {
    static const std::vector<std::string> s = {"is anyone here",   "what is your name", "show us a sign",
                                               "we come in peace", "can you hear me",   "speak to us now"};
    return s;
}

inline std::filesystem::path writeGrammar(const std::filesystem::path& dir) {
    auto p = dir / "evp.gram";
    std::ofstream o(p);
    o << "#JSGF V1.0;\ngrammar evp;\npublic <s> = ";
    const auto& s = grammarSentences();
    for (size_t i = 0; i < s.size(); ++i) o << (i ? " | " : "") << s[i];
    o << " ;\n";
    return p;
}

// The words of a transcription, split at white space.
inline std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

inline AudioPCMBuffer silence(double seconds, double rate) {
    int n = static_cast<int>(seconds * rate);
    AudioPCMBuffer b(AudioFormat{rate, 1}, n);
    b.clear();
    b.setFrameLength(n);
    return b;
}

// The sentences spoken one after the other with `gap` seconds of silence around each, at `rate`.
inline AudioPCMBuffer spokenSentences(const std::vector<std::string>& sentences, double gap = 1.0,
                                      double rate = 44100) {
    AudioPCMBuffer out(AudioFormat{rate, 1}, 0);
    out.append(silence(0.5, rate));
    for (auto& s : sentences) {
        SpeechUtterance u(s);
        auto voice = SpeechSynthesizer::synthesize(u);
        out.append(AudioConverter::convert(voice, AudioFormat{rate, 1}));
        out.append(silence(gap, rate));
    }
    return out;
}

// Writes `audio` to `path` as a WAV file at its own rate and channel count (a microphone input
// for the program); false when it cannot be written.
inline bool writeWav(const std::filesystem::path& path, const AudioPCMBuffer& audio) {
    AudioFileSettings s;
    s.sampleRate = audio.format().sampleRate;
    s.channels = audio.format().channels;
    auto f = AudioFile::openForWriting(path, s);
    return f && (*f)->write(audio) && (*f)->close();
}

}  // namespace kit::test
