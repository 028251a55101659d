#!/usr/bin/env python3
"""Writes the seed corpora under corpus/<target>/: small, well-formed inputs
of the shapes each parser meets, from which the fuzzers mutate. Run it again
after changing a shape; the files it writes are checked in. The HTTP/2
exchange captured from node's own server comes from capture-h2.js."""

import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- DNS messages ----------------------------------------------------------

def dns_name(name):
    out = b""
    for label in name.split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def dns_message(flags, questions, answers, authority=(), additional=()):
    head = struct.pack(">HHHHHH", 0x1234, flags, len(questions), len(answers), len(authority), len(additional))
    body = b"".join(questions) + b"".join(answers) + b"".join(authority) + b"".join(additional)
    return head + body


def question(name, qtype=1):
    return dns_name(name) + struct.pack(">HH", qtype, 1)


def record(name_bytes, rtype, rdata, ttl=300):
    return name_bytes + struct.pack(">HHIH", rtype, 1, ttl, len(rdata)) + rdata


POINTER_TO_QUESTION = b"\xc0\x0c"
OPT = b"\0" + struct.pack(">HHIH", 41, 1232, 0, 0)


def dns_seeds():
    q = question("example.com")
    write("dns_wire", "a-two-answers", dns_message(0x8180, [q], [
        record(POINTER_TO_QUESTION, 1, bytes([93, 184, 216, 34])),
        record(POINTER_TO_QUESTION, 1, bytes([192, 0, 2, 7]))], additional=[OPT]))
    write("dns_wire", "aaaa-answer", dns_message(0x8180, [question("example.com", 28)], [
        record(POINTER_TO_QUESTION, 28, bytes.fromhex("20010db8000000000000000000000007"))]))
    # www.example.com CNAME example.com, then its address: a pointer into a name.
    q = question("www.example.com")
    write("dns_wire", "cname-chain", dns_message(0x8180, [q], [
        record(POINTER_TO_QUESTION, 5, b"\xc0\x10"),
        record(b"\xc0\x10", 1, bytes([192, 0, 2, 1]), ttl=60)]))
    soa = dns_name("a.iana-servers.net") + dns_name("noc.dns.icann.org") + struct.pack(">IIIII", 1, 7200, 3600, 1209600, 3600)
    write("dns_wire", "nxdomain-with-soa", dns_message(0x8183, [question("nothing.example")], [],
                                                       authority=[record(b"\xc0\x14", 6, soa)]))
    write("dns_wire", "truncated-flag", dns_message(0x8380, [question("example.com")], []))
    write("dns_wire", "our-query", dns_message(0x0100, [question("example.com")], []))


# --- the standard method codec --------------------------------------------

class Codec:
    def __init__(self):
        self.out = bytearray()

    def size(self, n):
        if n < 254:
            self.out.append(n)
        elif n <= 0xFFFF:
            self.out.append(254)
            self.out += struct.pack("<H", n)
        else:
            self.out.append(255)
            self.out += struct.pack("<I", n)

    def value(self, v):
        if v is None:
            self.out.append(0)
        elif v is True:
            self.out.append(1)
        elif v is False:
            self.out.append(2)
        elif isinstance(v, int):
            if -2**31 <= v < 2**31:
                self.out.append(3)
                self.out += struct.pack("<i", v)
            else:
                self.out.append(4)
                self.out += struct.pack("<q", v)
        elif isinstance(v, float):
            self.out.append(6)
            while len(self.out) % 8:
                self.out.append(0)
            self.out += struct.pack("<d", v)
        elif isinstance(v, str):
            data = v.encode()
            self.out.append(7)
            self.size(len(data))
            self.out += data
        elif isinstance(v, bytes):
            self.out.append(8)
            self.size(len(v))
            self.out += v
        elif isinstance(v, list):
            self.out.append(12)
            self.size(len(v))
            for e in v:
                self.value(e)
        elif isinstance(v, dict):
            self.out.append(13)
            self.size(len(v))
            for k, e in v.items():
                self.value(k)
                self.value(e)
        return self


def encode(*values, envelope=None):
    c = Codec()
    if envelope is not None:
        c.out.append(envelope)
    for v in values:
        c.value(v)
    return bytes(c.out)


