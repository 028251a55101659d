// Prints, as hex, every byte node's own HTTP/2 server sends to a client
// posting one DNS query over cleartext HTTP/2 on loopback, answered with
// the DNS message given as hex. A seed of a real exchange for the HTTP/2
// fuzz target; make_seeds.py runs it.
'use strict';
const http2 = require('http2');
const net = require('net');

const answer = Buffer.from(process.argv[2], 'hex');
const fromServer = [];

const server = http2.createServer();
server.on('stream', (stream) => {
  stream.on('data', () => {});
  stream.on('end', () => {
    stream.respond({ ':status': 200, 'content-type': 'application/dns-message', 'content-length': answer.length });
    stream.end(answer);
  });
});

server.listen(0, '127.0.0.1', () => {
  // A relay between the client and the server keeps what the server says.
  const relay = net.createServer((client) => {
    const upstream = net.connect(server.address().port, '127.0.0.1');
    client.pipe(upstream);
    upstream.on('data', (chunk) => {
      fromServer.push(chunk);
      client.write(chunk);
    });
    upstream.on('error', () => {});
    client.on('error', () => {});
  });
  relay.listen(0, '127.0.0.1', () => {
    const session = http2.connect(`http://127.0.0.1:${relay.address().port}`);
    const request = session.request({
      ':method': 'POST', ':path': '/dns-query', accept: 'application/dns-message',
      'content-type': 'application/dns-message',
    });
    request.on('data', () => {});
    request.on('end', () => {
      // Let the last frames (SETTINGS ACK, WINDOW_UPDATE) pass the relay.
      setTimeout(() => {
        process.stdout.write(Buffer.concat(fromServer).toString('hex') + '\n');
        process.exit(0);
      }, 100);
    });
    request.end(Buffer.from('123401000001000000000000076578616d706c6503636f6d0000010001', 'hex'));
  });
});
