// What the output's thread does while it renders: this program replaces the allocator's entry
// points, the file calls, the memory maps, the library loader, thread creation and the mutex lock
// with versions that note each call made from inside a real-time render
// (AudioSystem::isRealtimeRender) and then do the real work. The sound output must never wait: a
// render that allocates or frees, opens, reads or writes a file, maps memory, loads a library,
// starts a thread or waits for a lock another thread holds is a dropout waiting to happen.
//
// Waits of every other kind (a condition variable, std::atomic::wait, a semaphore, a sleep, a
// yield, a poll) end in a system call that the C library makes inline, out of reach of a replaced
// entry point: a seccomp filter on the output's thread alone traps those calls (SIGSYS), and the
// handler notes each one made from inside a render, then makes the call itself from the one place
// the filter lets through. Where no filter can be installed, the run says so and goes on without.
//
// The test is a table: each row sets up a graph, plays it on the output's thread (the null sink's,
// as fast as it renders) while the main thread makes the calls a screen makes, and every row must
// leave every count at zero.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../audio/AudioTestSupport.h"
#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioFilePlayer.h"
#include "kit/audio/AudioPlayerNode.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/AudioUnits.h"
#include "kit/audio/SpeechRecognizer.h"
#include "kit/core/Config.h"
#include "kit/core/RunLoop.h"
#include "kit/services/PermissionStore.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// The kinds of call watched, each counted on its own.
enum class Call { Allocation, Free, File, Map, LibraryLoad, ThreadStart, ContendedLock, Wait };
constexpr std::array<const char*, 8> kCallNames{
    "allocations",   "frees",         "file calls",      "memory maps",
    "library loads", "thread starts", "contended locks", "waits (system calls that block)"};

std::array<std::atomic<int>, kCallNames.size()> g_noted{};
std::atomic<bool> g_watching{false};
// The first system call noted as a wait (its number), for the failure's message.
std::atomic<long> g_firstWait{-1};

// UMBRA_RT_TRAP=1 in the environment stops at the first call noted, for a debugger to show where.
const bool g_trap = std::getenv("UMBRA_RT_TRAP") != nullptr;

bool watched() {
    return g_watching.load(std::memory_order_relaxed) && kit::AudioSystem::isRealtimeRender();
}

void note(Call call) {
    if (g_trap) __builtin_trap();
    ++g_noted[static_cast<std::size_t>(call)];
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t modeArgument(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
}

// ---------------------------------------------------------------------------------------------
// Waits: a seccomp filter on the output's thread

#if defined(__x86_64__)
// The system call that the filter lets through: the trap's handler makes the trapped call here.
extern "C" long umbraRtRawSyscall(long nr, long a, long b, long c, long d, long e, long f);
extern "C" char umbraRtRawSyscallReturn[];
asm(R"(
    .text
    .globl umbraRtRawSyscall
    .type umbraRtRawSyscall, @function
umbraRtRawSyscall:
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
    .globl umbraRtRawSyscallReturn
umbraRtRawSyscallReturn:
    ret
    .size umbraRtRawSyscall, .-umbraRtRawSyscall
)");

void onTrappedCall(int, siginfo_t* info, void* context) {
    const int saved = errno;
    if (watched()) {
        long none = -1;
        g_firstWait.compare_exchange_strong(none, info->si_syscall);
        note(Call::Wait);
    }
    greg_t* r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    r[REG_RAX] =
        umbraRtRawSyscall(info->si_syscall, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]);
    errno = saved;
}

// The calls that block until another thread, or time, lets them go.
std::vector<long> blockingCalls() {
    std::vector<long> calls = {SYS_nanosleep,     SYS_clock_nanosleep, SYS_sched_yield,    SYS_poll,        SYS_ppoll,
                               SYS_select,        SYS_pselect6,        SYS_epoll_wait,     SYS_epoll_pwait, SYS_pause,
                               SYS_rt_sigsuspend, SYS_rt_sigtimedwait, SYS_wait4,          SYS_waitid,      SYS_semop,
                               SYS_semtimedop,    SYS_msgrcv,          SYS_mq_timedreceive};
#ifdef SYS_epoll_pwait2
    calls.push_back(SYS_epoll_pwait2);
#endif
#ifdef SYS_futex_waitv
    calls.push_back(SYS_futex_waitv);
#endif
    return calls;
}

