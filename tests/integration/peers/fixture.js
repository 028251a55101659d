#!/usr/bin/env node
// Scripted TLS peers for what a real resolver never does on purpose.
//
//   node fixture.js MODE CERT_DIR [CERT_NAME]
//
// Listens on 127.0.0.1 at a free port and prints "PORT <n>". Then it prints
// one line per event the tests look at: CONN (TLS connection accepted),
// GOAWAY (HTTP/2 GOAWAY received), CLOSED (connection ended), REQUEST <json>.
//
// Modes:
//   h2-echo          node's own http2 server; answers 200 with the request's
//                    raw headers, the number of DATA chunks and the body
//   raw-*            a hand-written HTTP/2 server (preface, SETTINGS, one
//                    literal HPACK block) for responses a library would refuse
//                    to send: raw-no-status, raw-bad-status, raw-two-status,
//                    raw-403, raw-multi, raw-stall, raw-big, and the broken
//                    ones: raw-cut (connection ends mid-response), raw-reset
//                    (RST_STREAM), raw-garbage (not HTTP/2 at all)
//   h1-dns, h1-big, h1-stall
//                    HTTPS offering only http/1.1 (no h2); /echo paths answer
//                    with the request as JSON
//   h1raw-chunked, h1raw-endless-head
//                    hand-written HTTP/1.1: a 100 Continue, then the answer in
//                    chunks with an extension and a trailer, split across
//                    writes; or a head that never ends
//   dot-answer, dot-short, dot-pieces, dot-stall, dot-trickle
//                    DNS over TLS
//   lists            blocklists over HTTPS/1.1, one per path (see listRoutes):
//                    good ones with and without validators (answering 304 to
//                    a matching If-None-Match), and broken ones (too large,
//                    cut short, garbage, stalled); REQUEST lines as h1-*
'use strict';
const fs = require('fs');
const path = require('path');
const tls = require('tls');
const http2 = require('http2');
const https = require('https');

const [mode, certDir, certName = 'server'] = process.argv.slice(2);
const key = fs.readFileSync(path.join(certDir, certName + '.key'));
const cert = fs.readFileSync(path.join(certDir, certName + '.pem'));
const log = (line) => process.stdout.write(line + '\n');

// --- DNS -----------------------------------------------------------------

// An answer to `query` carrying A 192.0.2.7 and AAAA 2001:db8::7.
function dnsAnswer(query) {
  let end = 12;
  while (end < query.length && query[end] !== 0) end += query[end] + 1;
  end += 5;  // zero byte, QTYPE, QCLASS
  const header = Buffer.from([0, 0, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0]);
  query.copy(header, 0, 0, 2);
  const a = Buffer.from('c00c000100010000003c0004c0000207', 'hex');
  const aaaa = Buffer.from('c00c001c00010000003c001020010db8000000000000000000000007', 'hex');
  return Buffer.concat([header, query.subarray(12, end), a, aaaa]);
}

// --- hand-written HTTP/2 ---------------------------------------------------

function frame(type, flags, stream, payload) {
  const head = Buffer.alloc(9);
  head.writeUIntBE(payload.length, 0, 3);
  head[3] = type;
  head[4] = flags;
  head.writeUInt32BE(stream, 5);
  return Buffer.concat([head, payload]);
}

// HPACK "literal header field without indexing, new name" for every field;
// names and values here are shorter than 127 bytes.
function headerBlock(fields) {
  const parts = [];
  for (const [name, value] of fields) {
    parts.push(Buffer.from([0, name.length]), Buffer.from(name));
    parts.push(Buffer.from([value.length]), Buffer.from(value));
  }
  return Buffer.concat(parts);
}

