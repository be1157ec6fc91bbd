// Reading JSON into the kit's tree (nlohmann's ordered_json, members in writing order), the way
// every reply and stored file is read (kit::internal::parseBoundedJson), against two other ways of
// building the same tree:
//   json/INPUT/ours_vs_PEER    the kit's reading: its single-pass reader, and for what that does
//                              not read, nlohmann's parser through its SAX interface,
//   json/INPUT/simdjson        simdjson's DOM parser (Debian's libsimdjson), its document then
//                              copied into the same tree with the same rules (non-negative
//                              integers unsigned, a key given twice keeps its first place with the
//                              later value); a text it refuses goes to nlohmann's parser, as the
//                              kit's does, so both sides give the same value or error,
//   json/INPUT/nlohmann_sax    nlohmann's parser alone through its SAX interface, building the
//                              tree with the nesting bound checked as each list or object opens
//                              (what the kit uses for what its reader does not read).
// INPUT: a places query's reply from the backend (every sample place, and the 80 of a near
// query), a chat reply (a reading of some 2000 characters), and hostile texts: nesting at the
// bound and far beyond it, 4 MB of places, invalid UTF-8, escaped surrogates (paired and alone),
// duplicate keys and huge exponents and integers.
// Each pair runs its sides in turns (bench/Pair.h); a turn reads the text as often as fills a few
// milliseconds, and the figures are one read's.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Pair.h"
#include "kit/core/internal/JsonParse.h"
#include "kit/net/Json.h"

namespace {

using Json = kit::json::Json;

// ---- the inputs ----

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A places reply as the backend gives it: {"results":[...]} with the server's own members.
std::string placesReply(std::size_t most, int copies = 1) {
    const Json places = Json::parse(readFile(UMBRA_SOURCE_DIR "/resources/places/sample-places.json"));
    Json results = Json::array();
    for (int c = 0; c < copies; ++c)
        for (std::size_t i = 0; i < places.size() && i < most; ++i) {
            Json p = places[i];
            char id[16];
            std::snprintf(id, sizeof id, "Pl%08zx", i + places.size() * static_cast<std::size_t>(c));
            p["objectId"] = id;
            p["createdAt"] = "2026-12-13T15:48:44.389Z";
            p["updatedAt"] = "2026-12-13T15:48:44.389Z";
            results.push_back(std::move(p));
        }
    return Json{{"results", results}}.dump();
}

std::string chatReply() {
    std::string reading;
    const char* paragraphs[] = {
        "The Tower stands first, upright: a sudden change is coming, one you did not choose \xe2\x80\x94 "
        "the old walls fall so that something truer can be built. Do not cling to what cracks.",
        "The Three of Cups follows, reversed. Friends may feel distant for a while; the celebration "
        "you hoped for is postponed, not lost. Reach out first, and the circle closes again.",
        "Last, the Star: after the storm, calm and hope. Your question about the move has a gentle "
        "answer \xe2\x80\x9cyes, but slowly\xe2\x80\x9d. Trust the pace of things; the caf\xc3\xa9 "
        "by the river, the letter you keep rewriting, the name you almost said \xf0\x9f\x94\xae.",
    };
    while (reading.size() < 2000)
        for (const char* p : paragraphs) reading += std::string(p) + "\n\n";
    Json reply = {{"id", "chatcmpl-9f3e2b1a"},
                  {"object", "chat.completion"},
                  {"created", 1765640924},
                  {"model", "gpt-3.5-turbo-0125"},
                  {"choices", Json::array({Json{{"index", 0},
                                                {"message", {{"role", "assistant"}, {"content", reading}}},
                                                {"logprobs", nullptr},
                                                {"finish_reason", "stop"}}})},
                  {"usage", {{"prompt_tokens", 57}, {"completion_tokens", 412}, {"total_tokens", 469}}},
                  {"system_fingerprint", "fp_3bc1b5746c"}};
    return reply.dump();
}

struct Input {
    const char* name;
    std::string text;
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        std::vector<Input> v;
        v.push_back({"places_all", placesReply(100000)});
        v.push_back({"places_near80", placesReply(80)});
        v.push_back({"chat_reply", chatReply()});
        v.push_back({"hostile_depth256", std::string(256, '[') + std::string(256, ']')});
        v.push_back({"hostile_depth_100k", std::string(100000, '[') + std::string(100000, ']')});
        std::string big = placesReply(100000, 1);
        int copies = 1;
        while (big.size() < 4'000'000) big = placesReply(100000, ++copies * 2);
        v.push_back({"hostile_size_4MB", big});
        std::string badUtf8 = placesReply(80);
        badUtf8.insert(badUtf8.size() / 2, "\xed\xa0\x80");  // an encoded surrogate, in the middle
        v.push_back({"hostile_invalid_utf8", badUtf8});
        std::string pairs = "[";
        for (int i = 0; i < 2000; ++i) pairs += std::string(i ? "," : "") + R"("\ud83d\ude00 \u00e9")";
        v.push_back({"hostile_surrogate_pairs", pairs + "]"});
        std::string lone = pairs;
        lone.insert(lone.size() / 2, R"("\udc00",)");
        v.push_back({"hostile_lone_surrogate", lone + "]"});
        std::string dup = "[";
        for (int i = 0; i < 500; ++i)
            dup += std::string(i ? "," : "") + R"({"a":1,"b":"x","a":2,"c":[1],"b":null,"a":{"z":3}})";
        v.push_back({"hostile_duplicate_keys", dup + "]"});
        std::string huge = "[";
        for (int i = 0; i < 2000; ++i)
            huge += std::string(i ? "," : "") + "1e400,-1e-400,123456789012345678901234567890,2.5e308";
        v.push_back({"hostile_huge_numbers", huge + "]"});
        // Room for simdjson's padding after each text, as a reading buffer could keep.
        for (Input& in : v) in.text.reserve(in.text.size() + simdjson::SIMDJSON_PADDING);
        return v;
    }();
    return all;
}

