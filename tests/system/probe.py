#!/usr/bin/env python3
'''Asks a DNS server a new name every INTERVAL for SECONDS and says how long
it went without a good answer: what a program on the machine sees while the
engine is killed and restarted. Every name is new (under the test zone's
wildcard), so no cache on the way can answer for a server that is gone.

  probe.py SERVER SECONDS [INTERVAL_MS]

Prints one JSON object: queries sent, answered (NOERROR with the wildcard's
address), failed (anything else, or nothing within a second), and the
longest gap between two answered queries in milliseconds.
'''

import json
import os
import select
import socket
import struct
import sys
import time

WILDCARD_ADDRESS = bytes([192, 0, 2, 80])
ANSWER_LIMIT = 1.0


def query(ident, name):
    header = struct.pack('!HHHHHH', ident, 0x0100, 1, 0, 0, 0)
    labels = b''.join(bytes([len(part)]) + part.encode() for part in name.split('.')) + b'\0'
    return header + labels + struct.pack('!HH', 1, 1)


def answered_well(message):
    if len(message) < 12:
        return None, False
    ident, flags, _, ancount, _, _ = struct.unpack('!HHHHHH', message[:12])
    return ident, (flags & 0x000f) == 0 and ancount > 0 and WILDCARD_ADDRESS in message


def main():
    server = sys.argv[1]
    seconds = float(sys.argv[2])
    interval = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0.01
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.connect((server, 53))
    sock.setblocking(False)
    run = os.getpid()
    sent = {}       # id -> send time
    good = []       # send times of queries answered well
    failed = 0
    start = time.monotonic()
    next_send = start
    ident = 0
    while True:
        now = time.monotonic()
        if now - start < seconds and now >= next_send:
            ident = (ident + 1) & 0xffff
            sent[ident] = now
            try:
                sock.send(query(ident, f'p{run}-{ident}.w.halyard.test'))
            except OSError:
                pass  # refused while nothing listens: counted as unanswered below
            next_send += interval
        for key in [k for k, when in sent.items() if now - when > ANSWER_LIMIT]:
            del sent[key]
            failed += 1
        if now - start >= seconds and not sent:
            break
        ready, _, _ = select.select([sock], [], [], max(0.0, min(next_send - now, 0.01)))
        if not ready:
            continue
        try:
            message = sock.recv(4096)
        except OSError:
            continue
        key, well = answered_well(message)
        when = sent.pop(key, None)
        if when is None:
            continue
        if well:
            good.append(when)
        else:
            failed += 1
    good.sort()
    gaps = [b - a for a, b in zip(good, good[1:])]
    print(json.dumps({
        'sent': len(good) + failed,
        'answered': len(good),
        'failed': failed,
        'longest_gap_ms': round(max(gaps) * 1000) if gaps else None,
    }))


if __name__ == '__main__':
    main()
