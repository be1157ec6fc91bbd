#pragma once
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/net/Json.h"
#include "kit/services/BackendClient.h"

namespace kit {

// A latitude and longitude stored in a backend object.
struct GeoPoint {
    double latitude = 0, longitude = 0;
    std::string description() const;
};

// One object of the hosted backend (the Parse Server REST protocol): its class and its values.
class BackendObject {
public:
    explicit BackendObject(std::string className = "") : m_className(std::move(className)) {}
    virtual ~BackendObject() = default;
    const std::string& className() const { return m_className; }
    std::string objectId() const;

    // The stored value, or none when the key is absent.
    const json::Json* valueForKey(const std::string& key) const;
    // Typed reads: none when absent or of another kind.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<GeoPoint> geoPointForKey(const std::string& key) const;

    // Replaces the values with those of a reply's object.
    void setValues(json::Json values) { m_values = std::move(values); }
    const json::Json& values() const { return m_values; }

    // Subclasses bound to a backend class: registered once, then queries through the subclass
    // address that class and make objects of it.
    using Factory = std::function<std::shared_ptr<BackendObject>()>;
    static void registerSubclass(const std::string& className, Factory factory);
    template <typename T>
    static void registerSubclass() {
        registerSubclass(T::parseClassName(), [] { return std::make_shared<T>(); });
    }
    static bool isRegistered(const std::string& className);
    static std::shared_ptr<BackendObject> make(const std::string& className);

private:
    std::string m_className;
    json::Json m_values = json::Json::object();
};

// A query over one backend class: geo constraints on a key, a result limit, run in the
// background. The server's address and keys come from the backend client's configuration
// (BackendClient::configuration()); the keys go into headers and are never logged.
class BackendQuery {
public:
    using Objects = std::vector<std::shared_ptr<BackendObject>>;
    using Completion = std::function<void(Result<Objects>)>;
    static constexpr double kEarthRadiusMiles = 3958.8;
    static constexpr std::size_t kMaxReplyBytes = 16u << 20;

    explicit BackendQuery(std::string className);
    // A query through a registered subclass; fails when the subclass is not registered.
    template <typename T>
    static Result<BackendQuery> forSubclass() {
        return forClassName(T::parseClassName());
    }
    static Result<BackendQuery> forClassName(const std::string& className);

    const std::string& className() const { return m_className; }
    // Objects whose point `key` lies within `miles` of `point`, nearest first.
    void whereNear(const std::string& key, GeoPoint point, double miles);
    // Objects whose point `key` lies in the box from the south-west to the north-east corner.
    void whereWithinBox(const std::string& key, GeoPoint southWest, GeoPoint northEast);
    void setLimit(int limit) { m_limit = limit; }
    // Seconds for the whole exchange.
    void setTimeout(double seconds) { m_timeout = seconds; }

    // The `where` text and the full request address.
    std::string whereJson() const;
    Result<std::string> url() const;

    // Runs on a global queue; `completion` runs on the main queue exactly once with the objects
    // or an error whose description says what went wrong (the server's own error text for an
    // HTTP error).
    void findInBackground(Completion completion) const;
    // The same on the calling thread.
    Result<Objects> find() const;
    // Decodes a reply (exposed for tests).
    // At most `limit` objects are kept (a console line says when the reply held more).
    static Result<Objects> decode(const std::string& className, long status, const std::string& body,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max());

private:
    Result<std::string> urlFor(const BackendConfiguration& config) const;
    Result<Objects> findWith(const BackendConfiguration& config) const;

    std::string m_className;
    json::Json m_where = json::Json::object();
    int m_limit = 100;
    double m_timeout = 20;
};

}  // namespace kit
