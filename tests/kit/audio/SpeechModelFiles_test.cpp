// The model files pocketsphinx would follow to further files are found as the engine reads them:
// each case is also given to the engine's own reader (sphinxbase's JSGF parser, its option-file
// reader), and what the engine would follow must be refused.
#include "kit/audio/SpeechModelFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/jsgf.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace kit::test {
namespace {

// Whether the engine's JSGF reader, given `text` as a grammar file, looks for another grammar
// (an import). It looks on JSGF_PATH (here an empty folder) and beside the grammar (alone in its
// folder): finding nothing, it says so.
class EngineGrammarReader {
public:
    EngineGrammarReader() {
        fs::create_directories(m_dir.path() / "path");
        fs::create_directories(m_dir.path() / "grammar");
        ::setenv("JSGF_PATH", (m_dir.path() / "path").c_str(), 1);
        err_set_callback(&EngineGrammarReader::said, this);
    }
    ~EngineGrammarReader() {
        err_set_callback(err_logfp_cb, nullptr);
        ::unsetenv("JSGF_PATH");
    }
    bool imports(const std::string& text) {
        const fs::path file = m_dir.path() / "grammar" / "g.gram";
        std::ofstream(file, std::ios::binary) << text;
        m_lines.clear();
        // The reader echoes what it skips to the standard output: not into the test's log.
        std::fflush(stdout);
        const int out = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        if (jsgf_t* grammar = jsgf_parse_file(file.c_str(), nullptr)) jsgf_grammar_free(grammar);
        std::fflush(stdout);
        ::dup2(out, STDOUT_FILENO);
        ::close(out);
        ::close(null);
        return m_lines.find("Failed to find grammar") != std::string::npos ||
               m_lines.find("Imported rule") != std::string::npos;
    }

private:
    static void said(void* self, err_lvl_t, const char* format, ...) {
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        static_cast<EngineGrammarReader*>(self)->m_lines += line;
    }
    TempDir m_dir;
    std::string m_lines;
};

const std::string kHeader = "#JSGF V1.0;\ngrammar spirits;\n";
const std::string kRule = "\npublic <s> = is anyone here;\n";

TEST(SpeechModelFilesTest, AGrammarTheEngineWouldFollowToAnotherIsRefused) {
    struct Row {
        const char* what;
        std::string text;
        bool engineImports;
    };
    const std::vector<Row> rows = {
        {"an import straight after a comment", kHeader + "/**/import <evil.thing>;" + kRule, true},
        {"a comment between the word and the name", kHeader + "import/**/<x.y>;" + kRule, true},
        {"after a quoted word and a semicolon", kHeader + "\"...\";import <a.b>;" + kRule, true},
        {"after a quoted word", kHeader + "\"a b\"import <a.b>;" + kRule, true},
        {"inside quotes", kHeader + "\"import <a.b>;\"" + kRule, true},
        {"inside braces", kHeader + "{import <a.b>;}" + kRule, true},
        {"glued to a word before it", kHeader + "ximport <a.b>;" + kRule, true},
        {"a carriage return before the name", kHeader + "import\r<a.b>;" + kRule, true},
        {"after a comment that looks nested", kHeader + "/* /* */ import <a.b>;" + kRule, true},
        {"after a line comment ended by CR LF", kHeader + "// x\r\nimport <a.b>;" + kRule, true},
        {"in a line comment with no line end (not one)", kHeader + "// import <a.b>;", true},
        {"in a block comment", kHeader + "/* import <a.b>; */" + kRule, false},
        {"in a line comment", kHeader + "// import <a.b>;\n" + kRule, false},
        {"no import", kHeader + "public <s> = is anyone here | show us a sign;\n", false},
    };
    EngineGrammarReader engine;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The table says what the engine does, and the check refuses exactly those.
        EXPECT_EQ(engine.imports(row.text), row.engineImports);
        const auto refused = grammarFollowsOtherFiles(row.text);
        EXPECT_EQ(refused.has_value(), row.engineImports);
        if (refused) {
            EXPECT_EQ(*refused, "imports other grammars, which are not read");
        }
    }
}

