// What the output's thread does while it renders: this program replaces the allocator's entry
// points, the file calls, the library loader and the mutex lock with versions that note each call
// made from inside a real-time render (AudioSystem::isRealtimeRender) and then do the real work.
// The sound output must never wait: a render that allocates, opens or reads a file, loads a
// library or waits for a lock another thread holds is a dropout waiting to happen.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "../audio/AudioTestSupport.h"
#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioFilePlayer.h"
#include "kit/audio/AudioPlayerNode.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/AudioUnits.h"
#include "kit/core/RunLoop.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Calls noted on the output's thread during real-time renders.
struct Noted {
    std::atomic<int> allocations{0}, fileCalls{0}, libraryLoads{0}, contendedLocks{0};
};
Noted g_noted;
std::atomic<bool> g_watching{false};

// UMBRA_RT_TRAP=1 in the environment stops at the first call noted, for a debugger to show where.
const bool g_trap = std::getenv("UMBRA_RT_TRAP") != nullptr;

bool watched() {
    return g_watching.load(std::memory_order_relaxed) && kit::AudioSystem::isRealtimeRender();
}

void note(std::atomic<int>& count) {
    if (g_trap) __builtin_trap();
    ++count;
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
    if (watched()) note(g_noted.allocations);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    if (watched()) note(g_noted.allocations);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    if (watched()) note(g_noted.allocations);
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    if (watched()) note(g_noted.allocations);
    return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
    if (watched()) note(g_noted.allocations);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    if (watched()) note(g_noted.allocations);
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

int open(const char* path, int flags, ...) {
    if (watched()) note(g_noted.fileCalls);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static auto f = real<int (*)(const char*, int, ...)>("open");
    return f(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    if (watched()) note(g_noted.fileCalls);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static auto f = real<int (*)(const char*, int, ...)>("open64");
    return f(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    if (watched()) note(g_noted.fileCalls);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static auto f = real<int (*)(int, const char*, int, ...)>("openat");
    return f(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
    if (watched()) note(g_noted.fileCalls);
    static auto f = real<FILE* (*)(const char*, const char*)>("fopen");
    return f(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    if (watched()) note(g_noted.fileCalls);
    static auto f = real<FILE* (*)(const char*, const char*)>("fopen64");
    return f(path, mode);
}
ssize_t read(int fd, void* buf, size_t n) {
    if (watched()) note(g_noted.fileCalls);
    static auto f = real<ssize_t (*)(int, void*, size_t)>("read");
    return f(fd, buf, n);
}
ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    if (watched()) note(g_noted.fileCalls);
    static auto f = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return f(fd, buf, n, at);
}
ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
    if (watched()) note(g_noted.fileCalls);
    static auto f = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return f(fd, buf, n, at);
}
off_t lseek(int fd, off_t at, int whence) {
    if (watched()) note(g_noted.fileCalls);
    static auto f = real<off_t (*)(int, off_t, int)>("lseek");
    return f(fd, at, whence);
}
off64_t lseek64(int fd, off64_t at, int whence) {
    if (watched()) note(g_noted.fileCalls);
    static auto f = real<off64_t (*)(int, off64_t, int)>("lseek64");
    return f(fd, at, whence);
}

void* dlopen(const char* file, int mode) {
    if (watched()) note(g_noted.libraryLoads);
    static auto f = real<void* (*)(const char*, int)>("dlopen");
    return f(file, mode);
}

// A lock the output's thread finds taken: it would wait for whatever the holder is doing.
int pthread_mutex_lock(pthread_mutex_t* m) {
    static auto lockReal = real<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    if (watched()) {
        static auto tryReal = real<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
        if (tryReal(m) == 0) return 0;
        note(g_noted.contendedLocks);
    }
    return lockReal(m);
}

}  // extern "C"

namespace kit::test {
namespace {

const AudioFormat kMono44{44100, 1};

class OutputThreadTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The null sink's own thread renders as fast as it can, in real-time mode.
        AudioSystem::shared().setOutputMode(AudioOutputMode::NullFast);
    }
    void TearDown() override {
        g_watching = false;
        KitTest::TearDown();
    }

    static void clearNoted() {
        g_noted.allocations = g_noted.fileCalls = g_noted.libraryLoads = g_noted.contendedLocks = 0;
    }
};

// The talker's chain (a file through time-pitch, echo and reverb to the output) played on the
// output's thread from its first block to its completion, while the main thread asks the player
// how it is: nothing on the output's thread allocates, touches a file, loads a library or waits
// for a lock.
TEST_F(OutputThreadTest, PlayingAFileThroughEffectsNeverWaitsOnTheOutputThread) {
    TempDir dir;
    const auto path = dir.path() / "word.wav";
    ASSERT_TRUE(writeFile(path, tone(440, 1.5, 22050)));  // another rate: the worker converts it

    auto engine = AudioEngine::make();
    auto player = std::make_shared<AudioPlayerNode>();
    auto timePitch = std::make_shared<AudioUnitTimePitch>();
    timePitch->setRate(0.9f);
    timePitch->setPitch(-300);
    auto echo = std::make_shared<AudioUnitDistortion>();
    echo->loadFactoryPreset(AudioUnitDistortionPreset::MultiEcho1);
    auto reverb = std::make_shared<AudioUnitReverb>();
    reverb->loadFactoryPreset(AudioUnitReverbPreset::Cathedral);
    reverb->setWetDryMix(50);
    for (auto n : std::vector<std::shared_ptr<AudioNode>>{player, timePitch, echo, reverb}) engine->attach(n);
    ASSERT_TRUE(engine->connect(player, timePitch, kMono44));
    ASSERT_TRUE(engine->connect(timePitch, echo, kMono44));
    ASSERT_TRUE(engine->connect(echo, reverb, kMono44));
    ASSERT_TRUE(engine->connect(reverb, engine->outputNode(), kMono44));

    auto file = AudioFile::openForReading(path);
    ASSERT_TRUE(file);
    std::atomic<int> completions{0};
    ASSERT_TRUE(player->scheduleFile(*file, std::nullopt, AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                     [&](AudioPlayerNodeCompletionCallbackType) { ++completions; }));
    clearNoted();
    g_watching = true;
    ASSERT_TRUE(engine->start());
    player->play();
    float volume = 1;
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            // The main thread's calls, as a screen makes them while the word plays.
            volume = volume > 0.5f ? 0.4f : 0.9f;
            player->setVolume(volume);
            (void)player->isPlaying();
            (void)player->volume();
            return completions.load() > 0;
        },
        60));
    g_watching = false;
    engine->stop();

    EXPECT_EQ(g_noted.allocations.load(), 0);
    EXPECT_EQ(g_noted.fileCalls.load(), 0);
    EXPECT_EQ(g_noted.libraryLoads.load(), 0);
    EXPECT_EQ(g_noted.contendedLocks.load(), 0);
    EXPECT_GT(AudioSystem::shared().framesRendered(), 44100) << "the output's thread rendered the play";
}

