#include "platform/standard_codec.h"

#include <QtEndian>

#include <cstring>

namespace halyard {
namespace {

enum Tag : quint8 {
    TagNull = 0,
    TagTrue = 1,
    TagFalse = 2,
    TagInt32 = 3,
    TagInt64 = 4,
    TagFloat64 = 6,
    TagString = 7,
    TagBytes = 8,
    TagList = 12,
    TagMap = 13,
};

class Writer {
public:
    QByteArray out;

    void byte(quint8 b) { out.append(char(b)); }
    template <typename T> void raw(T v)
    {
        T le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void size(quint32 n)
    {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw<quint16>(quint16(n));
        } else {
            byte(255);
            raw<quint32>(n);
        }
    }
    void align(int to)
    {
        while (out.size() % to)
            byte(0);
    }
    void value(const CodecValue &v)
    {
        std::visit([this](const auto &x) { write(x); }, v.variant());
    }

private:
    void write(std::monostate) { byte(TagNull); }
    void write(bool b) { byte(b ? TagTrue : TagFalse); }
    void write(std::int64_t i)
    {
        if (i >= INT32_MIN && i <= INT32_MAX) {
            byte(TagInt32);
            raw<qint32>(qint32(i));
        } else {
            byte(TagInt64);
            raw<qint64>(i);
        }
    }
    void write(double d)
    {
        byte(TagFloat64);
        align(8);
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        raw<quint64>(bits);
    }
    void write(const QString &s)
    {
        const QByteArray utf8 = s.toUtf8();
        byte(TagString);
        size(quint32(utf8.size()));
        out.append(utf8);
    }
    void write(const QByteArray &b)
    {
        byte(TagBytes);
        size(quint32(b.size()));
        out.append(b);
    }
    void write(const CodecList &l)
    {
        byte(TagList);
        size(quint32(l.size()));
        for (const auto &e : l)
            value(e);
    }
    void write(const CodecMap &m)
    {
        byte(TagMap);
        size(quint32(m.size()));
        for (const auto &[k, v] : m) {
            value(k);
            value(v);
        }
    }
};

class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_data(bytes) {}

    QString error;

    bool atEnd() const { return m_pos == m_data.size(); }
    qsizetype remaining() const { return m_data.size() - m_pos; }

    bool fail(const QString &why)
    {
        if (error.isEmpty())
            error = why + QStringLiteral(" at byte %1").arg(m_pos);
        return false;
    }

    bool byte(quint8 &b)
    {
        if (remaining() < 1)
            return fail(QStringLiteral("truncated"));
        b = quint8(m_data[m_pos++]);
        return true;
    }
    template <typename T> bool raw(T &v)
    {
        if (remaining() < qsizetype(sizeof(T)))
            return fail(QStringLiteral("truncated"));
        std::memcpy(&v, m_data.constData() + m_pos, sizeof(T));
        v = qFromLittleEndian(v);
        m_pos += sizeof(T);
        return true;
    }
    bool size(quint32 &n)
    {
        quint8 b = 0;
        if (!byte(b))
            return false;
        if (b < 254) {
            n = b;
            return true;
        }
        if (b == 254) {
            quint16 s = 0;
            if (!raw(s))
                return false;
            n = s;
            return true;
        }
        return raw(n);
    }
    bool bytes(quint32 n, QByteArray &into)
    {
        if (qsizetype(n) > remaining())
            return fail(QStringLiteral("length %1 exceeds the remaining bytes").arg(n));
        into = m_data.mid(m_pos, n);
        m_pos += n;
        return true;
    }
    bool align(int to)
    {
        const qsizetype pad = (to - m_pos % to) % to;
        if (pad > remaining())
            return fail(QStringLiteral("truncated"));
        m_pos += pad;
        return true;
    }

