/*
 * Loads a recorded field from a CSV file and plays it back as a magnetometer source. open reads
 * the file with a size cap, parse turns its text into rows or an error naming the file and line,
 * and the constructor makes the times relative to the first row and works out the loop period.
 * Once start stamps the run loop's time, latest asks fieldAt for the row due at the elapsed time,
 * all under one mutex.
 */
#include "kit/sensors/ReplayMagnetometer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "kit/core/Console.h"
#include "kit/core/Files.h"
#include "kit/core/RunLoop.h"

namespace kit {

namespace {

// Drops leading spaces and tabs and trailing spaces, tabs and carriage returns, so a file with
// CRLF line ends parses like one with LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool parseNumber(std::string_view s, double& out) {
    s = trim(s);
    // std::from_chars takes no leading '+', so it is removed here; "+1.5" then parses as 1.5.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    // The whole field must be consumed and the value finite, so "1.5x", "inf" and "nan" all fail.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(out);
}

// Ignores case and every space or tab, so "Seconds, X, Y, Z" also counts as the header.
bool isHeader(std::string_view line) {
    std::string lower;
    for (char c : line)
        if (c != ' ' && c != '\t') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "seconds,x,y,z";
}

}  // namespace

Result<std::vector<ReplayMagnetometer::Row>> ReplayMagnetometer::parse(const std::string& text,
                                                                       const std::string& fileName) {
    std::vector<Row> rows;
    // Spreadsheets often begin a CSV with a UTF-8 byte-order mark.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::istringstream in(std::string_view(text).substr(0, kBom.size()) == kBom ? text.substr(kBom.size()) : text);
    std::string rawLine;
    int lineNo = 0;
    bool seenContent = false;
    while (std::getline(in, rawLine)) {
        ++lineNo;
        std::string_view line = trim(rawLine);
        if (line.empty() || line.front() == '#') continue;
        // A header is skipped only before any data line; the same text later on fails as a row of
        // numbers.
        if (!seenContent && isHeader(line)) {
            seenContent = true;
            continue;
        }
        seenContent = true;
        double v[4];
        int n = 0;
        bool ok = true;
        std::string_view rest = line;
        // n still counts past four, so "1,2,3,4,5" reaches n = 5 and fails; a trailing comma
        // leaves an empty field, which parseNumber rejects.
        while (ok) {
            size_t comma = rest.find(',');
            std::string_view field = rest.substr(0, comma);
            if (n >= 4 || !parseNumber(field, v[n])) ok = false;
            ++n;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        std::string where = fileName + " line " + std::to_string(lineNo);
        if (!ok || n != 4)
            return Error{
                where + ": expected \"seconds,x,y,z\" with four numbers, found \"" + escapeForConsole(line) + "\"", 0,
                "magnetometer"};
        // Only a strictly smaller time is rejected; a repeated time is kept, and the later row
        // then wins in fieldAt.
        if (!rows.empty() && v[0] < rows.back().seconds)
            return Error{where + ": the time goes backwards (" + std::string(trim(line.substr(0, line.find(',')))) +
                             " after an earlier, larger time)",
                         0, "magnetometer"};
        rows.push_back({v[0], {v[1], v[2], v[3]}});
    }
    if (rows.empty()) return Error{fileName + ": the recording holds no samples", 0, "magnetometer"};
    return rows;
}

Result<std::shared_ptr<ReplayMagnetometer>> ReplayMagnetometer::open(const std::filesystem::path& file) {
    // Regular files only (a FIFO would block), and not without bound.
    auto text = readRegularFile(file, kMaxFileBytes);
    // An error from the read comes back with its own description; an empty optional is reported as
    // a missing file.
    if (!text) return Error{"the magnetometer recording " + text.error().description, 0, "magnetometer"};
    if (!text->has_value())
        return Error{"cannot open the magnetometer recording " + file.string() + ": there is no such file", 0,
                     "magnetometer"};
    auto rows = parse(**text, file.string());
    if (!rows) return rows.error();
    return std::make_shared<ReplayMagnetometer>(std::move(*rows), file.string());
}

ReplayMagnetometer::ReplayMagnetometer(std::vector<Row> rows, std::string name)
    : m_rows(std::move(rows)), m_name(std::move(name)) {
    // An empty list becomes one zero sample, so front() and back() below, and in fieldAt, always
    // have a row.
    if (m_rows.empty()) m_rows.push_back({});
    double first = m_rows.front().seconds;
    for (auto& r : m_rows) r.seconds -= first;
    double span = m_rows.back().seconds;
    // The period is the span plus the mean spacing: rows at 0, 1 and 3 give span 3, spacing 3 / 2
    // = 1.5 and period 4.5. One row, or equal times, keeps the period at 0, and playback then
    // holds the last row forever.
    if (m_rows.size() > 1 && span > 0) m_period = span + span / static_cast<double>(m_rows.size() - 1);
}

std::string ReplayMagnetometer::description() const {
    return "replay of " + m_name + " (" + std::to_string(m_rows.size()) + " samples, looping)";
}

void ReplayMagnetometer::start() {
    std::lock_guard lock(m_mutex);
    // A second start while running keeps the old start time; only a start after stop begins the
    // recording again.
    if (m_running) return;
    m_running = true;
    m_startTime = RunLoop::main().now();
}

void ReplayMagnetometer::stop() {
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool ReplayMagnetometer::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

Vector3 ReplayMagnetometer::fieldAt(double elapsed) const {
    // Zero, negative and NaN elapsed times all show the first row.
    if (!(elapsed > 0)) return m_rows.front().field;
    // With period 4.5 and rows at 0, 1 and 3: elapsed 4 gives 4, which shows the row at 3; elapsed
    // 5 wraps to 0.5, which shows the row at 0.
    if (m_period > 0) elapsed = std::fmod(elapsed, m_period);
    auto it =
        std::upper_bound(m_rows.begin(), m_rows.end(), elapsed, [](double t, const Row& r) { return t < r.seconds; });
    // upper_bound finds the first row later than elapsed, so the row before it is the last one
    // due; elapsed 2 with rows at 0, 1 and 3 shows the row at 1.
    return it == m_rows.begin() ? m_rows.front().field : std::prev(it)->field;
}

std::optional<MagneticFieldSample> ReplayMagnetometer::latest() {
    std::lock_guard lock(m_mutex);
    // Once stopped, the last sample made while running is returned unchanged, or none if none was
    // made.
    if (!m_running) return m_latest;
    Date now = RunLoop::main().now();
    m_latest = MagneticFieldSample{fieldAt(now - m_startTime), now, MagneticFieldCalibrationAccuracy::High};
    return m_latest;
}

}  // namespace kit
