#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace halyard {

// Raised when a record read from JSON is not in the shape its owner writes.
class JsonShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Small, strict readers for one member of a JSON object: absent or null gives
// nothing; a value of another JSON type is a JsonShapeError naming the member.
// Callers that must tolerate damaged input catch it and use their defaults.
namespace json_read {

using Json = nlohmann::ordered_json;

std::optional<QString> text(const Json &object, const char *key);
std::optional<bool> boolean(const Json &object, const char *key);
// Any JSON number, truncated toward zero and held inside [min, max] so that
// an absurd value cannot overflow.
std::optional<long long> integer(const Json &object, const char *key, long long min, long long max);
std::optional<QStringList> textList(const Json &object, const char *key);
const Json *object(const Json &object, const char *key);

} // namespace json_read
} // namespace halyard
