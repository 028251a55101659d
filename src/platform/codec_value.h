#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace halyard {

class CodecValue;
using CodecList = std::vector<CodecValue>;
// Keys may be any value, so the map is ordered by CodecValue's own ordering.
using CodecMap = std::map<CodecValue, CodecValue>;

// One value of the standard method codec: null, bool, 64-bit integer, double,
// UTF-8 text, bytes, list or map. Values are plain data: copying one copies
// everything below it, which is what keeps the two channel ends independent.
class CodecValue {
public:
    using Variant = std::variant<std::monostate, bool, std::int64_t, double, QString, QByteArray, CodecList, CodecMap>;

    CodecValue() = default;
    CodecValue(std::nullptr_t) {}
    CodecValue(bool b) : m_value(b) {}
    CodecValue(int i) : m_value(std::int64_t(i)) {}
    CodecValue(std::int64_t i) : m_value(i) {}
    CodecValue(double d) : m_value(d) {}
    CodecValue(const char *s) : m_value(QString::fromUtf8(s)) {}
    CodecValue(QString s) : m_value(std::move(s)) {}
    CodecValue(QByteArray b) : m_value(std::move(b)) {}
    CodecValue(CodecList l) : m_value(std::move(l)) {}
    CodecValue(CodecMap m) : m_value(std::move(m)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_value); }
    template <typename T> const T *get() const { return std::get_if<T>(&m_value); }

    const Variant &variant() const { return m_value; }

    // Convenience lookups for map-shaped arguments; none when absent or not a map.
    const CodecValue *find(const QString &key) const;

    friend bool operator==(const CodecValue &a, const CodecValue &b) { return a.m_value == b.m_value; }
    friend bool operator<(const CodecValue &a, const CodecValue &b) { return a.m_value < b.m_value; }

private:
    Variant m_value;
};

} // namespace halyard