def codec_seeds():
    write("standard_codec", "call-set-state", encode("setState", {"state": "on", "label": "Protected"}))
    write("standard_codec", "call-save-doh", encode("saveDoh", {
        "url": "https://dns.quad9.net/dns-query", "servers": ["9.9.9.9", "2620:fe::fe"], "enabled": True}))
    write("standard_codec", "call-no-arguments", encode("load", None))
    write("standard_codec", "success-map", encode({"enabled": False, "hasConfiguration": True, "latency": 12.5,
                                                   "count": 2**40, "raw": b"\x00\x01\xff"}, envelope=0))
    write("standard_codec", "error-with-details", encode("save_failed", "could not write", {"code": 2}, envelope=1))
    write("standard_codec", "error-with-trace", encode("load_failed", None, None, "at main.cpp:12", envelope=1))
    write("standard_codec", "long-string", encode("x" * 300))
    write("standard_codec", "nested-lists", encode([[1, [2.0, [None, -7]]], {1: "a", "b": [True]}]))
    write("standard_codec", "not-implemented", b"")


# --- stored JSON, as the app writes it (compact, key order of toJson) ------

def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def stored(selector, name, value):
    text = value if isinstance(value, str) else compact(value)
    write("stored_json", name, bytes([selector]) + text.encode())


def stored_json_seeds():
    settings = {"mode": "doh", "provider": "quad9", "doh_url": "https://dns.quad9.net/dns-query",
                "dot_host": "dns.quad9.net", "servers": [], "cache": True, "fallback": True, "hijack_detection": True}
    stored(0, "settings-doh", settings)
    stored(0, "settings-custom", dict(settings, mode="custom", provider="cloudflare",
                                      doh_url="https://resolver.example/dns-query", dot_host="dot.example.net",
                                      servers=["192.0.2.53", "2001:db8::53"], cache=False))
    stored(1, "domain-rules", [{"pattern": "ads.example.com", "action": "block", "source": "user"},
                               {"pattern": "*.tracker.example", "action": "allow", "source": "import"}])
    stored(2, "profile-history", [
        {"profile_id": "quad9_doh", "profile_name": "Quad9 over HTTPS", "success": True, "score": 92,
         "tested_at": "2025-03-01T14:05:09.123"},
        {"profile_id": "cloudflare_dot", "profile_name": "Cloudflare over TLS", "success": False, "score": 40,
         "tested_at": "2025-03-01T14:04:58.871250"}])
    stored(3, "profile-cache", {"wifi:TR": "tr_cloudflare_doh", "ethernet:??": "quad9_doh"})
    stored(4, "activity-log", [
        {"time": "2025-03-01T14:05:09.123456", "kind": "engine", "title": "logEngineStarted", "severity": "info"},
        {"time": "2025-03-01T14:06:00.001", "kind": "diagnostics", "title": "logDiagnosticsFinished",
         "detail": "11/14", "severity": "warning"}])
    with open(os.path.join(HERE, "..", "..", "assets", "profiles", "tr_cloudflare_doh.json"), "rb") as f:
        write("stored_json", "profile-file", b"\x05" + f.read())


def dns_configuration_seeds():
    def saved(value):
        return json.dumps(value, indent=2, ensure_ascii=False) + "\n"
    write("dns_configuration", "doh", saved({
        "kind": "doh", "server_url": "https://dns.quad9.net/dns-query",
        "servers": ["9.9.9.9", "149.112.112.112", "2620:fe::fe", "2620:fe::9"],
        "description": "Halyard", "on_demand_rules": []}))
    write("dns_configuration", "dot-host", saved({
        "kind": "doh", "server_url": "", "servers": ["192.0.2.53"], "dot_host": "dot.example.net",
        "description": "Halyard", "on_demand_rules": []}))
    write("dns_configuration", "none", saved({"kind": "none", "description": "", "on_demand_rules": []}))


# --- HTTP/1.1 responses: byte 0 = limit index << 4 | number of piece sizes --

def http1(name, control, sizes, response):
    write("http1_response", name, bytes([control | len(sizes)]) + bytes(sizes) + response)


DNS_ANSWER = None


