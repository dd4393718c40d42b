// Writes objects straight to the S3 test peer (tests/pairs/s3.js), signed in their header as the
// peer checks them, or counts the keys under a prefix.
//   node bench/remplir_s3.js PORT poser < keys      (one key a line; a few bytes each)
//   node bench/remplir_s3.js PORT compter PREFIX    (prints the number of keys under PREFIX)
'use strict';
const crypto = require('crypto');
const http = require('http');
const path = require('path');
const { SignatureV4 } = require(path.join(__dirname, '../tests/pairs/node_modules/@smithy/signature-v4'));
const { Sha256 } = require('../tests/pairs/s3_signatures');

const port = Number(process.argv[2]);
const ordre = process.argv[3];
const BUCKET = 'velkor-videos';
const hote = `127.0.0.1:${port}`;

const signeur = new SignatureV4({
  service: 's3',
  region: 'us-east-1',
  credentials: { accessKeyId: 'S3RVER', secretAccessKey: 'S3RVER' },
  sha256: Sha256,
  uriEscapePath: false,
});
const agent = new http.Agent({ keepAlive: true, maxSockets: 32 });

function encoder(cle) {
  return cle.split('/').map(encodeURIComponent).join('/');
}

async function envoyer(methode, chemin, requete, corps) {
  const empreinte = crypto.createHash('sha256').update(corps).digest('hex');
  const signee = await signeur.sign({
    method: methode,
    protocol: 'http:',
    hostname: '127.0.0.1',
    port,
    path: chemin,
    query: requete,
    headers: { host: hote, 'x-amz-content-sha256': empreinte, 'content-length': String(corps.length) },
    body: corps,
  });
  const qs = new URLSearchParams(requete).toString();
  return new Promise((ok, ko) => {
    const r = http.request(
      { host: '127.0.0.1', port, method: methode, path: chemin + (qs ? `?${qs}` : ''), headers: signee.headers, agent },
      (rep) => {
        const morceaux = [];
        rep.on('data', (m) => morceaux.push(m));
        rep.on('end', () => ok({ statut: rep.statusCode, corps: Buffer.concat(morceaux).toString() }));
      },
    );
    r.on('error', ko);
    r.end(corps);
  });
}

async function poser() {
  const cles = require('fs').readFileSync(0, 'utf8').split('\n').filter(Boolean);
  let suivante = 0;
  const corps = Buffer.from('octets du banc');
  async function ouvrier() {
    while (suivante < cles.length) {
      const cle = cles[suivante++];
      const r = await envoyer('PUT', `/${BUCKET}/${encoder(cle)}`, {}, corps);
      if (r.statut !== 200) throw new Error(`PUT ${cle} : ${r.statut} ${r.corps}`);
    }
  }
  await Promise.all(Array.from({ length: 32 }, ouvrier));
  process.stdout.write(`${cles.length}\n`);
}

async function compter(prefixe) {
  let n = 0;
  let suite = '';
  for (;;) {
    const requete = { 'list-type': '2', prefix: prefixe };
    if (suite) requete['continuation-token'] = suite;
    const r = await envoyer('GET', `/${BUCKET}`, requete, Buffer.alloc(0));
    if (r.statut !== 200) throw new Error(`liste : ${r.statut} ${r.corps}`);
    n += (r.corps.match(/<Key>/g) || []).length;
    const m = r.corps.match(/<NextContinuationToken>([^<]*)<\/NextContinuationToken>/);
    if (!m) break;
    suite = m[1];
  }
  process.stdout.write(`${n}\n`);
}

(ordre === 'poser' ? poser() : compter(process.argv[4] || '')).then(
  () => process.exit(0),
  (err) => {
    process.stderr.write(`remplir_s3.js : ${err.message}\n`);
    process.exit(1);
  },
);
