#!/usr/bin/env node
// An HTTPS (HTTP/1.1) and WebSocket peer for the network probes and the
// diagnostics run: the probe service's paths plus the misbehaviour a real
// service would not show on purpose.
//
//   node probe_fixture.js CERT_DIR [CERT_NAME] [PORTAL]
//
// Listens on 127.0.0.1 at a free port and prints "PORT <n>", then
// "REQUEST <path> <user-agent>" for every request. With PORTAL set to
// "portal", /probe/generate_204 answers 302 like a captive portal does.
'use strict';
const fs = require('fs');
const path = require('path');
const https = require('https');
const crypto = require('crypto');

const [certDir, certName = 'server', portal = ''] = process.argv.slice(2);
const key = fs.readFileSync(path.join(certDir, certName + '.key'));
const cert = fs.readFileSync(path.join(certDir, certName + '.pem'));
const log = (line) => process.stdout.write(line + '\n');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function answer(req, res) {
  switch (req.url) {
    case '/probe/generate_204':
      if (portal === 'portal') {
        res.writeHead(302, { location: '/login' });
        return res.end();
      }
      res.writeHead(204);
      return res.end();
    case '/probe/reachability':
      res.writeHead(200, { 'content-type': 'text/plain' });
      return res.end('ok');
    case '/probe/where':
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end('{"country":"TR"}');
    case '/where-text':
      res.writeHead(200);
      return res.end('not json');
    case '/where-list':
      res.writeHead(200);
      return res.end('["TR"]');
    case '/trace':
      res.writeHead(200, { 'content-type': 'text/plain' });
      return res.end('fl=12f\nh=example\nip=192.0.2.1\nloc= DE \ntls=TLSv1.3\n');
    case '/trace-without-loc':
      res.writeHead(200);
      return res.end('fl=12f\nh=example\n');
    case '/redirect':
      res.writeHead(302, { location: '/probe/reachability' });
      return res.end();
    case '/missing':
      res.writeHead(404);
      return res.end('not here');
    case '/unavailable':
      res.writeHead(503);
      return res.end();
    case '/chunks':
      // Ten pieces of 1024 bytes, paced so each arrives on its own.
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      for (let i = 0; i < 10 && !res.destroyed; i++) {
        res.write(Buffer.alloc(1024, 0x61 + i));
        await sleep(40);
      }
      return res.end();
    case '/latin1':
      res.writeHead(200);
      return res.end(Buffer.from([0x6c, 0x6f, 0x63, 0x3d, 0xe9, 0xff]));
    case '/stall-body':
      res.writeHead(200, { 'content-length': '100' });
      return res.write('0123456789'); // and never the rest
    case '/trickle':
      // One byte at a time, each well within a step's limit, for as long
      // as the client listens.
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      while (!res.destroyed && !res.writableEnded) {
        res.write('x');
        await sleep(100);
      }
      return;
    case '/stall-headers':
      return; // the request is never answered
    case '/endless-head':
      // A head that never ends, as fast as the client takes it.
      req.socket.write('HTTP/1.1 200 OK\r\nx-filler: ');
      while (!req.socket.destroyed) {
        req.socket.write(Buffer.alloc(4096, 0x61));
        await sleep(5);
      }
      return;
    case '/redirect-insecure':
      res.writeHead(302, { location: 'http://localhost:1/' });
      return res.end();
    default:
      res.writeHead(404);
      return res.end();
  }
}

function frame(text) {
  const payload = Buffer.from(text);
  return Buffer.concat([Buffer.from([0x81, payload.length]), payload]);
}

function upgrade(req, socket) {
  log('REQUEST ' + req.url + ' ' + (req.headers['user-agent'] || ''));
  const accept = crypto.createHash('sha1')
    .update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
    .digest('base64');
  const switching = 'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n' +
    'Connection: Upgrade\r\nSec-WebSocket-Accept: ' + accept + '\r\n\r\n';
  socket.on('error', () => {});
  switch (req.url) {
    case '/probe/ws':
      // The first message goes out with the handshake answer, as a busy
      // server's might: the client must not miss it.
      socket.write(Buffer.concat([Buffer.from(switching), frame('hello')]));
      break;
    case '/ws-silent':
      socket.write(switching);
      break;
    case '/ws-close':
      socket.write(switching);
      socket.end(Buffer.from([0x88, 0x02, 0x03, 0xe8]));
      break;
    case '/ws-200':
      socket.end('HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok');
      break;
    default:
      socket.end('HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n');
  }
}

const server = https.createServer({ key, cert }, (req, res) => {
  log('REQUEST ' + req.url + ' ' + (req.headers['user-agent'] || ''));
  answer(req, res).catch(() => res.destroy());
});
server.on('upgrade', upgrade);
server.listen(0, '127.0.0.1', () => log('PORT ' + server.address().port));

// A test that dies leaves this server behind, holding whatever it inherited
// (the suite's build lock among them): it goes when its parent does.
const parent = process.ppid;
setInterval(() => { if (process.ppid !== parent) process.exit(0); }, 500).unref();