def http1_seeds():
    body = DNS_ANSWER
    head = b"HTTP/1.1 200 OK\r\ncontent-type: application/dns-message\r\n"
    http1("content-length", 0x20, [], head + b"content-length: %d\r\n\r\n" % len(body) + body)
    http1("content-length-in-pieces", 0x20, [3, 17, 1, 40], head + b"content-length: %d\r\n\r\n" % len(body) + body)
    chunked = head + b"transfer-encoding: chunked\r\n\r\n" + b"%x;ext=1\r\n" % 10 + body[:10] + b"\r\n" + \
        b"%x\r\n" % (len(body) - 10) + body[10:] + b"\r\n0\r\nx-trailer: 1\r\n\r\n"
    http1("chunked-with-trailer", 0x20, [5, 2], chunked)
    http1("continue-then-200", 0x20, [], b"HTTP/1.1 100 Continue\r\n\r\n" + head +
          b"content-length: %d\r\n\r\n" % len(body) + body)
    http1("close-framed", 0x20, [7], head + b"connection: close\r\n\r\n" + body)
    http1("forbidden-small-limit", 0x00, [], b"HTTP/1.1 403 Forbidden\r\ncontent-length: 9\r\n\r\nforbidden")
    http1("two-lengths", 0x10, [], b"HTTP/1.1 200 OK\r\ncontent-length: 4\r\ncontent-length: 4\r\n\r\nabcd")


# --- HTTP/2 frames from the server: byte 0 = number of piece sizes ----------

def frame(ftype, flags, stream, payload):
    return struct.pack(">I", len(payload))[1:] + bytes([ftype, flags]) + struct.pack(">I", stream) + payload


DATA, HEADERS, RST_STREAM, SETTINGS, PING, GOAWAY, WINDOW_UPDATE, CONTINUATION = 0, 1, 3, 4, 6, 7, 8, 9
END_STREAM, ACK, END_HEADERS, PADDED = 0x1, 0x1, 0x4, 0x8


def literal(name_index, value):
    # Literal without indexing, name from the static table.
    return bytes([name_index if name_index < 15 else 0x0F]) + (bytes([name_index - 15]) if name_index >= 15 else b"") + \
        bytes([len(value)]) + value


STATUS_200 = b"\x88"
CONTENT_TYPE = literal(31, b"application/dns-message")


def http2(name, sizes, frames):
    write("http2_response", name, bytes([len(sizes)]) + bytes(sizes) + b"".join(frames))


def http2_seeds():
    body = DNS_ANSWER
    hello = [frame(SETTINGS, 0, 0, struct.pack(">HI", 3, 100)), frame(SETTINGS, ACK, 0, b"")]
    http2("one-data-frame", [], hello + [frame(HEADERS, END_HEADERS, 1, STATUS_200 + CONTENT_TYPE),
                                         frame(DATA, END_STREAM, 1, body)])
    http2("data-in-pieces", [8, 30, 2], hello + [frame(HEADERS, END_HEADERS, 1, STATUS_200 + CONTENT_TYPE),
                                                 frame(DATA, 0, 1, body[:20]), frame(DATA, 0, 1, body[20:]),
                                                 frame(DATA, END_STREAM, 1, b"")])
    http2("padded-and-continued", [], hello + [
        frame(HEADERS, 0, 1, STATUS_200), frame(CONTINUATION, END_HEADERS, 1, CONTENT_TYPE),
        frame(WINDOW_UPDATE, 0, 0, struct.pack(">I", 65536)), frame(PING, 0, 0, b"12345678"),
        frame(DATA, PADDED | END_STREAM, 1, bytes([4]) + body + b"\0" * 4)])
    http2("trailers-end-stream", [], hello + [frame(HEADERS, END_HEADERS, 1, STATUS_200),
                                              frame(DATA, 0, 1, body),
                                              frame(HEADERS, END_HEADERS | END_STREAM, 1, b"\x00\x07x-trail\x01y")])
    http2("status-403", [], hello + [frame(HEADERS, END_HEADERS, 1, b"\x48\x03403"),
                                     frame(DATA, END_STREAM, 1, b"forbidden")])
    http2("stream-reset", [], hello + [frame(HEADERS, END_HEADERS, 1, STATUS_200),
                                       frame(RST_STREAM, 0, 1, struct.pack(">I", 2))])
    http2("goaway", [], hello + [frame(GOAWAY, 0, 0, struct.pack(">II", 0, 0) + b"bye")])
    capture = os.path.join(HERE, "capture-h2.js")
    try:
        captured = subprocess.run(["node", capture, body.hex()], check=True, capture_output=True, timeout=30).stdout
        http2("node-server-exchange", [], [bytes.fromhex(captured.decode().strip())])
    except (OSError, subprocess.SubprocessError) as error:
        print(f"make_seeds: no capture from node's HTTP/2 server ({error}); keeping the old one", file=sys.stderr)


