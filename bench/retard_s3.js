// A relay in front of the S3 test peer (tests/pairs/s3.js) that holds every request for a fixed
// delay before passing it on, as a store across a network would, and counts what it passed.
//   node bench/retard_s3.js PORT_DU_PAIR DELAI_MS
// Listens on a free port of 127.0.0.1 and prints "pret <port>". The request goes on unchanged
// (its Host header with it, which the signature covers). GET /__retard answers the counts since the
// last DELETE /__retard, by kind: {"appels":N,"sortes":{"DELETE":…,"liste":…,"lot":…,…}}.
// Leaves when its standard input closes.
'use strict';
const http = require('http');

const pair = Number(process.argv[2]);
const delai = Number(process.argv[3] || '10');
if (!pair) {
  process.stderr.write('usage : node bench/retard_s3.js PORT_DU_PAIR DELAI_MS\n');
  process.exit(2);
}

let appels = 0;
let sortes = {};
function sorte(req) {
  const requete = new URL(req.url, 'http://x').searchParams;
  if (requete.has('list-type')) return 'liste';
  if (req.method === 'POST' && requete.has('delete')) return 'lot';
  return req.method;
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });
const relais = http.createServer((req, res) => {
  if (req.url === '/__retard') {
    if (req.method === 'DELETE') {
      appels = 0;
      sortes = {};
    }
    res.setHeader('Content-Type', 'application/json');
    return res.end(JSON.stringify({ appels, sortes }));
  }
  appels += 1;
  const s = sorte(req);
  sortes[s] = (sortes[s] || 0) + 1;
  req.pause();
  setTimeout(() => {
    const suite = http.request(
      { host: '127.0.0.1', port: pair, method: req.method, path: req.url, headers: req.headers, agent },
      (rep) => {
        res.writeHead(rep.statusCode, rep.headers);
        rep.pipe(res);
      },
    );
    suite.on('error', (err) => {
      res.statusCode = 502;
      res.end(String(err));
    });
    req.pipe(suite);
    req.resume();
  }, delai);
});
relais.keepAliveTimeout = 60000;
relais.listen(0, '127.0.0.1', () => process.stdout.write(`pret ${relais.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
