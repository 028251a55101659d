#include "services/trust_anchors.h"

#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QSslConfiguration>
#include <QUrl>

#include <mutex>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace halyard {

namespace {

template <typename T, void (*Free)(T *)> struct Freer {
    void operator()(T *pointer) const { Free(pointer); }
};
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>>;

struct ChainFree {
    void operator()(STACK_OF(X509) * chain) const { sk_X509_pop_free(chain, X509_free); }
};
using ChainPtr = std::unique_ptr<STACK_OF(X509), ChainFree>;

std::vector<X509 *> borrowed(const std::vector<X509Ptr> &certificates)
{
    std::vector<X509 *> pointers;
    for (const X509Ptr &certificate : certificates)
        pointers.push_back(certificate.get());
    return pointers;
}

X509Ptr toX509(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &bytes, long(der.size())));
}

// What a handshake reports when it found no trusted issuer for the chain:
// the one kind of failure an added anchor can settle.
bool unknownIssuer(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted: return true;
    default: return false;
    }
}

QList<QSslCertificate> withoutDuplicates(const QList<QSslCertificate> &certificates, QSet<QByteArray> &seen)
{
    QList<QSslCertificate> kept;
    for (const QSslCertificate &certificate : certificates) {
        const QByteArray digest = certificate.digest(QCryptographicHash::Sha256);
        if (!seen.contains(digest)) {
            seen.insert(digest);
            kept.append(certificate);
        }
    }
    return kept;
}

} // namespace

struct TrustAnchors::Store {
    X509_STORE *store = X509_STORE_new();
    QList<QByteArray> anchors; // DER, each once
    mutable std::once_flag mergedOnce;
    mutable QList<QSslCertificate> merged;

    Store() = default;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    ~Store() { X509_STORE_free(store); }
};

TrustAnchors::TrustAnchors(const QList<QSslCertificate> &anchors)
{
    std::vector<X509Ptr> certificates;
    for (const QSslCertificate &anchor : anchors) {
        if (X509Ptr certificate = toX509(anchor))
            certificates.push_back(std::move(certificate));
    }
    adopt(borrowed(certificates));
}

TrustAnchors TrustAnchors::fromPemFile(const QString &path)
{
    std::vector<X509Ptr> certificates;
    const QByteArray name = QFile::encodeName(path);
    if (BIO *file = BIO_new_file(name.constData(), "r")) {
        while (X509 *certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr))
            certificates.emplace_back(certificate);
        BIO_free(file);
    }
    ERR_clear_error(); // the end of the file reads as an error
    TrustAnchors anchors;
    anchors.adopt(borrowed(certificates));
    return anchors;
}

void TrustAnchors::adopt(const std::vector<X509 *> &certificates)
{
    auto store = std::make_shared<Store>();
    if (!store->store)
        return;
    for (X509 *certificate : certificates) {
        unsigned char *bytes = nullptr;
        const int size = i2d_X509(certificate, &bytes);
        if (size <= 0)
            continue;
        const QByteArray der(reinterpret_cast<const char *>(bytes), size);
        OPENSSL_free(bytes);
        if (!store->anchors.contains(der) && X509_STORE_add_cert(store->store, certificate))
            store->anchors.append(der);
    }
    ERR_clear_error();
    if (store->anchors.isEmpty())
        return;
    // The system's roots stay reachable through this store too, looked up by
    // name when a chain needs one, so a chain that mixes the two verifies as
    // it did when both sat in one store.
    X509_STORE_load_path(store->store, X509_get_default_cert_dir());
    m_store = std::move(store);
}

bool TrustAnchors::settles(const QList<QSslError> &errors, const QList<QSslCertificate> &chain,
                           const QString &host) const
{
    if (!m_store || errors.isEmpty() || chain.isEmpty() || host.isEmpty())
        return false;
    for (const QSslError &error : errors) {
        if (!unknownIssuer(error.error()))
            return false;
    }

    const X509Ptr leaf = toX509(chain.first());
    ChainPtr untrusted(sk_X509_new_null());
    if (!leaf || !untrusted)
        return false;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509Ptr certificate = toX509(chain[i]);
        if (!certificate || !sk_X509_push(untrusted.get(), certificate.get()))
            return false;
        certificate.release(); // the stack owns it now
    }

    const StoreContextPtr context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), m_store->store, leaf.get(), untrusted.get()) != 1)
        return false;
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM *parameters = X509_STORE_CTX_get0_param(context.get());
    if (QHostAddress(host).isNull()) {
        const QByteArray name = QUrl::toAce(host);
        if (name.isEmpty() || X509_VERIFY_PARAM_set1_host(parameters, name.constData(), size_t(name.size())) != 1)
            return false;
    } else if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.toLatin1().constData()) != 1) {
        return false;
    }
    return X509_verify_cert(context.get()) == 1;
}

x509_store_st *TrustAnchors::store() const
{
    return m_store ? m_store->store : nullptr;
}

QList<QSslCertificate> TrustAnchors::withSystemStore() const
{
    if (!m_store)
        return {};
    // Read on first use only: most processes never need the list, and the
    // read parses every certificate in the store. Debian's store is reachable
    // under two folders, so half of what it returns are duplicates.
    static const QList<QSslCertificate> system = [] {
        QSet<QByteArray> seen;
        return withoutDuplicates(QSslConfiguration::systemCaCertificates(), seen);
    }();
    std::call_once(m_store->mergedOnce, [this] {
        QSet<QByteArray> seen;
        for (const QSslCertificate &certificate : system)
            seen.insert(certificate.digest(QCryptographicHash::Sha256));
        QList<QSslCertificate> anchors;
        for (const QByteArray &der : m_store->anchors)
            anchors.append(QSslCertificate(der, QSsl::Der));
        m_store->merged = system + withoutDuplicates(anchors, seen);
    });
    return m_store->merged;
}

} // namespace halyard