const DATA = 0, HEADERS = 1, SETTINGS = 4, GOAWAY = 7;
const END_STREAM = 1, END_HEADERS = 4, ACK = 1;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function rawRespond(socket, body) {
  const send = (type, flags, payload) => {
    if (!socket.destroyed) socket.write(frame(type, flags, 1, payload));
  };
  const answer = dnsAnswer(body);
  switch (mode) {
    case 'raw-no-status':
      send(HEADERS, END_HEADERS, headerBlock([['content-type', 'application/dns-message']]));
      send(DATA, END_STREAM, answer);
      break;
    case 'raw-bad-status':
      send(HEADERS, END_HEADERS, headerBlock([[':status', '2OO']]));
      send(DATA, END_STREAM, answer);
      break;
    case 'raw-two-status':
      send(HEADERS, END_HEADERS, headerBlock([[':status', '500'], [':status', '200']]));
      send(DATA, END_STREAM, answer);
      break;
    case 'raw-403':
      send(HEADERS, END_HEADERS, headerBlock([[':status', '403']]));
      send(DATA, END_STREAM, Buffer.from('forbidden'));
      break;
    case 'raw-multi': {
      send(HEADERS, END_HEADERS, headerBlock([[':status', '200']]));
      const cuts = [0, 5, 30, answer.length];
      for (let i = 0; i < 3; i++) {
        await sleep(30);
        send(DATA, i === 2 ? END_STREAM : 0, answer.subarray(cuts[i], cuts[i + 1]));
      }
      break;
    }
    case 'raw-stall':
      send(HEADERS, END_HEADERS, headerBlock([[':status', '200']]));
      send(DATA, 0, answer.subarray(0, 5));
      break;  // and then nothing, with the connection held open
    case 'raw-big': {
      send(HEADERS, END_HEADERS, headerBlock([[':status', '200']]));
      // Paced so the client's window updates keep us inside flow control;
      // 80,000 bytes in all.
      for (let i = 0; i < 5; i++) {
        await sleep(50);
        send(DATA, i === 4 ? END_STREAM : 0, Buffer.alloc(16000, 0x41));
      }
      break;
    }
    case 'raw-cut':
      send(HEADERS, END_HEADERS, headerBlock([[':status', '200']]));
      send(DATA, 0, answer.subarray(0, 5));
      await sleep(30);
      socket.end();
      break;
    case 'raw-reset': {
      send(HEADERS, END_HEADERS, headerBlock([[':status', '200']]));
      const code = Buffer.alloc(4);
      code.writeUInt32BE(2);  // INTERNAL_ERROR
      send(3, 0, code);       // RST_STREAM
      break;
    }
    case 'raw-garbage':
      socket.write(Buffer.from('HTTP/1.1 200 OK\r\n\r\nthis is not a frame at all'));
      break;
    default:
      throw new Error('unknown mode ' + mode);
  }
}

function rawHttp2(socket) {
  let buffer = Buffer.alloc(0);
  let prefaceSeen = false;
  let body = Buffer.alloc(0);
  let responded = false;
  socket.write(frame(SETTINGS, 0, 0, Buffer.alloc(0)));
  socket.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    if (!prefaceSeen) {
      if (buffer.length < 24) return;
      buffer = buffer.subarray(24);
      prefaceSeen = true;
    }
    while (buffer.length >= 9) {
      const length = buffer.readUIntBE(0, 3);
      if (buffer.length < 9 + length) break;
      const type = buffer[3], flags = buffer[4];
      const stream = buffer.readUInt32BE(5) & 0x7fffffff;
      const payload = buffer.subarray(9, 9 + length);
      buffer = buffer.subarray(9 + length);
      if (type === SETTINGS && !(flags & ACK)) socket.write(frame(SETTINGS, ACK, 0, Buffer.alloc(0)));
      if (type === GOAWAY) log('GOAWAY');
      if (type === DATA && stream === 1) body = Buffer.concat([body, payload]);
      if ((type === DATA || type === HEADERS) && stream === 1 && (flags & END_STREAM) && !responded) {
        responded = true;
        rawRespond(socket, body).catch((e) => log('ERROR ' + e.message));
      }
    }
  });
}

// --- servers ---------------------------------------------------------------

function watch(socket) {
  log('CONN');
  socket.on('close', () => log('CLOSED'));
  socket.on('error', () => {});
}

// A test that dies leaves this server behind, holding whatever it inherited
// (the suite's build lock among them): it goes when its parent does.
const parent = process.ppid;
setInterval(() => { if (process.ppid !== parent) process.exit(0); }, 500).unref();

