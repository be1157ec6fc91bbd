/*
 * Builds and runs geo queries over one backend class, and turns the replies into objects. A query
 * collects constraints per key into a JSON where clause, and urlFor joins it with the configured
 * server, class name and limit. findWith sends the request with the keys in headers, decode checks
 * the reply and makes objects through the factory registered for the class, and errors have any
 * key text removed first. findInBackground runs findWith on a global queue and hands the result to
 * the main queue.
 */
#include "kit/services/BackendQuery.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Redact.h"
#include "kit/net/HttpClient.h"
#include "kit/services/BackendClient.h"

namespace kit {

namespace {
std::mutex g_registryMutex;
// A function-local static, so the map exists on first use whatever the order of static
// initialisation; every access holds g_registryMutex.
std::map<std::string, BackendObject::Factory>& registry() {
    static std::map<std::string, BackendObject::Factory> r;
    return r;
}

// Keeps letters, digits and "-_.~" and writes every other byte as %XX in upper-case hex, so a
// space becomes %20 and a multi-byte UTF-8 letter becomes one %XX per byte.
std::string percentEncode(const std::string& s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

json::Json geoPointJson(GeoPoint p) {
    json::Json j = json::Json::object();
    j["__type"] = "GeoPoint";
    j["latitude"] = p.latitude;
    j["longitude"] = p.longitude;
    return j;
}

Error backendError(const std::string& text, int code) {
    return Error{text, code, "kit.backend"};
}
}  // namespace

std::string GeoPoint::description() const {
    return fmt::format("<GeoPoint latitude: {:.6f}, longitude: {:.6f}>", latitude, longitude);
}

std::string BackendObject::objectId() const {
    return stringForKey("objectId").value_or("");
}

const json::Json* BackendObject::valueForKey(const std::string& key) const {
    auto it = m_values.find(key);
    // The pointer points into m_values and stays valid only until setValues replaces them.
    return it == m_values.end() ? nullptr : &*it;
}

std::optional<std::string> BackendObject::stringForKey(const std::string& key) const {
    const auto* v = valueForKey(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<GeoPoint> BackendObject::geoPointForKey(const std::string& key) const {
    const auto* v = valueForKey(key);
    if (!v || !v->is_object()) return std::nullopt;
    auto type = v->find("__type");
    auto lat = v->find("latitude");
    auto lon = v->find("longitude");
    if (type == v->end() || !type->is_string() || *type != "GeoPoint" || lat == v->end() || lon == v->end() ||
        !lat->is_number() || !lon->is_number())
        return std::nullopt;
    GeoPoint p{lat->get<double>(), lon->get<double>()};
    // A point whose coordinates lie outside the valid ranges reads as absent, just as a wrong
    // shape does.
    if (p.latitude < -90 || p.latitude > 90 || p.longitude < -180 || p.longitude > 180) return std::nullopt;
    return p;
}

void BackendObject::registerSubclass(const std::string& className, Factory factory) {
    std::lock_guard lock(g_registryMutex);
    // Registering a class name again replaces its factory.
    registry()[className] = std::move(factory);
}

bool BackendObject::isRegistered(const std::string& className) {
    std::lock_guard lock(g_registryMutex);
    return registry().count(className) > 0;
}

namespace {
BackendObject::Factory factoryFor(const std::string& className) {
    std::lock_guard lock(g_registryMutex);
    auto it = registry().find(className);
    // The factory is copied out, so it later runs without the registry lock held.
    return it != registry().end() ? it->second : BackendObject::Factory();
}
std::shared_ptr<BackendObject> makeWith(const BackendObject::Factory& f, const std::string& className) {
    // An unregistered class still gets a plain BackendObject carrying its class name.
    return f ? f() : std::make_shared<BackendObject>(className);
}
}  // namespace

std::shared_ptr<BackendObject> BackendObject::make(const std::string& className) {
    return makeWith(factoryFor(className), className);
}

BackendQuery::BackendQuery(std::string className) : m_className(std::move(className)) {}

Result<BackendQuery> BackendQuery::forClassName(const std::string& className) {
    // Unlike the constructor, this refuses a class that has no registered subclass.
    if (!BackendObject::isRegistered(className))
        return backendError("The object class " + className + " is not registered with the backend client", 1);
    return BackendQuery(className);
}

void BackendQuery::whereNear(const std::string& key, GeoPoint point, double miles) {
    json::Json c = json::Json::object();
    c["$nearSphere"] = geoPointJson(point);
    // In radians, as the server understands on every database ($maxDistanceInMiles is ignored
    // by the PostgreSQL storage, which then returns every object).
    c["$maxDistance"] = miles / kEarthRadiusMiles;
    // A second constraint on the same key, from either method, replaces the first. For 10 miles
    // the distance is 10 / 3958.8, about 0.0025 radians.
    m_where[key] = std::move(c);
}

void BackendQuery::whereWithinBox(const std::string& key, GeoPoint sw, GeoPoint ne) {
    json::Json box = json::Json::array();
    box.push_back(geoPointJson(sw));
    box.push_back(geoPointJson(ne));
    json::Json within = json::Json::object();
    within["$box"] = std::move(box);
    json::Json c = json::Json::object();
    c["$within"] = std::move(within);
    m_where[key] = std::move(c);
}

std::string BackendQuery::whereJson() const {
    auto text = json::dump(m_where);
    // If the clause cannot be serialised, the query goes out with an empty clause and so has no
    // constraints.
    return text ? text.value() : "{}";
}

Result<std::string> BackendQuery::url() const {
    return urlFor(BackendClient::isInitialized() ? BackendClient::configuration() : BackendConfiguration{});
}

Result<std::string> BackendQuery::urlFor(const BackendConfiguration& config) const {
    if (config.server.empty()) return backendError("No places backend is configured (backend_server)", 2);
    std::string server = config.server;
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + "/classes/" + percentEncode(m_className) + "?where=" + percentEncode(whereJson()) +
           "&limit=" + std::to_string(m_limit);
}

Result<BackendQuery::Objects> BackendQuery::decode(const std::string& className, long status, const std::string& body,
                                                   std::size_t limit) {
    auto parsed = json::parse(body);
    // The status is checked before the parse result, so an HTTP error whose body is not JSON still
    // reports the status.
    if (status < 200 || status >= 300) {
        // The server's own text: Parse puts it in "error" (or "message").
        if (parsed && parsed->is_object()) {
            for (const char* k : {"error", "message"}) {
                auto it = parsed->find(k);
                if (it != parsed->end() && it->is_string())
                    return backendError(it->get<std::string>(), static_cast<int>(status));
            }
        }
        return backendError(fmt::format("The places server answered HTTP {}", status), static_cast<int>(status));
    }
    if (!parsed)
        return backendError(parsed.error().description == json::tooDeepDescription()
                                ? "The places server's reply is nested too deeply to read"
                                : "The places server's reply is not JSON",
                            json::dataCorrupted);
    auto results = parsed->is_object() ? parsed->find("results") : parsed->end();
    if (!parsed->is_object() || results == parsed->end() || !results->is_array())
        return backendError("The places server's reply has no list of results", json::valueMissing);
    // A server that sends more than was asked for does not get more shown.
    const std::size_t kept = std::min(results->size(), limit);
    if (kept < results->size())
        log(fmt::format("The places server sent {} results for a limit of {}; the first {} are kept", results->size(),
                        limit, kept));
    Objects out;
    out.reserve(kept);
    // The factory is looked up once per reply, not once per result.
    const BackendObject::Factory factory = factoryFor(className);
    for (auto& r : *results) {
        // Stopping at the limit means results past it are never checked for being objects.
        if (out.size() == kept) break;
        if (!r.is_object())
            return backendError("The places server's reply holds a result that is not an object", json::dataCorrupted);
        auto o = makeWith(factory, className);
        o->setValues(std::move(r));
        out.push_back(std::move(o));
    }
    return out;
}

Result<BackendQuery::Objects> BackendQuery::find() const {
    return findWith(BackendClient::isInitialized() ? BackendClient::configuration() : BackendConfiguration{});
}

Result<BackendQuery::Objects> BackendQuery::findWith(const BackendConfiguration& config) const {
    auto address = urlFor(config);
    if (!address) return address.error();
    HttpRequest req;
    req.url = address.value();
    req.timeout = m_timeout;
    req.maxReplyBytes = kMaxReplyBytes;
    req.headers = {{"X-Parse-Application-Id", config.applicationId},
                   {"X-Parse-Client-Key", config.clientKey},
                   {"Accept", "application/json"}};
    auto reply = HttpClient::shared().perform(req);
    Result<Objects> result =
        reply ? decode(m_className, reply->status, reply->body,
                       m_limit > 0 ? static_cast<std::size_t>(m_limit) : std::numeric_limits<std::size_t>::max())
              : Result<Objects>(reply.error());
    if (result) return result;
    // The server's own text may quote the keys it was sent (whole or in part): they go no
    // further than here, not to the screen, the console or a dump.
    // One that spells out much of a key in short pieces is not shown at all.
    Error e = result.error();
    const std::vector<std::string> keys{config.clientKey, config.applicationId};
    // A description that echoes much of a key is dropped whole; otherwise each key found in it is
    // replaced by "[key]".
    e.description = echoesSecret(e.description, keys) ? "The backend's reply quoted its keys; it is not shown."
                                                      : redactSecrets(e.description, keys, "[key]");
    return e;
}

void BackendQuery::findInBackground(Completion completion) const {
    // The completion goes behind a shared pointer, and the query and configuration are copied now,
    // so later changes to either do not reach the request already queued.
    auto done = std::make_shared<Completion>(std::move(completion));
    BackendQuery copy = *this;
    BackendConfiguration config =
        BackendClient::isInitialized() ? BackendClient::configuration() : BackendConfiguration{};
    DispatchQueue::global(QoS::UserInteractive).async([copy, config, done] {
        // The result is kept behind a shared pointer so the main-queue block can move it into the
        // completion.
        auto result = std::make_shared<Result<Objects>>(copy.findWith(config));
        DispatchQueue::main().async([done, result] {
            if (*done) (*done)(std::move(*result));
        });
    });
}

}  // namespace kit