// Installs the filter on the calling thread (and on no other: no TSYNC). 0, or the errno.
int trapWaitsOnThisThread() {
    static const std::vector<sock_filter> program = [] {
        const auto stub = reinterpret_cast<std::uint64_t>(umbraRtRawSyscallReturn);
        const auto low = static_cast<std::uint32_t>(stub), high = static_cast<std::uint32_t>(stub >> 32);
        const std::vector<long> calls = blockingCalls();
        const std::uint32_t futexWaits[] = {FUTEX_WAIT, FUTEX_LOCK_PI, FUTEX_WAIT_BITSET, FUTEX_WAIT_REQUEUE_PI,
                                            FUTEX_LOCK_PI2};
        const std::uint32_t ipAt = offsetof(seccomp_data, instruction_pointer);
        const std::uint32_t opAt = offsetof(seccomp_data, args) + sizeof(std::uint64_t);
        std::vector<sock_filter> p = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            // The handler's own call goes through.
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ipAt),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, low, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ipAt + 4),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        for (std::size_t k = 0; k < calls.size(); ++k)
            p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(calls[k]),
                                 static_cast<std::uint8_t>(calls.size() - 1 - k + 2), 0));
        p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 2, 0));
        p.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        p.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
        // A futex: its waits only (a wake lets another thread go and does not wait).
        p.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, opAt));
        p.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, static_cast<std::uint32_t>(FUTEX_CMD_MASK)));
        for (std::size_t k = 0; k < std::size(futexWaits); ++k)
            p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, futexWaits[k],
                                 static_cast<std::uint8_t>(std::size(futexWaits) - 1 - k + 1), 0));
        p.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        p.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
        struct sigaction sa {};
        sa.sa_sigaction = onTrappedCall;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSYS, &sa, nullptr);
        return p;
    }();
    sock_fprog prog{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) return errno;
    return 0;
}
#else
int trapWaitsOnThisThread() {
    return ENOSYS;  // the filter and its handler know x86-64's calls only
}
#endif

// Put in the mix for a moment: its first render installs the filter on the output's thread.
class WaitTrap : public kit::AudioRenderSource {
public:
    void render(kit::AudioPCMBuffer&, int) override {
        thread_local int error = trapWaitsOnThisThread();  // once a thread
        m_error.store(error);
        m_installed.store(true);
    }
    bool installed() const { return m_installed.load(); }
    int error() const { return m_error.load(); }

private:
    std::atomic<bool> m_installed{false};
    std::atomic<int> m_error{0};
};

}  // namespace

