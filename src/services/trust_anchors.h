#pragma once

// Certificates trusted on top of the system's store (test CAs, the CLI's
// --ca-file).
//
// The system store stays OpenSSL's on-demand lookup, which reads only the
// root a chain needs. Handing Qt the anchors instead (its only way to add
// some) switches that lookup off: the whole store would be parsed into Qt's
// certificates, a third of a second per read, and installed into every new
// connection's context, a millisecond each. So a handshake runs against the
// system store alone, and only when it fails for want of an issuer does the
// chain the peer sent get checked against these anchors; a chain that passes
// is accepted, anything else fails as before. Verification is never off.

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <memory>
#include <vector>

struct x509_st;       // OpenSSL's X509
struct x509_store_st; // OpenSSL's X509_STORE

namespace halyard {

class TrustAnchors {
public:
    TrustAnchors() = default; // the system store alone
    // Certificates that cannot be read as one are left out.
    TrustAnchors(const QList<QSslCertificate> &anchors); // NOLINT(google-explicit-constructor): a list is anchors
    // The certificates in a PEM file, read by OpenSSL alone: a command that
    // never needs Qt's TLS layer does not pay for loading it.
    static TrustAnchors fromPemFile(const QString &path);

    bool isEmpty() const { return !m_store; }

    // Whether a handshake that failed with `errors` is trusted after all: every
    // error says the issuer is unknown, and `chain` (leaf first, as the peer
    // sent it) leads to one of these anchors, is valid now, and its leaf is
    // for `host` (a name or an address).
    bool settles(const QList<QSslError> &errors, const QList<QSslCertificate> &chain, const QString &host) const;

    // The system store and these anchors as one list, for clients that take
    // only a list (Qt's network access manager). The store is read once per
    // process, duplicates dropped; empty when there are no anchors, which
    // leaves such a client on the on-demand lookup.
    QList<QSslCertificate> withSystemStore() const;

    // For our own OpenSSL connections: the anchors with the system store
    // reachable behind them, looked up on demand. Null when there are none.
    x509_store_st *store() const;

private:
    struct Store;
    void adopt(const std::vector<x509_st *> &certificates);

    std::shared_ptr<const Store> m_store;
};

} // namespace halyard