    bool value(CodecValue &out, int depth = 0)
    {
        if (depth > StandardCodec::kMaxDepth)
            return fail(QStringLiteral("nesting too deep"));
        quint8 tag = 0;
        if (!byte(tag))
            return false;
        switch (tag) {
        case TagNull: out = CodecValue(); return true;
        case TagTrue: out = CodecValue(true); return true;
        case TagFalse: out = CodecValue(false); return true;
        case TagInt32: {
            qint32 i = 0;
            if (!raw(i))
                return false;
            out = CodecValue(std::int64_t(i));
            return true;
        }
        case TagInt64: {
            qint64 i = 0;
            if (!raw(i))
                return false;
            out = CodecValue(std::int64_t(i));
            return true;
        }
        case TagFloat64: {
            quint64 bits = 0;
            if (!align(8) || !raw(bits))
                return false;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            out = CodecValue(d);
            return true;
        }
        case TagString: {
            quint32 n = 0;
            QByteArray b;
            if (!size(n) || !bytes(n, b))
                return false;
            out = CodecValue(QString::fromUtf8(b));
            return true;
        }
        case TagBytes: {
            quint32 n = 0;
            QByteArray b;
            if (!size(n) || !bytes(n, b))
                return false;
            out = CodecValue(std::move(b));
            return true;
        }
        case TagList: {
            quint32 n = 0;
            if (!size(n))
                return false;
            // Every element takes at least one byte: a larger count is a lie,
            // and checking it first keeps reserve() bounded by the input.
            if (qsizetype(n) > remaining())
                return fail(QStringLiteral("list of %1 exceeds the remaining bytes").arg(n));
            CodecList list;
            list.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                CodecValue e;
                if (!value(e, depth + 1))
                    return false;
                list.push_back(std::move(e));
            }
            out = CodecValue(std::move(list));
            return true;
        }
        case TagMap: {
            quint32 n = 0;
            if (!size(n))
                return false;
            if (qsizetype(n) * 2 > remaining())
                return fail(QStringLiteral("map of %1 exceeds the remaining bytes").arg(n));
            CodecMap map;
            for (quint32 i = 0; i < n; ++i) {
                CodecValue k, v;
                if (!value(k, depth + 1) || !value(v, depth + 1))
                    return false;
                map.insert_or_assign(std::move(k), std::move(v));
            }
            out = CodecValue(std::move(map));
            return true;
        }
        default: return fail(QStringLiteral("unknown type tag %1").arg(tag));
        }
    }

    bool finish()
    {
        if (!atEnd())
            return fail(QStringLiteral("%1 trailing bytes").arg(remaining()));
        return true;
    }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

template <typename T> std::optional<T> failed(Reader &r, DecodeError *error)
{
    if (error)
        error->reason = r.error;
    return std::nullopt;
}

} // namespace

QByteArray StandardCodec::encodeValue(const CodecValue &value)
{
    Writer w;
    w.value(value);
    return w.out;
}

std::optional<CodecValue> StandardCodec::decodeValue(const QByteArray &bytes, DecodeError *error)
{
    Reader r(bytes);
    CodecValue v;
    if (!r.value(v) || !r.finish())
        return failed<CodecValue>(r, error);
    return v;
}

QByteArray StandardCodec::encodeMethodCall(const MethodCall &call)
{
    Writer w;
    w.value(CodecValue(call.method));
    w.value(call.arguments);
    return w.out;
}

std::optional<MethodCall> StandardCodec::decodeMethodCall(const QByteArray &bytes, DecodeError *error)
{
    Reader r(bytes);
    CodecValue name, args;
    if (!r.value(name) || !r.value(args) || !r.finish())
        return failed<MethodCall>(r, error);
    const auto *method = name.get<QString>();
    if (!method) {
        r.fail(QStringLiteral("method name is not a string"));
        return failed<MethodCall>(r, error);
    }
    return MethodCall{*method, std::move(args)};
}

QByteArray StandardCodec::encodeResponse(const MethodResponse &response)
{
    Writer w;
    switch (response.kind) {
    case MethodResponse::Kind::NotImplemented: return {};
    case MethodResponse::Kind::Success:
        w.byte(0);
        w.value(response.value);
        break;
    case MethodResponse::Kind::Error:
        w.byte(1);
        w.value(CodecValue(response.code));
        w.value(response.message.isNull() ? CodecValue() : CodecValue(response.message));
        w.value(response.details);
        break;
    }
    return w.out;
}

std::optional<MethodResponse> StandardCodec::decodeResponse(const QByteArray &bytes, DecodeError *error)
{
    if (bytes.isEmpty())
        return MethodResponse::notImplemented();
    Reader r(bytes);
    quint8 kind = 0;
    if (!r.byte(kind))
        return failed<MethodResponse>(r, error);
    if (kind == 0) {
        CodecValue v;
        if (!r.value(v) || !r.finish())
            return failed<MethodResponse>(r, error);
        return MethodResponse::success(std::move(v));
    }
    if (kind != 1) {
        r.fail(QStringLiteral("unknown envelope %1").arg(kind));
        return failed<MethodResponse>(r, error);
    }
    CodecValue code, message, details;
    if (!r.value(code) || !r.value(message) || !r.value(details))
        return failed<MethodResponse>(r, error);
    // Some peers append a stack trace; accept one optional trailing value.
    if (!r.atEnd()) {
        CodecValue trace;
        if (!r.value(trace) || !r.finish())
            return failed<MethodResponse>(r, error);
    }
    const auto *codeText = code.get<QString>();
    if (!codeText || !(message.isNull() || message.is<QString>())) {
        r.fail(QStringLiteral("malformed error envelope"));
        return failed<MethodResponse>(r, error);
    }
    const auto *messageText = message.get<QString>();
    return MethodResponse::error(*codeText, messageText ? *messageText : QString(), std::move(details));
}

} // namespace halyard