// A watched call of a fixed signature: noted, then passed to the next definition of the symbol.
#define UMBRA_RT_WATCH(call, ret, name, params, args)  \
    ret name params {                                  \
        if (watched()) note(call);                     \
        static auto next = real<ret(*) params>(#name); \
        return next args;                              \
    }

extern "C" {

void* malloc(size_t n) {
    if (watched()) note(Call::Allocation);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    if (watched()) note(Call::Allocation);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    if (watched()) note(Call::Allocation);
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    if (watched()) note(Call::Allocation);
    return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
    if (watched()) note(Call::Allocation);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    if (watched()) note(Call::Allocation);
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    if (p && watched()) note(Call::Free);
    __libc_free(p);
}

int open(const char* path, int flags, ...) {
    if (watched()) note(Call::File);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    static auto next = real<int (*)(const char*, int, ...)>("open");
    return next(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    if (watched()) note(Call::File);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    static auto next = real<int (*)(const char*, int, ...)>("open64");
    return next(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    if (watched()) note(Call::File);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    static auto next = real<int (*)(int, const char*, int, ...)>("openat");
    return next(dir, path, flags, mode);
}
UMBRA_RT_WATCH(Call::File, FILE*, fopen, (const char* path, const char* mode), (path, mode))
UMBRA_RT_WATCH(Call::File, FILE*, fopen64, (const char* path, const char* mode), (path, mode))
UMBRA_RT_WATCH(Call::File, int, fclose, (FILE * f), (f))
UMBRA_RT_WATCH(Call::File, size_t, fread, (void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
UMBRA_RT_WATCH(Call::File, size_t, fwrite, (const void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
UMBRA_RT_WATCH(Call::File, int, fflush, (FILE * f), (f))
UMBRA_RT_WATCH(Call::File, ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n))
UMBRA_RT_WATCH(Call::File, ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n))
UMBRA_RT_WATCH(Call::File, ssize_t, pread, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at))
UMBRA_RT_WATCH(Call::File, ssize_t, pread64, (int fd, void* buf, size_t n, off64_t at), (fd, buf, n, at))
UMBRA_RT_WATCH(Call::File, ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at))
UMBRA_RT_WATCH(Call::File, ssize_t, pwrite64, (int fd, const void* buf, size_t n, off64_t at), (fd, buf, n, at))
UMBRA_RT_WATCH(Call::File, off_t, lseek, (int fd, off_t at, int whence), (fd, at, whence))
UMBRA_RT_WATCH(Call::File, off64_t, lseek64, (int fd, off64_t at, int whence), (fd, at, whence))
UMBRA_RT_WATCH(Call::File, int, close, (int fd), (fd))
UMBRA_RT_WATCH(Call::File, int, fsync, (int fd), (fd))
UMBRA_RT_WATCH(Call::File, int, fdatasync, (int fd), (fd))
UMBRA_RT_WATCH(Call::File, int, ftruncate, (int fd, off_t size), (fd, size))

UMBRA_RT_WATCH(Call::Map, void*, mmap, (void* at, size_t n, int prot, int flags, int fd, off_t offset),
               (at, n, prot, flags, fd, offset))
UMBRA_RT_WATCH(Call::Map, void*, mmap64, (void* at, size_t n, int prot, int flags, int fd, off64_t offset),
               (at, n, prot, flags, fd, offset))
UMBRA_RT_WATCH(Call::Map, int, munmap, (void* at, size_t n), (at, n))

UMBRA_RT_WATCH(Call::LibraryLoad, void*, dlopen, (const char* file, int mode), (file, mode))

UMBRA_RT_WATCH(Call::ThreadStart, int, pthread_create,
               (pthread_t * thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg),
               (thread, attr, start, arg))
int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    if (watched()) note(Call::ThreadStart);
    va_list ap;
    va_start(ap, arg);
    pid_t* parentTid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);
    static auto next = real<int (*)(int (*)(void*), void*, int, void*, ...)>("clone");
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

// A lock the output's thread finds taken: it would wait for whatever the holder is doing.
int pthread_mutex_lock(pthread_mutex_t* m) {
    static auto lockReal = real<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    if (watched()) {
        static auto tryReal = real<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
        if (tryReal(m) == 0) return 0;
        note(Call::ContendedLock);
    }
    return lockReal(m);
}

}  // extern "C"

namespace kit::test {
namespace {

const AudioFormat kMono44{44100, 1};

class OutputThreadTest;

// One row of the table: sets up what it plays, then plays it through OutputThreadTest::watchUntil
// and checks that the play did what it should (the watching is the table's).
struct Row {
    const char* name;
    void (*play)(OutputThreadTest& test);
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class OutputThreadTest : public KitTest, public ::testing::WithParamInterface<Row> {
public:
    // Watches the output's thread from now until `done` holds, turning the main run loop; `turn`
    // runs on the main thread at each turn, as a screen's calls do while the sound plays. False
    // when `done` did not come within a minute.
    bool watchUntil(const std::function<bool()>& done, const std::function<void()>& turn = {}) {
        const std::int64_t before = AudioSystem::shared().framesRendered();
        g_watching = true;
        const bool came = RunLoop::main().runUntil(
            [&] {
                if (turn) turn();
                return done();
            },
            60);
        g_watching = false;
        m_framesWatched += AudioSystem::shared().framesRendered() - before;
        return came;
    }

protected:
    void SetUp() override {
        KitTest::SetUp();
        // The null sink's own thread renders as fast as it can, in real-time mode.
        AudioSystem::shared().setOutputMode(AudioOutputMode::NullFast);
        // Its thread traps its waits from here on, before the row plays anything.
        auto trap = std::make_shared<WaitTrap>();
        AudioSystem::shared().addSource(trap);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return trap->installed(); }, 60));
        AudioSystem::shared().removeSource(trap.get());
        if (const int e = trap->error())
            std::printf("[   NOTE   ] waits other than contended locks are not watched here: seccomp: %s\n",
                        std::strerror(e));
        for (auto& n : g_noted) n = 0;
        g_firstWait = -1;
    }
    void TearDown() override {
        g_watching = false;
        KitTest::TearDown();
    }

    std::int64_t m_framesWatched = 0;
};

TEST_P(OutputThreadTest, NothingOnTheOutputThreadWaits) {
    GetParam().play(*this);
    EXPECT_GT(m_framesWatched, 0) << "the output's thread rendered while it was watched";
    for (std::size_t k = 0; k < kCallNames.size(); ++k)
        EXPECT_EQ(g_noted[k].load(), 0) << kCallNames[k] << " on the output's thread"
                                        << (static_cast<Call>(k) == Call::Wait
                                                ? " (the first: system call " + std::to_string(g_firstWait.load()) + ")"
                                                : std::string());
}

// ---------------------------------------------------------------------------------------------
// The rows

// The talker's chain: a player through time-pitch, echo and reverb to the output.
struct TalkerChain {
    std::shared_ptr<AudioEngine> engine = AudioEngine::make();
    std::shared_ptr<AudioPlayerNode> player = std::make_shared<AudioPlayerNode>();
    std::shared_ptr<AudioUnitTimePitch> timePitch = std::make_shared<AudioUnitTimePitch>();
    std::shared_ptr<AudioUnitDistortion> echo = std::make_shared<AudioUnitDistortion>();
    std::shared_ptr<AudioUnitReverb> reverb = std::make_shared<AudioUnitReverb>();
    std::atomic<int> completions{0};

    // Connects the chain and schedules `word` (played back: the completion comes after the units).
    void schedule(const std::filesystem::path& word) {
        timePitch->setRate(0.9f);
        timePitch->setPitch(-300);
        echo->loadFactoryPreset(AudioUnitDistortionPreset::MultiEcho1);
        reverb->loadFactoryPreset(AudioUnitReverbPreset::Cathedral);
        reverb->setWetDryMix(50);
        for (auto n : std::vector<std::shared_ptr<AudioNode>>{player, timePitch, echo, reverb}) engine->attach(n);
        ASSERT_TRUE(engine->connect(player, timePitch, kMono44));
        ASSERT_TRUE(engine->connect(timePitch, echo, kMono44));
        ASSERT_TRUE(engine->connect(echo, reverb, kMono44));
        ASSERT_TRUE(engine->connect(reverb, engine->outputNode(), kMono44));
        auto file = AudioFile::openForReading(word);
        ASSERT_TRUE(file);
        ASSERT_TRUE(player->scheduleFile(*file, std::nullopt, AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                         [this](AudioPlayerNodeCompletionCallbackType) { ++completions; }));
    }
};

// The talker's chain from its first block to its completion, while the main thread turns the
// player's volume and asks how it is.
void wordThroughEffects(OutputThreadTest& test) {
    TempDir dir;
    const auto path = dir.path() / "word.wav";
    ASSERT_TRUE(writeFile(path, tone(440, 1.5, 22050)));  // another rate: the worker converts it
    TalkerChain chain;
    ASSERT_NO_FATAL_FAILURE(chain.schedule(path));
    ASSERT_TRUE(chain.engine->start());
    chain.player->play();
    float volume = 1;
    EXPECT_TRUE(test.watchUntil([&] { return chain.completions.load() > 0; },
                                [&] {
                                    volume = volume > 0.5f ? 0.4f : 0.9f;
                                    chain.player->setVolume(volume);
                                    (void)chain.player->isPlaying();
                                    (void)chain.player->volume();
                                }));
    chain.engine->stop();
    EXPECT_GT(AudioSystem::shared().framesRendered(), 44100) << "the output's thread rendered the play";
}

// The talker's chain while the main thread changes the rate, the pitch and the presets as the word
// plays, and resets the time-pitch unit: the effects and stretchers the changes need are made on
// the main thread and swapped in whole; the ones replaced are freed there.
void wordWithRatePitchAndPresetChanges(OutputThreadTest& test) {
    TempDir dir;
    const auto path = dir.path() / "word.wav";
    // Long enough for every change to come during it (the output renders as fast as it can).
    ASSERT_TRUE(writeFile(path, tone(440, 60.0, 22050)));
    TalkerChain chain;
    ASSERT_NO_FATAL_FAILURE(chain.schedule(path));
    auto& tp = *chain.timePitch;
    auto& echo = *chain.echo;
    auto& reverb = *chain.reverb;
    const std::function<void()> changes[] = {
        [&] { tp.setRate(1.6f); },
        [&] { tp.reset(); },  // early: what it drops must not be the word's completion
        [&] { tp.setPitch(400); },
        [&] { echo.loadFactoryPreset(AudioUnitDistortionPreset::MultiEcho2); },
        [&] { reverb.loadFactoryPreset(AudioUnitReverbPreset::LargeHall); },
        [&] { tp.setRate(0.6f); },
        [&] { tp.setRate(1.0f / 32.0f); },  // the ends of the range
        [&] { tp.setRate(32.0f); },
        [&] { tp.setPitch(-700); },
        [&] { echo.loadFactoryPreset(AudioUnitDistortionPreset::DrumsLoFi); },
        [&] { reverb.loadFactoryPreset(AudioUnitReverbPreset::SmallRoom); },
        [&] {
            tp.setRate(1.1f);
            tp.setPitch(0);
        },
    };
    ASSERT_TRUE(chain.engine->start());
    chain.player->play();
    std::size_t next = 0;
    std::int64_t lastAt = 0;
    EXPECT_TRUE(test.watchUntil([&] { return next == std::size(changes) && chain.completions.load() > 0; },
                                [&] {
                                    // One change each time the output has moved on a few blocks.
                                    const std::int64_t now = AudioSystem::shared().framesRendered();
                                    if (next == std::size(changes) || now < lastAt + 2048) return;
                                    changes[next++]();
                                    lastAt = now;
                                }));
    EXPECT_EQ(chain.completions.load(), 1);
    chain.engine->stop();
}

// A file player of a file at another rate that loops twice and finishes, while the main thread
// turns its volume and pan and asks where it is.
void filePlayerLoopingToItsFinish(OutputThreadTest& test) {
    TempDir dir;
    const auto path = dir.path() / "static.wav";
    ASSERT_TRUE(writeFile(path, tone(440, 0.7, 22050, 2)));
    auto player = AudioFilePlayer::make(path);
    ASSERT_TRUE(player);
    std::atomic<int> finishes{0};
    (*player)->setFinishHandler([&](bool) { ++finishes; });
    (*player)->setNumberOfLoops(2);
    (*player)->play();
    float volume = 1;
    EXPECT_TRUE(test.watchUntil([&] { return finishes.load() > 0; },
                                [&] {
                                    volume = volume > 0.5f ? 0.4f : 0.9f;
                                    (*player)->setVolume(volume);
                                    (*player)->setPan(volume - 0.5f);
                                    (void)(*player)->isPlaying();
                                    (void)(*player)->currentTime();
                                }));
}

// The voice recorder's tap on a microphone (a file standing in for it): each buffer goes to a
// recognition task and into a WAV file under a lock, while the main thread writes the
// permissions file (holding the permissions' lock) and asks the engine how it is. The file
// holds the microphone's samples, every one, in order.
void microphoneTapWritingAFile(OutputThreadTest& test) {
    TempDir dir;
    const AudioPCMBuffer heard = tone(300, 3, 16000);
    ASSERT_TRUE(writeFile(dir.path() / "mic.wav", heard));
    PermissionStore::shared().reset();
    Config::shared().set("microphonePermission", "granted");
    Config::shared().set("speechRecognitionPermission", "authorized");
    AudioSystem::shared().setMicrophoneFile(dir.path() / "mic.wav");

    auto engine = AudioEngine::make();
    auto input = engine->inputNode();
    const AudioFormat format = input->outputFormat(0);
    AudioFileSettings settings;
    settings.sampleRate = format.sampleRate;
    settings.channels = format.channels;
    auto opened = AudioFile::openForWriting(dir.path() / "recording.wav", settings);
    ASSERT_TRUE(opened);
    std::shared_ptr<AudioFile> file = *opened;
    std::mutex fileMutex;
    auto recognizer = SpeechRecognizer::make("en_US");
    ASSERT_TRUE(recognizer);
    auto request = SpeechAudioBufferRecognitionRequest::make();
    auto task = recognizer->recognitionTask(request, [](const auto&, const auto&) {});
    std::atomic<std::int64_t> tapped{0};
    ASSERT_TRUE(input->installTap(0, 1024, format, [&](const AudioPCMBuffer& buffer, std::int64_t) {
        request->append(buffer);
        std::lock_guard lock(fileMutex);
        EXPECT_TRUE(file->write(buffer));
        tapped += buffer.frameLength();
    }));
    ASSERT_TRUE(engine->start());
    EXPECT_TRUE(test.watchUntil([&] { return tapped.load() >= heard.frameLength(); },
                                [&] {
                                    PermissionStore::shared().set(PermissionKind::SpeechRecognition,
                                                                  PermissionState::Granted);
                                    (void)engine->isRunning();
                                }));
    engine->stop();
    input->removeTap(0);
    request->endAudio();
    task->cancel();
    {
        std::lock_guard lock(fileMutex);
        ASSERT_TRUE(file->close());
    }
    auto recorded = AudioFile::readAll(dir.path() / "recording.wav");
    ASSERT_TRUE(recorded);
    ASSERT_GE(recorded->frameLength(), heard.frameLength());
    for (int i = 0; i < heard.frameLength(); ++i)
        ASSERT_EQ(recorded->channelData(0)[i], heard.channelData(0)[i]) << "frame " << i;
}

// A player's word through the main mixer while the main thread asks the engine, again and again,
// whether it runs, what it connects and in which formats.
void mainThreadAskingTheGraph(OutputThreadTest& test) {
    auto engine = AudioEngine::make();
    auto player = std::make_shared<AudioPlayerNode>();
    engine->attach(player);
    auto mixer = engine->mainMixerNode();
    ASSERT_TRUE(engine->connect(player, mixer, kMono44));
    std::atomic<int> completions{0};
    ASSERT_TRUE(player->scheduleBuffer(tone(440, 2, 44100), AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
                                       [&](AudioPlayerNodeCompletionCallbackType) { ++completions; }));
    ASSERT_TRUE(engine->start());
    player->play();
    std::size_t asked = 0;
    EXPECT_TRUE(test.watchUntil([&] { return completions.load() > 0; },
                                [&] {
                                    for (int i = 0; i < 100; ++i) {
                                        asked += engine->isRunning();
                                        asked += engine->connections().size();
                                        asked += mixer->outputFormat(0).channels + player->outputFormat(0).channels;
                                        asked += engine->outputNode()->inputFormat(0).channels;
                                    }
                                }));
    engine->stop();
    EXPECT_GT(asked, 0u);
}

const Row kRows[] = {
    {"WordThroughTimePitchEchoAndReverb", &wordThroughEffects},
    {"WordWithRatePitchAndPresetChangesWhileItPlays", &wordWithRatePitchAndPresetChanges},
    {"FilePlayerLoopingToItsFinish", &filePlayerLoopingToItsFinish},
    {"MicrophoneTapWritingAFile", &microphoneTapWritingAFile},
    {"MainThreadAskingTheGraph", &mainThreadAskingTheGraph},
};

INSTANTIATE_TEST_SUITE_P(Rows, OutputThreadTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kit::test
