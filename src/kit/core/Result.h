#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kit {

// An expected failure: a description a person can read, and an optional code.
struct Error {
    std::string description;
    int code = 0;
    std::string domain;
    const std::string& localizedDescription() const { return description; }
};

// A value or an error. Expected failures cross the kit boundary as this, never as exceptions.
// Both forms are [[nodiscard]]: a caller that really does not care says so with `(void)`.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error e) : m_v(std::move(e)) {}
    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_v); }
    const T& value() const { return std::get<0>(m_v); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : m_e(std::move(e)) {}
    bool ok() const { return !m_e.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_e; }

private:
    std::optional<Error> m_e;
};

using Status = Result<void>;

}  // namespace kit
