// A local S3-compatible store for the object-store tests, on 127.0.0.1 only.
//   node s3.js PORT DIR
// Port 0 takes a free port. Objects live under DIR; the bucket "velkor-videos" exists from the
// start. Requests are checked as a real store checks them (s3_signatures.js): the signature of a
// presigned one, or of one signed in its Authorization header (with its body's hash, and for a
// multi-object delete its checksum), is computed again from what arrived, and a mismatch or an
// expired address gets S3's refusal.
// Prints "pret <port>" once listening; leaves when its standard input closes.
// A test may also program the faults a store may show, with POST /__pannes (JSON, unsigned):
//   {"listages": {"<prefix>": {"cles": [...], "suite": "J"}}, "lotsRefuses": [2]}
// A listing of a prefix named there answers those keys, whatever is stored, truncated with the
// next-page token "suite" when it has one ("*": a new token each page) and whole otherwise; the
// n-th multi-object delete after the programming (counted from 1) is refused whole with 503
// SlowDown. GET /__pannes gives what the server asked since: {"appels", "listages", "lots"} (every
// request, the listings, and each multi-object delete's keys in order). Both are answered only
// once the request's signature checks as S3's would.
'use strict';
const crypto = require('crypto');
const fs = require('fs/promises');
const path = require('path');
const { Readable } = require('stream');
const S3rver = require('s3rver');
const FilesystemStore = require('s3rver/lib/stores/filesystem');
const { refusDeSignature, refusDEnTete, ecrireRefus } = require('./s3_signatures');

const port = Number(process.argv[2] || '0');
const dossier = process.argv[3];
if (!dossier) {
  process.stderr.write('usage : node s3.js PORT DIR\n');
  process.exit(2);
}

// s3rver draws a listing's continuation token with single DES, which OpenSSL 3 leaves out of its
// default provider: every truncated listing would fail. Triple DES with the key three times over
// is the same cipher, byte for byte.
for (const nom of ['createCipheriv', 'createDecipheriv']) {
  const f = crypto[nom];
  crypto[nom] = (algo, cle, iv, ...reste) =>
    algo === 'des' ? f.call(crypto, 'des-ede3-cbc', Buffer.concat([cle, cle, cle]), iv, ...reste)
      : f.call(crypto, algo, cle, iv, ...reste);
}

// s3rver removes a multi-object delete's keys all at once, and each removal then prunes the
// directories it left empty: two keys of one directory race, and the one that lists a directory the
// other has just removed fails the whole call with a 500 a real store never gives. The same removal,
// its pruning stopping at the first directory still holding something and passing over one already
// gone.
FilesystemStore.prototype.deleteObject = async function deleteObject(bucket, key) {
  await Promise.all(['object', 'object.md5', 'metadata.json'].map((sorte) =>
    fs.unlink(this.getResourcePath(bucket, key, sorte)).catch((err) => {
      if (err.code !== 'ENOENT') throw err;
    })));
  const parties = key.split('/');
  parties.pop();  // the last part is the file's own name
  for (; parties.length; parties.pop()) {
    try {
      await fs.rmdir(path.join(this.getBucketPath(bucket), ...parties));
    } catch (err) {
      if (err.code !== 'ENOENT') return;  // ENOTEMPTY: the directories above hold it
    }
  }
};

const serveur = new S3rver({
  address: '127.0.0.1',
  port,
  directory: dossier,
  silent: true,
  vhostBuckets: false,
  configureBuckets: [{ name: 'velkor-videos' }],
});
// The request as s3rver reads it, its body already read here: the same request line and headers,
// and the same bytes.
function rejouer(req, corps) {
  const copie = new Readable({ read() {} });
  for (const nom of ['headers', 'rawHeaders', 'url', 'method', 'httpVersion', 'httpVersionMajor', 'httpVersionMinor',
    'socket', 'connection', 'trailers', 'rawTrailers']) {
    copie[nom] = req[nom];
  }
  copie.push(corps);
  copie.push(null);
  return copie;
}

// The faults programmed and what the server asked, from the last programming on.
let pannes = { listages: {}, lotsRefuses: [] };
let releve = { appels: 0, listages: 0, lots: [] };
let suites = 0;

const echapper = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const desechapper = (t) =>
  t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');