# --- probe server requests: byte 0 bit 0 = country header, bit 1 = small limit

def probe(name, control, request):
    write("probe_request", name, bytes([control]) + request)


def probe_seeds():
    probe("generate-204", 0, b"GET /probe/generate_204 HTTP/1.1\r\nHost: probe.example\r\nUser-Agent: Halyard\r\n\r\n")
    probe("reachability", 0, b"GET /probe/reachability?t=1 HTTP/1.1\r\nHost: probe.example\r\n\r\n")
    probe("where-with-country", 1, b"GET /probe/where HTTP/1.1\r\nHost: probe.example\r\nCF-IPCountry: tr\r\n\r\n")
    probe("where-country-twice", 1, b"GET /probe/where HTTP/1.1\r\ncf-ipcountry: TR\r\nCF-IPCountry: DE\r\n\r\n")
    probe("websocket", 0, b"GET /probe/ws HTTP/1.1\r\nHost: probe.example\r\nUpgrade: websocket\r\n"
          b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    probe("post", 0, b"POST /probe/reachability HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi")
    probe("bad-header-name", 1, b"GET /probe/where HTTP/1.1\r\nCF-IPCountry : TR\r\n\r\n")
    probe("head-over-small-limit", 2, b"GET /probe/generate_204 HTTP/1.1\r\nHost: a-rather-long-host-name.example\r\n\r\n")
    probe("incomplete", 0, b"GET /probe/generate_204 HTTP/1.1\r\nHost: probe")


# --- the DNS helper's arguments, NUL between them --------------------------

def helper_seeds():
    write("helper_args", "apply", b"apply\0https://dns.quad9.net/dns-query")
    write("helper_args", "apply-dot", b"apply-dot\0dot.example.net\0192.0.2.53\0002001:db8::53")
    write("helper_args", "remove", b"remove")
    write("helper_args", "root-remove", b"--root\0/tmp/halyard-root\0remove")
    write("helper_args", "apply-dot-mapped", b"apply-dot\0dns.example.org\0::ffff:192.0.2.1\0fe80::1%eth0")
    write("helper_args", "unknown-verb", b"reboot\0now")


def engine_seeds():
    # What stubs send the engine: plain, with EDNS and DO, other types, mixed
    # case, and the shapes it must refuse.
    opt_do = b"\0" + struct.pack(">HHIH", 41, 4096, 0x8000, 0)
    write("engine_query", "a", dns_message(0x0100, [question("example.com")], []))
    write("engine_query", "aaaa-edns-do", dns_message(0x0100, [question("example.com", 28)], [], additional=[opt_do]))
    write("engine_query", "txt-mixed-case", dns_message(0x0100, [question("WwW.ExAmPle.CoM", 16)], [], additional=[OPT]))
    write("engine_query", "notify", dns_message(0x2000, [question("example.com", 6)], []))
    write("engine_query", "two-questions", dns_message(0x0100, [question("a.example"), question("b.example")], []))
    write("engine_query", "root-ns", dns_message(0x0100, [question(".", 2)], []))
    # What upstreams answer: the engine reads its own question out of each.
    for name in ("a-two-answers", "cname-chain", "nxdomain-with-soa", "truncated-flag"):
        with open(os.path.join(CORPUS, "dns_wire", name), "rb") as f:
            write("engine_answer", name, f.read())
    soa = dns_name("ns.example") + dns_name("hostmaster.example") + struct.pack(">IIIII", 1, 7200, 3600, 1209600, 60)
    write("engine_answer", "nodata-with-soa-and-opt",
          dns_message(0x8180, [question("example.com", 28)], [], authority=[record(b"\xc0\x0c", 6, soa)],
                      additional=[OPT]))


if __name__ == "__main__":
    dns_seeds()
    engine_seeds()
    with open(os.path.join(CORPUS, "dns_wire", "a-two-answers"), "rb") as f:
        DNS_ANSWER = f.read()
    codec_seeds()
    stored_json_seeds()
    dns_configuration_seeds()
    http1_seeds()
    http2_seeds()
    probe_seeds()
    helper_seeds()
