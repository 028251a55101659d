#!/bin/sh
# Creates a throw-away test CA and server certificates in DIR:
#   ca.pem                       the anchor the tests trust
#   server.pem / server.key      localhost + 127.0.0.1 and the catalogue resolvers' names
#                                (for upstreams pinned to loopback), signed by ca.pem
#   rogue.pem / rogue.key        same names, signed by a CA nobody trusts
#   expired.pem                  same names, signed by ca.pem, expired yesterday
#   forged.pem                   same names, signed by server.pem, which may not sign
#   wrong-name.pem / .key        only resolver.example, signed by ca.pem
set -eu
dir=$1
cd "$dir"
cat > server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:dns.quad9.net,DNS:cloudflare-dns.com,DNS:dns.google
EXT
make_ca() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
}
sed 's/^subjectAltName=.*/subjectAltName=DNS:resolver.example/' server.ext > wrong-name.ext
make_leaf() {
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$1.key" -out "$1.csr" -subj /CN=localhost 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -out "$1.pem" -days "${3:-2}" -extfile "${4:-server.ext}" 2>/dev/null
}
make_ca ca "Halyard Test CA"
make_ca rogue-ca "Untrusted Test CA"
make_leaf server ca
make_leaf rogue rogue-ca
make_leaf expired ca -1
make_leaf forged server
make_leaf wrong-name ca 2 wrong-name.ext