// A player of a file at another rate, looping, from its first block to its finish, while the main
// thread turns its volume and pan and asks where it is.
TEST_F(OutputThreadTest, PlayingAFileInLoopsNeverWaitsOnTheOutputThread) {
    TempDir dir;
    const auto path = dir.path() / "static.wav";
    ASSERT_TRUE(writeFile(path, tone(440, 0.7, 22050, 2)));
    auto player = AudioFilePlayer::make(path);
    ASSERT_TRUE(player);
    std::atomic<int> finishes{0};
    (*player)->setFinishHandler([&](bool) { ++finishes; });
    (*player)->setNumberOfLoops(2);
    clearNoted();
    g_watching = true;
    (*player)->play();
    float volume = 1;
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            volume = volume > 0.5f ? 0.4f : 0.9f;
            (*player)->setVolume(volume);
            (*player)->setPan(volume - 0.5f);
            (void)(*player)->isPlaying();
            (void)(*player)->currentTime();
            return finishes.load() > 0;
        },
        60));
    g_watching = false;

    EXPECT_EQ(g_noted.allocations.load(), 0);
    EXPECT_EQ(g_noted.fileCalls.load(), 0);
    EXPECT_EQ(g_noted.libraryLoads.load(), 0);
    EXPECT_EQ(g_noted.contendedLocks.load(), 0);
}

}  // namespace
}  // namespace kit::test
