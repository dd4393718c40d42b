// The signature check that s3rver leaves out: each presigned request (X-Amz-Algorithm in its query)
// is signed again with the SDK's own SigV4 signer from what actually arrived, and refused as S3
// refuses it when the signatures differ (a header signed but not sent, or sent with another value,
// such as another Content-Type) or when the address has expired. Each request signed in its
// Authorization header, the server's own, is signed again the same way with its body: refused when
// the signatures differ, when x-amz-content-sha256 is missing or is not the body's hash, when its
// date is more than 15 minutes off, and, for a multi-object delete (POST ?delete), when it carries
// neither a Content-MD5 nor an x-amz-checksum-* header, or one that is not the body's.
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

// The request line's raw path and its decoded query; null when the query does not decode.
function lireCible(url) {
  const [cheminBrut, requeteBrute] = url.split(/\?(.*)/s);
  try {
    return { cheminBrut, requete: lireRequete(requeteBrute) };
  } catch {
    return null;
  }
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

const REFUS_SIGNATURE = {
  statut: 403,
  code: 'SignatureDoesNotMatch',
  message:
    'The request signature we calculated does not match the signature you provided. ' +
    'Check your key and signing method.',
};

// The path as SigV4 signs it: each segment decoded, then encoded again; null when it cannot be read.
function cheminCanonique(cheminBrut) {
  try {
    return cheminBrut
      .split('/')
      .map((s) => encoderSegment(decodeURIComponent(s)))
      .join('/');
  } catch {
    return null;
  }
}

function signeurPour(acces) {
  return new SignatureV4({
    credentials: { accessKeyId: acces, secretAccessKey: SECRETS[acces] },
    region: REGION,
    service: 's3',
    sha256: Sha256,
    uriEscapePath: false,
  });
}

// The body checksums S3 takes for a multi-object delete: the header, and the digest it carries.
const EMPREINTES = {
  'content-md5': 'md5',
  'x-amz-checksum-sha256': 'sha256',
  'x-amz-checksum-sha1': 'sha1',
};

// The request signed in its Authorization header, with the body it brought (a Buffer): null when
// it may go on to s3rver, otherwise the S3 error to answer with.
async function refusDEnTete(req, corps, maintenant = new Date()) {
  const autorisation = req.headers['authorization'] || '';
  const m = /^AWS4-HMAC-SHA256 Credential=([^/,\s]+)\/(\d{8})\/([^/,\s]+)\/s3\/aws4_request,\s*SignedHeaders=([a-z0-9;-]+),\s*Signature=([0-9a-f]{64})$/.exec(
    autorisation,
  );
  if (!m) {
    return { statut: 400, code: 'AuthorizationHeaderMalformed', message: 'The authorization header is malformed.' };
  }
  const [, acces, jour, region, signes, fourni] = m;
  // An unknown key is s3rver's to refuse, with its own error.
  if (!(acces in SECRETS)) return null;
  if (region !== REGION) {
    return {
      statut: 400,
      code: 'AuthorizationHeaderMalformed',
      message: `The authorization header is malformed; the region '${region}' is wrong; expecting '${REGION}'`,
    };
  }
  const date = lireDateAmz(req.headers['x-amz-date']);
  if (!date || !signes.split(';').includes('x-amz-date') || !signes.split(';').includes('host')) {
    return { statut: 403, code: 'AccessDenied', message: 'AWS authentication requires a valid Date or x-amz-date header' };
  }
  if (Math.abs(maintenant.getTime() - date.getTime()) > 15 * 60 * 1000) {
    return {
      statut: 403,
      code: 'RequestTimeTooSkewed',
      message: "The difference between the request time and the current time is too large.",
    };
  }
  const empreinte = req.headers['x-amz-content-sha256'];
  if (!empreinte || !signes.split(';').includes('x-amz-content-sha256')) {
    return { statut: 400, code: 'InvalidRequest', message: 'Missing required header for this request: x-amz-content-sha256' };
  }
  if (empreinte !== 'UNSIGNED-PAYLOAD' && empreinte !== crypto.createHash('sha256').update(corps).digest('hex')) {
    return {
      statut: 400,
      code: 'XAmzContentSHA256Mismatch',
      message: "The provided 'x-amz-content-sha256' header does not match what was computed.",
    };
  }

  const cible = lireCible(req.url);
  if (!cible) return { statut: 400, code: 'InvalidArgument', message: 'Error parsing the query string.' };
  const { cheminBrut, requete } = cible;
  const chemin = cheminCanonique(cheminBrut);
  if (chemin === null) return { statut: 400, code: 'InvalidURI', message: "Couldn't parse the specified URI." };
  const entetes = {};
  for (const nom of signes.split(';')) {
    const valeur = req.headers[nom];
    if (valeur !== undefined) entetes[nom] = Array.isArray(valeur) ? valeur.join(',') : valeur;
  }
  const query = {};
  for (const [nom, valeur] of requete) query[nom] = nom in query ? [].concat(query[nom], valeur) : valeur;
  const signee = await signeurPour(acces).sign(
    { method: req.method, protocol: 'http:', hostname: '', path: chemin, query, headers: entetes },
    { signingDate: date },
  );
  const calculee = /Signature=([0-9a-f]{64})$/.exec(signee.headers['authorization'] || '');
  if (!calculee || calculee[1] !== fourni || signee.headers['x-amz-date'] !== req.headers['x-amz-date'] ||
      !jour || DateAmzJour(date) !== jour) {
    return REFUS_SIGNATURE;
  }

  if (req.method === 'POST' && requete.some(([nom]) => nom === 'delete')) {
    const donnees = Object.keys(EMPREINTES).filter((nom) => req.headers[nom] !== undefined);
    const inconnues = Object.keys(req.headers).filter((n) => n.startsWith('x-amz-checksum-') && !(n in EMPREINTES));
    if (inconnues.length > 0) {
      return { statut: 501, code: 'NotImplemented', message: `The test store does not check ${inconnues[0]}.` };
    }
    if (donnees.length === 0) {
      return {
        statut: 400,
        code: 'InvalidRequest',
        message: 'Missing required header for this request: Content-MD5 OR x-amz-checksum-*',
      };
    }
    for (const nom of donnees) {
      if (req.headers[nom] !== crypto.createHash(EMPREINTES[nom]).update(corps).digest('base64')) {
        return nom === 'content-md5'
          ? { statut: 400, code: 'BadDigest', message: 'The Content-MD5 you specified did not match what we received.' }
          : {
              statut: 400,
              code: 'BadDigest',
              message: `The ${nom.slice('x-amz-checksum-'.length).toUpperCase()} you specified did not match the calculated checksum.`,
            };
      }
    }
  }
  return null;
}

// "20130524", the day of the credential's scope.
function DateAmzJour(date) {
  return date.toISOString().slice(0, 10).replace(/-/g, '');
}

// Null when the request may go on to s3rver; otherwise the S3 error to answer with.
async function refusDeSignature(req, maintenant = new Date()) {
  const cible = lireCible(req.url);
  if (!cible) return { statut: 400, code: 'AuthorizationQueryParametersError', message: 'Error parsing the query string.' };
  const { cheminBrut, requete } = cible;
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
  const chemin = cheminCanonique(cheminBrut);
  if (chemin === null) return { statut: 400, code: 'InvalidURI', message: "Couldn't parse the specified URI." };
  const signee = await signeurPour(acces).presign(
    { method: req.method, protocol: 'http:', hostname: '', path: chemin, query, headers: entetes },
    {
      signingDate: date,
      expiresIn: expire,
      unsignableHeaders: new Set(['x-amz-content-sha256']),
      unhoistableHeaders: new Set(['x-amz-content-sha256']),
    },
  );
  if (signee.query['X-Amz-Signature'] === fourni) return null;
  return REFUS_SIGNATURE;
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

module.exports = { refusDeSignature, refusDEnTete, ecrireRefus, Sha256 };
