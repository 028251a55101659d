#include "models/json_read.h"

#include <algorithm>
#include <cmath>

namespace halyard::json_read {
namespace {

const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        throw JsonShapeError(std::string("expected an object holding \"") + key + "\"");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw JsonShapeError(std::string("\"") + key + "\" is not " + expected);
}

} // namespace

std::optional<QString> text(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> boolean(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<long long> integer(const Json &object, const char *key, long long min, long long max)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto u = value->get<unsigned long long>();
            return u > static_cast<unsigned long long>(max) ? max : std::max(min, static_cast<long long>(u));
        }
        return std::clamp(value->get<long long>(), min, max);
    }
    if (value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        if (std::isnan(d))
            wrongType(key, "a number");
        if (d <= static_cast<double>(min))
            return min;
        if (d >= static_cast<double>(max))
            return max;
        return static_cast<long long>(d);
    }
    wrongType(key, "a number");
}

std::optional<QStringList> textList(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        wrongType(key, "a list");
    QStringList list;
    for (const auto &element : *value) {
        if (!element.is_string())
            wrongType(key, "a list of texts");
        list << QString::fromStdString(element.get<std::string>());
    }
    return list;
}

const Json *object(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (value && !value->is_object())
        wrongType(key, "an object");
    return value;
}

} // namespace halyard::json_read