function ecrireXML(res, statut, corps) {
  res.statusCode = statut;
  res.setHeader('Content-Type', 'application/xml');
  res.setHeader('Content-Length', Buffer.byteLength(corps));
  res.end(corps);
}

// The control route, read whole.
function piloter(req, res) {
  const morceaux = [];
  req.on('data', (m) => morceaux.push(m));
  req.on('end', () => {
    if (req.method === 'POST') {
      const lu = JSON.parse(Buffer.concat(morceaux).toString('utf8') || '{}');
      pannes = { listages: lu.listages || {}, lotsRefuses: lu.lotsRefuses || [] };
      releve = { appels: 0, listages: 0, lots: [] };
    }
    const corps = JSON.stringify(releve);
    res.setHeader('Content-Type', 'application/json');
    res.setHeader('Content-Length', Buffer.byteLength(corps));
    res.end(corps);
  });
}

// A signed request the faults answer instead of s3rver: true when it was answered.
function servirEnPanne(req, corps, res) {
  const url = new URL(req.url, 'http://pair');
  const bucket = url.pathname.replace(/^\//, '');
  if (req.method === 'GET' && url.searchParams.get('list-type') === '2') {
    ++releve.listages;
    const prefixe = url.searchParams.get('prefix') || '';
    const p = pannes.listages[prefixe];
    if (!p) return false;
    const suite = p.suite === '*' ? `suite-${++suites}` : p.suite || '';
    const contenus = (p.cles || []).map((k) => `<Contents><Key>${echapper(k)}</Key><Size>1</Size></Contents>`);
    ecrireXML(res, 200,
      '<?xml version="1.0" encoding="UTF-8"?>\n' +
      `<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>${bucket}</Name>` +
      `<Prefix>${echapper(prefixe)}</Prefix><KeyCount>${contenus.length}</KeyCount><MaxKeys>1000</MaxKeys>` +
      `<IsTruncated>${suite ? 'true' : 'false'}</IsTruncated>` +
      (suite ? `<NextContinuationToken>${echapper(suite)}</NextContinuationToken>` : '') +
      `${contenus.join('')}</ListBucketResult>`);
    return true;
  }
  if (req.method === 'POST' && url.searchParams.has('delete')) {
    const cles = [...corps.toString('utf8').matchAll(/<Key>([^<]*)<\/Key>/g)].map((m) => desechapper(m[1]));
    releve.lots.push(cles);
    if (!pannes.lotsRefuses.includes(releve.lots.length)) return false;
    ecrireXML(res, 503,
      '<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>SlowDown</Code>' +
      '<Message>Please reduce your request rate.</Message></Error>');
    return true;
  }
  return false;
}

// A request signed in its header is checked with its body, read whole first (the server sends
// small ones only: a multi-object delete's list).
function servirSigneeEnTete(servir, req, res) {
  const morceaux = [];
  req.on('data', (m) => morceaux.push(m));
  req.on('end', () => {
    const corps = Buffer.concat(morceaux);
    refusDEnTete(req, corps).then(
      (refus) => {
        if (refus) return ecrireRefus(req, res, refus);
        if (!servirEnPanne(req, corps, res)) servir(rejouer(req, corps), res);
      },
      (err) => {
        process.stderr.write(`s3.js : signature non vérifiée : ${err}\n`);
        res.statusCode = 500;
        res.end();
      },
    );
  });
}

const rappel = serveur.callback.bind(serveur);
serveur.callback = () => {
  const servir = rappel();
  return (req, res) => {
    if (req.url.split('?')[0] === '/__pannes') return piloter(req, res);
    ++releve.appels;
    if (/^AWS4-HMAC-SHA256 /.test(req.headers['authorization'] || '')) return servirSigneeEnTete(servir, req, res);
    refusDeSignature(req).then(
      (refus) => {
        if (!refus) return servir(req, res);
        // The body is read to its end first, so that the client reads the answer.
        req.on('end', () => ecrireRefus(req, res, refus));
        req.resume();
      },
      (err) => {
        process.stderr.write(`s3.js : signature non vérifiée : ${err}\n`);
        res.statusCode = 500;
        res.end();
      },
    );
  };
};
serveur.run().then(
  (adresse) => process.stdout.write(`pret ${adresse.port}\n`),
  (err) => {
    process.stderr.write(`s3rver : ${err}\n`);
    process.exit(1);
  },
);
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