// Grammars mixed from pieces of the engine's syntax (comments, quotes, braces, angle brackets,
// separators, the word itself): whatever the engine would import from is refused.
TEST(SpeechModelFilesTest, NoMixOfCommentsQuotesAndSeparatorsHidesAnImportFromTheCheck) {
    const std::vector<std::string> pieces = {
        "import", " ", "\n", "\r",    "\t",    "/*",         "*/",     "//",  "/**/", "\"",  "\\",   ";",
        "<a.b>",  "<", ">",  "{",     "}",     "=",          "|",      "x",   "/",    "*",   "(",    ")",
        "[",      "]", "+",  "#JSGF", "V1.0;", "grammar g;", "public", "<s>", "imp",  "ort", "\xEF", "'",
    };
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(0, 2);
    const auto noise = [&] {
        std::string some;
        for (int n = count(random); n > 0; --n) some += pieces[piece(random)];
        return some;
    };
    EngineGrammarReader engine;
    int imports = 0;
    for (int i = 0; i < 2000; ++i) {
        // An import statement with pieces around and inside it.
        std::string text = (i % 5 == 0 ? noise() : kHeader) + noise() + "import" + noise() + "<a.b>" + noise() + ";" +
                           noise() + (i % 2 == 0 ? kRule : noise());
        if (!engine.imports(text)) continue;
        ++imports;
        EXPECT_TRUE(grammarFollowsOtherFiles(text).has_value()) << "the engine imports from: " << text;
    }
    // The mixes reached the engine's imports (else the loop above tried nothing).
    EXPECT_GT(imports, 0);
}

// Whether the engine's option reader, given `text` as an acoustic model's feat.params, takes
// an -lda (a file it then reads by name).
bool engineTakesLda(const std::string& text) {
    static const arg_t options[] = {waveform_to_cepstral_command_line_macro(),
                                    cepstral_to_feature_command_line_macro(),
                                    {nullptr, 0, nullptr, nullptr}};
    TempDir dir;
    const fs::path file = dir.path() / "feat.params";
    std::ofstream(file, std::ios::binary) << text;
    FILE* log = err_get_logfp();
    err_set_logfp(nullptr);
    cmd_ln_t* read = cmd_ln_parse_file_r(nullptr, options, file.c_str(), FALSE);
    err_set_logfp(log);
    const bool takes = read && cmd_ln_str_r(read, "-lda") != nullptr;
    if (read) cmd_ln_free_r(read);
    return takes;
}

