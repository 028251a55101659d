#!/bin/sh
# Runs unbound in the foreground serving DoH (HTTP/2) on DOH_PORT and DoT on
# DOT_PORT of 127.0.0.1, with the certificates of make-certs.sh in DIR. It
# answers only from local data: "." is a static zone, so nothing is ever
# looked up on the internet. THREADS (1 when not given) is for the engine
# benchmark, which must not measure this upstream's limits.
#
#   unbound.sh DIR DOH_PORT DOT_PORT [THREADS]
#
# UNBOUND_SERVER_EXTRA, when set, is added to the server section as it
# stands (more interfaces, access rules, a query log).
set -eu
dir=$1
doh_port=$2
dot_port=$3
threads=${4:-1}
# The test zone is authoritative data so that a CNAME is followed by the
# record it points to in the same answer, as a real resolver sends it.
cat > "$dir/halyard.test.zone" <<'ZONE'
$ORIGIN halyard.test.
$TTL 60
@      IN SOA ns.halyard.test. hostmaster.halyard.test. 1 3600 600 86400 60
@      IN NS  ns.halyard.test.
ns     IN A    192.0.2.53
a      IN A    192.0.2.1
a      IN A    192.0.2.2
v6     IN AAAA 2001:db8::6
dual   IN A    192.0.2.3
dual   IN AAAA 2001:db8::3
alias  IN CNAME a
; Four records of 200 bytes: more than a UDP answer without EDNS holds.
big    IN TXT  "0xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
big    IN TXT  "1xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
big    IN TXT  "2xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
big    IN TXT  "3xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
; Every name under w answers, so a benchmark can ask names no cache has seen.
; The long TTL keeps them cached for a whole run.
*.w    3600 IN A 192.0.2.80
ZONE
cat > "$dir/unbound.conf" <<CONF
server:
  username: ""
  chroot: ""
  directory: "$dir"
  do-daemonize: no
  pidfile: ""
  use-syslog: no
  logfile: ""
  verbosity: 0
  num-threads: $threads
  do-ip6: no
  interface: 127.0.0.1@$doh_port
  interface: 127.0.0.1@$dot_port
  https-port: $doh_port
  tls-port: $dot_port
  tls-service-key: "$dir/server.key"
  tls-service-pem: "$dir/server.pem"
  http-endpoint: "/dns-query"
  # A forwarder under load keeps more streams open than the default ten
  # connections allow, and must never meet a rate limit here.
  incoming-num-tcp: 1000
  ip-ratelimit: 0
  ratelimit: 0
  access-control: 127.0.0.0/8 allow
  module-config: "iterator"
  # A stable record order lets tests compare answers in order.
  rrset-roundrobin: no
${UNBOUND_SERVER_EXTRA:-}
  local-zone: "." static
  # Let the test zone through to its authoritative data below.
  local-zone: "halyard.test." transparent
  local-data: "one.one.one.one. 60 IN A 1.1.1.1"
  local-data: "one.one.one.one. 60 IN A 1.0.0.1"
  local-data: "dns.google. 60 IN A 8.8.8.8"
  local-data: "dns.google. 60 IN A 8.8.4.4"
  local-data: "dns.quad9.net. 60 IN A 9.9.9.9"
  local-data: "dns.quad9.net. 60 IN A 149.112.112.112"
auth-zone:
  name: "halyard.test."
  zonefile: "$dir/halyard.test.zone"
  for-downstream: yes
  for-upstream: yes
remote-control:
  control-enable: no
CONF
exec unbound -d -c "$dir/unbound.conf"
