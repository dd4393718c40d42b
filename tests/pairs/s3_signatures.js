// The signature check that s3rver leaves out: each presigned request (X-Amz-Algorithm in its query)
// is signed again with the SDK's own SigV4 signer from what actually arrived, and refused as S3
// refuses it when the signatures differ (a header signed but not sent, or sent with another value,
// such as another Content-Type) or when the address has expired. Requests signed in their
// Authorization header, the server's own, are left to s3rver and to the signer's known-answer tests.
'use strict';
const crypto = require('crypto');
const { SignatureV4 } = require('@smithy/signature-v4');

// s3rver's one account, and the region the tests sign for.
const SECRETS = { S3RVER: 'S3RVER' };
const REGION = 'us-east-1';

// The SDK's hash interface over node's crypto: a key makes it an HMAC.
class Sha256 {
  constructor(secret) {
    this.h = secret ? crypto.createHmac('sha256', secret) : crypto.createHash('sha256');
  }
  update(donnees) {
    this.h.update(donnees);
  }
  async digest() {
    return new Uint8Array(this.h.digest());
  }
}

// S3's URI encoding of one path segment: RFC 3986 unreserved characters kept, the rest %XX.
const encoderSegment = (s) =>
  encodeURIComponent(s).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());

// The decoded query, in order; a name may repeat.
function lireRequete(brute) {
  const paires = [];
  if (!brute) return paires;
  for (const morceau of brute.split('&')) {
    if (!morceau) continue;
    const egal = morceau.indexOf('=');
    const nom = egal < 0 ? morceau : morceau.slice(0, egal);
    const valeur = egal < 0 ? '' : morceau.slice(egal + 1);
    paires.push([decodeURIComponent(nom), decodeURIComponent(valeur)]);
  }
  return paires;
}

// "20130524T000000Z" as a date, or null.
function lireDateAmz(s) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(s || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

const GENERES = new Set([
  'X-Amz-Algorithm',
  'X-Amz-Credential',
  'X-Amz-Date',
  'X-Amz-Expires',
  'X-Amz-SignedHeaders',
  'X-Amz-Signature',
  'X-Amz-Security-Token',
]);

// Null when the request may go on to s3rver; otherwise the S3 error to answer with.
async function refusDeSignature(req, maintenant = new Date()) {
  const [cheminBrut, requeteBrute] = req.url.split(/\?(.*)/s);
  let requete;
  try {
    requete = lireRequete(requeteBrute);
  } catch {
    return { statut: 400, code: 'AuthorizationQueryParametersError', message: 'Error parsing the query string.' };
  }
  const parametre = (nom) => (requete.find(([n]) => n === nom) || [])[1];
  if (parametre('X-Amz-Algorithm') === undefined) return null;

  const fourni = parametre('X-Amz-Signature');
  const [acces] = (parametre('X-Amz-Credential') || '').split('/');
  const date = lireDateAmz(parametre('X-Amz-Date'));
  const expire = Number(parametre('X-Amz-Expires'));
  const signes = parametre('X-Amz-SignedHeaders');
  if (!fourni || !acces || !date || !Number.isInteger(expire) || expire < 1 || expire > 604800 || !signes) {
    return {
      statut: 400,
      code: 'AuthorizationQueryParametersError',
      message:
        'Query-string authentication version 4 requires the X-Amz-Algorithm, X-Amz-Credential, ' +
        'X-Amz-Signature, X-Amz-Date, X-Amz-SignedHeaders, and X-Amz-Expires parameters.',
    };
  }
  // An unknown key is s3rver's to refuse, with its own error.
  if (!(acces in SECRETS)) return null;
  if (maintenant.getTime() > date.getTime() + expire * 1000) {
    return { statut: 403, code: 'AccessDenied', message: 'Request has expired' };
  }

  // Only the headers the address names are signed again; one of them missing gives another
  // signature, as a header sent with another value does.
  const entetes = {};
  for (const nom of signes.split(';')) {
    const valeur = req.headers[nom];
    if (valeur !== undefined) entetes[nom] = Array.isArray(valeur) ? valeur.join(',') : valeur;
  }
  entetes['x-amz-content-sha256'] = 'UNSIGNED-PAYLOAD';
  const query = {};
  for (const [nom, valeur] of requete) {
    if (GENERES.has(nom)) continue;
    query[nom] = nom in query ? [].concat(query[nom], valeur) : valeur;
  }
  let chemin;
  try {
    chemin = cheminBrut.split('/').map((s) => encoderSegment(decodeURIComponent(s))).join('/');
  } catch {
    return { statut: 400, code: 'InvalidURI', message: "Couldn't parse the specified URI." };
  }
  const signeur = new SignatureV4({
    credentials: { accessKeyId: acces, secretAccessKey: SECRETS[acces] },
    region: REGION,
    service: 's3',
    sha256: Sha256,
    uriEscapePath: false,
  });
  const signee = await signeur.presign(
    { method: req.method, protocol: 'http:', hostname: '', path: chemin, query, headers: entetes },
    {
      signingDate: date,
      expiresIn: expire,
      unsignableHeaders: new Set(['x-amz-content-sha256']),
      unhoistableHeaders: new Set(['x-amz-content-sha256']),
    },
  );
  if (signee.query['X-Amz-Signature'] === fourni) return null;
  return {
    statut: 403,
    code: 'SignatureDoesNotMatch',
    message:
      'The request signature we calculated does not match the signature you provided. ' +
      'Check your key and signing method.',
  };
}

// S3's error document.
function ecrireRefus(req, res, refus) {
  const corps =
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<Error><Code>${refus.code}</Code><Message>${refus.message}</Message>` +
    `<RequestId>${crypto.randomBytes(8).toString('hex').toUpperCase()}</RequestId></Error>`;
  res.statusCode = refus.statut;
  res.setHeader('Content-Type', 'application/xml');
  res.setHeader('Content-Length', Buffer.byteLength(corps));
  res.end(req.method === 'HEAD' ? undefined : corps);
}

module.exports = { refusDeSignature, ecrireRefus };