function listen(server) {
  server.listen(0, '127.0.0.1', () => log('PORT ' + server.address().port));
}

if (mode === 'h2-echo') {
  const server = http2.createSecureServer({ key, cert });
  server.on('secureConnection', watch);
  server.on('session', (session) => session.on('goaway', () => log('GOAWAY')));
  server.on('stream', (stream, headers, flags, rawHeaders) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => {
      const body = Buffer.concat(chunks);
      stream.respond({ ':status': 200, 'content-type': 'application/json' });
      stream.end(JSON.stringify({ rawHeaders, dataChunks: chunks.length, bodyHex: body.toString('hex') }));
    });
  });
  listen(server);
} else if (mode.startsWith('raw-')) {
  const server = tls.createServer({ key, cert, ALPNProtocols: ['h2'] }, rawHttp2);
  server.on('secureConnection', watch);
  listen(server);
} else if (mode.startsWith('h1-')) {
  const server = https.createServer({ key, cert, ALPNProtocols: ['http/1.1'] }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const request = { method: req.method, url: req.url, rawHeaders: req.rawHeaders, bodyHex: body.toString('hex') };
      log('REQUEST ' + JSON.stringify(request));
      if (req.url.startsWith('/echo')) {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(request));
      } else if (mode === 'h1-big') {
        res.writeHead(200, { 'content-type': 'application/dns-message' });
        res.end(Buffer.alloc(70000, 0x41));
      } else if (mode === 'h1-stall') {
        // never answers
      } else {
        res.writeHead(200, { 'content-type': 'application/dns-message' });
        res.end(dnsAnswer(body));
      }
    });
  });
  server.on('secureConnection', watch);
  listen(server);
} else if (mode.startsWith('h1raw-')) {
  const server = tls.createServer({ key, cert, ALPNProtocols: ['http/1.1'] }, (socket) => {
    let buffer = Buffer.alloc(0);
    let answered = false;
    socket.on('error', () => {});
    socket.on('data', async (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      const end = buffer.indexOf('\r\n\r\n');
      if (answered || end < 0) return;
      const length = Number((/content-length: *(\d+)/i.exec(buffer.subarray(0, end).toString()) || [0, 0])[1]);
      if (buffer.length < end + 4 + length) return;
      answered = true;
      const query = buffer.subarray(end + 4, end + 4 + length);
      log('REQUEST ' + JSON.stringify({ head: buffer.subarray(0, end).toString() }));
      if (mode === 'h1raw-endless-head') {
        socket.write('HTTP/1.1 200 OK\r\n');
        const filler = 'x-filler: ' + 'a'.repeat(1000) + '\r\n';
        while (!socket.destroyed) {
          socket.write(filler);
          await sleep(1);
        }
        return;
      }
      const answer = dnsAnswer(query);
      const cut = 5;
      const pieces = [
        'HTTP/1.1 100 Continue\r\n\r\n',
        'HTTP/1.1 200 OK\r\ncontent-type: application/dns-message\r\ntransfer-encoding: chunked\r\n\r\n',
        cut.toString(16) + ';note=split\r\n', answer.subarray(0, cut), '\r\n',
        (answer.length - cut).toString(16) + '\r\n', answer.subarray(cut), '\r\n',
        '0\r\nx-trailer: done\r\n\r\n',
      ];
      for (const piece of pieces) {
        if (socket.destroyed) return;
        socket.write(piece);
        await sleep(10);
      }
      socket.end();
    });
  });
  server.on('secureConnection', watch);
  listen(server);
} else if (mode === 'lists') {
  const hostsList = '# Title: a test list\n127.0.0.1 localhost\n0.0.0.0 0.0.0.0\n' +
    '0.0.0.0 Ads.Example.com.\n0.0.0.0 tracker.example.net # inline comment\n' +
    '0.0.0.0 one.example two.example\n\n0.0.0.0 ads.example.com\n';
  const namesList = (count, tag) => Array.from({ length: count }, (_, i) => `n${i}.${tag}.example`).join('\n') + '\n';
  const garbage = '<html><body>\n' + '||ads.example^$third-party\n'.repeat(50) + 'one.example\n</body></html>\n';
  const etag = '"v1"';
  const listRoutes = {
    '/hosts': (req, res) => {
      if (req.headers['if-none-match'] === etag) {
        res.writeHead(304, { etag });
        res.end();
        return;
      }
      res.writeHead(200, { 'content-type': 'text/plain', etag, 'last-modified': 'Wed, 21 Oct 2015 07:28:00 GMT' });
      res.end(hostsList);
    },
    // No validators: every request is a full download.
    '/plain': (req, res) => { res.writeHead(200, { 'content-type': 'text/plain' }); res.end(namesList(200, 'plain')); },
    '/few': (req, res) => { res.writeHead(200); res.end(namesList(5, 'few')); },
    '/comments-only': (req, res) => { res.writeHead(200); res.end('# nothing here\n\n# at all\n'); },
    '/garbage': (req, res) => { res.writeHead(200); res.end(garbage); },
    '/binary': (req, res) => { res.writeHead(200); res.end(Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 37) % 256))); },
    // 200,000 bytes of good names, with the length declared or in chunks.
    '/big-declared': (req, res) => {
      const body = Buffer.from(namesList(20000, 'big')).subarray(0, 200000);
      res.writeHead(200, { 'content-length': body.length });
      res.end(body);
    },
    '/big-chunked': async (req, res) => {
      res.writeHead(200);
      for (let i = 0; i < 50 && !res.destroyed; i++) {
        res.write(namesList(400, 'chunk' + i));
        await sleep(2);
      }
      res.end();
    },
    // Says 10,000 bytes, sends a few good lines, and hangs up.
    '/cut': async (req, res) => {
      res.writeHead(200, { 'content-length': 10000 });
      res.write(namesList(20, 'cut'));
      await sleep(50);
      res.socket.destroy();
    },
    // Some good lines, then silence with the connection open.
    '/stall': (req, res) => { res.writeHead(200); res.write(namesList(20, 'stall')); },
    '/error': (req, res) => { res.writeHead(500); res.end('no'); },
  };
  const server = https.createServer({ key, cert, ALPNProtocols: ['http/1.1'] }, (req, res) => {
    log('REQUEST ' + JSON.stringify({ method: req.method, url: req.url, rawHeaders: req.rawHeaders }));
    const route = listRoutes[req.url];
    if (!route) {
      res.writeHead(404);
      res.end();
      return;
    }
    Promise.resolve(route(req, res)).catch((e) => log('ERROR ' + e.message));
  });
  server.on('secureConnection', watch);
  listen(server);
} else if (mode.startsWith('dot-')) {
  const server = tls.createServer({ key, cert }, (socket) => {
    let buffer = Buffer.alloc(0);
    let answered = false;
    socket.on('data', async (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (answered || buffer.length < 2 || buffer.length < 2 + buffer.readUInt16BE(0)) return;
      answered = true;
      const query = buffer.subarray(2, 2 + buffer.readUInt16BE(0));
      const answer = dnsAnswer(query);
      const framed = Buffer.concat([Buffer.from([answer.length >> 8, answer.length & 0xff]), answer]);
      if (mode === 'dot-answer') {
        socket.write(framed);
      } else if (mode === 'dot-short') {
        socket.end(framed.subarray(0, 2));
      } else if (mode === 'dot-pieces') {
        // Split inside the length prefix and inside records, then bytes that
        // belong to no message.
        const whole = Buffer.concat([framed, Buffer.from('trailing garbage')]);
        const cuts = [0, 1, 7, 20, framed.length, whole.length];
        for (let i = 0; i + 1 < cuts.length; i++) {
          if (socket.destroyed) return;
          socket.write(whole.subarray(cuts[i], cuts[i + 1]));
          await sleep(30);
        }
      } else if (mode === 'dot-trickle') {
        // One byte every 100 ms: never silent for long, never done.
        for (const byte of framed) {
          if (socket.destroyed) return;
          socket.write(Buffer.from([byte]));
          await sleep(100);
        }
      }  // dot-stall: never answers
    });
  });
  server.on('secureConnection', watch);
  listen(server);
} else {
  console.error('unknown mode ' + mode);
  process.exit(2);
}