TEST(SpeechModelFilesTest, FeatureParametersNamingAFileAreRefusedAsTheEngineSplitsThem) {
    using namespace std::string_literals;
    struct Row {
        const char* what;
        std::string text;
        const char* says;  // nothing: taken
    };
    const std::vector<Row> rows = {
        {"-lda on a line", "-lowerf 130\n-lda segment.ts\n", "names a further file (-lda)"},
        {"lines ended by CR LF, the name quoted", "-lowerf 130\r\n-lda\r\"x\"\r\n", "names a further file (-lda)"},
        {"the option quoted in part", "-l\"da\" x\n", "names a further file (-lda)"},
        {"the option in single quotes", "'-lda' x\n", "names a further file (-lda)"},
        {"after a comment holding a quote", "# it's\n-lda x\n", "names a further file (-lda)"},
        {"a NUL before it", "-lowerf 130\0\n-lda x\n"s, "holds a NUL byte: it is not a list of options"},
        {"a NUL between it and the name", "-lowerf 130\n-lda\0x\n"s, "holds a NUL byte: it is not a list of options"},
        {"Debian's options", "-lowerf 130\n-upperf 6800\n-nfilt 25\n-transform dct\n-lifter 22\n", nullptr},
        {"a dimension without a transform", "-ldadim 32\n", nullptr},
        // Refused though the engine takes it for a value: the check errs on the side of refusing.
        {"the option's name inside a quoted value", "-lowerf \"130\n-lda x\"\n", "names a further file (-lda)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto refused = featureParametersFollowOtherFiles(row.text);
        if (engineTakesLda(row.text)) {
            EXPECT_TRUE(refused.has_value());
        }
        if (row.says) {
            EXPECT_TRUE(refused.has_value());
            if (refused) {
                EXPECT_EQ(*refused, row.says);
            }
        } else {
            EXPECT_FALSE(refused.has_value()) << *refused;
        }
    }
}

// A process that has ended: its pid, which no process holds now.
long endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A private speech folder as a run killed midway leaves it: links to that run's descriptors (here
// to a file and a folder of the user's outside it, which stay) and the acoustic model's folder.
fs::path leftFolder(const fs::path& folder, const fs::path& outside) {
    fs::create_directories(folder / "hmm");
    fs::create_symlink("/proc/self/fd/7", folder / "model.dict");
    fs::create_symlink(outside, folder / "hmm" / "mdef");
    fs::create_symlink(outside.parent_path(), folder / "grammar.gram");
    return folder;
}

std::string speechFolderName(long pid) {
    return "umbrascope-speech-" + std::to_string(pid) + "-a1B2c3";
}

TEST(SpeechModelFilesTest, TheNextRunRemovesOnlyTheFoldersOfRunsThatAreGone) {
    TempDir temporary, user;
    const fs::path outside = user.path() / "keep.txt";
    std::ofstream(outside) << "kept";
    std::vector<int> held;  // locks of the rows' runs in another process namespace
    struct Row {
        const char* what;
        std::function<fs::path(const fs::path& temporary)> make;
        bool removed;
    };
    const std::vector<Row> rows = {
        {"a run that was killed",
         [&](const fs::path& t) { return leftFolder(t / speechFolderName(endedProcess()), outside); }, true},
        {"a running process's",
         [&](const fs::path& t) { return leftFolder(t / speechFolderName(::getpid()), outside); }, false},
        // A run of another process namespace: its pid means nothing here, its lock does.
        {"a locked one",
         [&](const fs::path& t) {
             const fs::path folder = leftFolder(t / speechFolderName(endedProcess()), outside);
             held.push_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             EXPECT_EQ(::flock(held.back(), LOCK_EX), 0);
             return folder;
         },
         false},
        {"a link at such a name",
         [&](const fs::path& t) {
             const fs::path link = t / speechFolderName(endedProcess());
             fs::create_symlink(user.path(), link);
             return link;
         },
         false},
        {"another name",
         [&](const fs::path& t) {
             return leftFolder(t / ("umbrascope-other-" + std::to_string(endedProcess())), outside);
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir folder;
        const fs::path made = row.make(folder.path());
        const auto removed = removeStaleSpeechFolders(folder.path());
        EXPECT_EQ(!fs::exists(fs::symlink_status(made)), row.removed);
        EXPECT_EQ(removed, row.removed ? std::vector<fs::path>{made} : std::vector<fs::path>{});
        // Nothing a link led to is touched.
        std::ifstream in(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
        EXPECT_TRUE(fs::is_directory(user.path()));
    }
    for (int fd : held) ::close(fd);
    if (::geteuid() == 0) {
        SCOPED_TRACE("another user's");
        const fs::path theirs = leftFolder(temporary.path() / speechFolderName(endedProcess()), outside);
        ASSERT_EQ(::lchown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(removeStaleSpeechFolders(temporary.path()).empty());
        EXPECT_TRUE(fs::is_directory(theirs));
    }
}

// The folder a run makes: its own pid in the name, mode 0700, locked while it lives, and gone
// with the object, links removed and never followed.
TEST(SpeechModelFilesTest, APrivateFolderIsLockedWhileItLivesAndGoesWithIt) {
    TempDir temporary, user;
    const fs::path outside = user.path() / "keep.txt";
    std::ofstream(outside) << "kept";
    fs::path made;
    {
        auto folder = PrivateSpeechFolder::make(temporary.path());
        ASSERT_TRUE(folder) << folder.error().description;
        made = (*folder)->path();
        EXPECT_EQ(made.filename().string().rfind("umbrascope-speech-" + std::to_string(::getpid()) + "-", 0), 0u);
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
        ASSERT_TRUE((*folder)->link("hmm/mdef", outside.string()));
        ASSERT_TRUE((*folder)->link("model.dict", outside.string()));
        EXPECT_EQ(fs::read_symlink(made / "hmm" / "mdef"), outside);
        const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
        EXPECT_TRUE(removeStaleSpeechFolders(temporary.path()).empty());
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
    EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace kit::test
