// A local OpenID Connect provider for the sign-in tests, on 127.0.0.1 only.
//   node oidc.js [PORT]
// Port 0 (the default) takes a free port. The provider (oauth2-mock-server) signs its tokens RS256
// with a generated key; its issuer is http://127.0.0.1:PORT. Prints "pret <port>" once listening;
// leaves when its standard input closes.
//
// The same port carries a control surface for the tests, under /__controle/:
//   POST /__controle/prochain     JSON: how to alter the next token answer, once:
//       { "claims": {...}     merged into the ID token's payload (a null value removes the claim),
//         "entete": {...}     merged into its header,
//         "signature": "principale" | "etrangere" | "nouvelle" | "aucune" | "hs256",
//             principale: the published key (default); etrangere: an unpublished key under the
//             published kid; nouvelle: a new key, published from now on, under a new kid;
//             aucune: alg "none" and no signature; hs256: HMAC under a made-up secret,
//         "sansIdToken": true  drop id_token from the answer,
//         "statut": n, "corps": {...}  answer that status and body instead,
//         "redirection": "URL" answer 307 to URL instead }
//   POST /__controle/reglages     JSON { "refuserBasic": bool, "decouverte": {...} }: lasting;
//       refuserBasic answers 401 invalid_client to a client that authenticates with HTTP Basic;
//       decouverte is merged into the configuration document.
//   GET  /__controle/derniere     what the last token request carried, and the hits on /__controle/piege.
//   POST /__controle/reinitialiser  back to the defaults.
'use strict';
const http = require('node:http');
const crypto = require('node:crypto');

const port = Number(process.argv[2] || '0');

const b64u = (buf) => Buffer.from(buf).toString('base64url');
const deb64u = (txt) => JSON.parse(Buffer.from(txt, 'base64url').toString('utf8'));

let prochain = null;
let reglages = {};
let derniere = null;
let piege = 0;
const etrangere = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey;

function lireCorps(req) {
  return new Promise((resolve) => {
    let texte = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { texte += c; });
    req.on('end', () => resolve(texte));
  });
}

function repondre(res, statut, corps) {
  res.writeHead(statut, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(corps));
}

async function main() {
  const { OAuth2Issuer, OAuth2Service } = await import('oauth2-mock-server');
  const issuer = new OAuth2Issuer();
  const principale = await issuer.keys.generate('RS256');
  const service = new OAuth2Service(issuer);

  function signer(entete, charge, maniere) {
    const h = { ...entete };
    let cle = null;
    if (maniere === 'aucune') {
      h.alg = 'none';
    } else if (maniere === 'hs256') {
      h.alg = 'HS256';
    } else if (maniere === 'etrangere') {
      h.alg = 'RS256';
      h.kid = principale.kid;
      cle = etrangere;
    } else {
      h.alg = 'RS256';
      const jwk = maniere === 'nouvelle' ? prochain.cleNouvelle : principale;
      h.kid = (prochain.entete && prochain.entete.kid) || jwk.kid;
      cle = crypto.createPrivateKey({ key: jwk, format: 'jwk' });
    }
    const signe = `${b64u(JSON.stringify(h))}.${b64u(JSON.stringify(charge))}`;
    if (maniere === 'aucune') return `${signe}.`;
    if (maniere === 'hs256') return `${signe}.${b64u(crypto.createHmac('sha256', 'secret-invente').update(signe).digest())}`;
    return `${signe}.${b64u(crypto.sign('sha256', Buffer.from(signe), cle))}`;
  }

  service.on('beforeResponse', (reponse, req) => {
    const auth = req.headers.authorization || '';
    const corps = req.body || {};
    let basic = null;
    if (auth.startsWith('Basic ')) {
      const paire = Buffer.from(auth.slice(6), 'base64').toString('utf8');
      const i = paire.indexOf(':');
      basic = { id: decodeURIComponent(paire.slice(0, i)), secret: decodeURIComponent(paire.slice(i + 1)) };
    }
    derniere = { basic, corps, piege };
    if (reglages.refuserBasic && basic) {
      reponse.statusCode = 401;
      reponse.body = { error: 'invalid_client' };
      return;
    }
    const p = prochain;
    prochain = null;
    if (!p) return;
    if (p.statut !== undefined) {
      reponse.statusCode = p.statut;
      reponse.body = p.corps || {};
      return;
    }
    if (p.sansIdToken) {
      delete reponse.body.id_token;
      return;
    }
    const [h, c] = reponse.body.id_token.split('.');
    const entete = { ...deb64u(h), ...(p.entete || {}) };
    const charge = deb64u(c);
    for (const [k, v] of Object.entries(p.claims || {})) {
      if (v === null) delete charge[k];
      else charge[k] = v;
    }
    prochain = p;  // signer reads the new key from it
    reponse.body.id_token = signer(entete, charge, p.signature || 'principale');
    prochain = null;
  });

  const serveur = http.createServer(async (req, res) => {
    const chemin = req.url.split('?')[0];
    if (chemin.startsWith('/__controle/')) {
      const texte = req.method === 'POST' ? await lireCorps(req) : '';
      const corps = texte ? JSON.parse(texte) : {};
      if (chemin === '/__controle/prochain') {
        prochain = corps;
        if (corps.signature === 'nouvelle') prochain.cleNouvelle = await issuer.keys.generate('RS256');
        return repondre(res, 200, {});
      }
      if (chemin === '/__controle/reglages') {
        reglages = { ...reglages, ...corps };
        return repondre(res, 200, {});
      }
      if (chemin === '/__controle/derniere') return repondre(res, 200, { ...(derniere || {}), piege });
      if (chemin === '/__controle/reinitialiser') {
        prochain = null;
        reglages = {};
        derniere = null;
        piege = 0;
        return repondre(res, 200, {});
      }
      if (chemin === '/__controle/piege') {
        piege += 1;
        return repondre(res, 200, { id_token: 'piege' });
      }
      return repondre(res, 404, {});
    }
    if (chemin === '/token' && req.method === 'POST' && prochain && prochain.redirection) {
      const vers = prochain.redirection;
      prochain = null;
      res.writeHead(307, { Location: vers });
      return res.end();
    }
    if (chemin === '/.well-known/openid-configuration' && reglages.decouverte) {
      return service.openidConfigurationHandler(req, {
        json: (doc) => repondre(res, 200, { ...doc, ...reglages.decouverte }),
      });
    }
    return service.requestHandler(req, res);
  });
  serveur.listen(port, '127.0.0.1', () => {
    const reel = serveur.address().port;
    issuer.url = `http://127.0.0.1:${reel}`;
    process.stdout.write(`pret ${reel}\n`);
  });
}

main().catch((err) => {
  process.stderr.write(`oidc : ${err && err.stack ? err.stack : err}\n`);
  process.exit(1);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