// ---- the three ways ----

bool readOurs(const std::string& text, Json& out, std::string& error) {
    return kit::internal::parseBoundedJson(std::string_view(text), out, error);
}

// simdjson's document copied into the tree.
void copyElement(simdjson::dom::element e, Json& out) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
        case T::ARRAY: {
            out = Json::array();
            auto& items = *out.get_ptr<Json::array_t*>();
            simdjson::dom::array a;
            if (e.get_array().get(a) != simdjson::SUCCESS) return;
            items.reserve(a.size());
            for (simdjson::dom::element child : a) copyElement(child, items.emplace_back());
            break;
        }
        case T::OBJECT: {
            out = Json::object();
            auto& obj = *out.get_ptr<Json::object_t*>();
            simdjson::dom::object o;
            if (e.get_object().get(o) != simdjson::SUCCESS) return;
            // Built at its size at once: a member with its const key is copied, not moved, when
            // the list grows. A key given twice keeps its first place, with the later value.
            obj.reserve(o.size());
            for (simdjson::dom::key_value_pair kv : o) copyElement(kv.value, obj[std::string(kv.key)]);
            break;
        }
        case T::INT64: {
            const int64_t i = e.get_int64().value_unsafe();
            if (i >= 0)
                out = static_cast<Json::number_unsigned_t>(i);
            else
                out = i;
            break;
        }
        case T::UINT64:
            out = e.get_uint64().value_unsafe();
            break;
        case T::DOUBLE:
            out = e.get_double().value_unsafe();
            break;
        case T::STRING:
            out = std::string(e.get_string().value_unsafe());
            break;
        case T::BOOL:
            out = e.get_bool().value_unsafe();
            break;
        case T::NULL_VALUE:
            out = nullptr;
            break;
    }
}

bool readSimdjson(const std::string& text, Json& out, std::string& error) {
    static simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        if (p.allocate(1 << 16, kit::internal::kMaxJsonDepth) != simdjson::SUCCESS) std::abort();
        return p;
    }();
    simdjson::dom::element doc;
    // In place when the text has room for simdjson's padding after it (the inputs do), else copied.
    if (parser.parse(text).get(doc) == simdjson::SUCCESS) {
        copyElement(doc, out);
        return true;
    }
    // Refused (an error, nesting at the bound, a number out of range): nlohmann's parser decides,
    // as it does for the kit's reading after its own reader gave up. (Not the kit's whole reading:
    // its single-pass reader would run again, and this side would pay for ours as well as its own.)
    return kit::internal::parseBoundedJsonWithNlohmann(std::string_view(text), out, error);
}

bool readSax(const std::string& text, Json& out, std::string& error) {
    return kit::internal::parseBoundedJsonWithNlohmann(std::string_view(text), out, error);
}

using Reader = bool (*)(const std::string&, Json&, std::string&);

// One turn: the text read `n` times (each tree made and freed); the figures are one read's. The
// outcome, checked after the turn, must be the kit's.
bench::Side side(const Input& in, Reader read) {
    Json expected;
    std::string expectedError;
    const bool expectedOk = readOurs(in.text, expected, expectedError);
    const int n = std::max<int>(1, static_cast<int>(2'000'000 / (in.text.size() + 1000)));
    return [&in, read, n, expected, expectedOk, expectedError]() -> std::optional<bench::Turn> {
        Json j;
        std::string error;
        bool ok = false;
        auto turn = bench::timeEachInProcess(n, [&] {
            j = Json();
            error.clear();
            ok = read(in.text, j, error);
            benchmark::DoNotOptimize(j);
            return true;
        });
        if (ok != expectedOk || (ok ? j != expected : error != expectedError)) {
            std::fprintf(stderr, "json/%s: a reading differs from the kit's\n", in.name);
            return std::nullopt;
        }
        return turn;
    };
}

void BM_Json(benchmark::State& state, const Input* in, const char* peerName, Reader peer, bool oursRow) {
    bench::pairRow(state, std::string("json/") + in->name + "/" + peerName, oursRow, side(*in, readOurs),
                   side(*in, peer));
    state.counters["bytes"] = static_cast<double>(in->text.size());
}

const bool registered = [] {
    struct Peer {
        const char* name;
        Reader read;
    };
    for (const Input& in : inputs())
        for (Peer p : {Peer{"simdjson", readSimdjson}, Peer{"nlohmann_sax", readSax}}) {
            const std::string base = std::string("json/") + in.name + "/";
            benchmark::RegisterBenchmark((base + "ours_vs_" + p.name).c_str(), BM_Json, &in, p.name, p.read, true)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(15);
            benchmark::RegisterBenchmark((base + p.name).c_str(), BM_Json, &in, p.name, p.read, false)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(15);
        }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
