// A real browser on another origin than the API's, going through the API as the front end does.
//   node parcours_front.js '{"port_page": P, "parcours": [{"nom": N, "api": URL, "page": ORIGINE, "secure": B}]}'
// Serves front/index.html on 127.0.0.1:P (under any name that resolves there: localhost too), starts
// the system Chromium once (VELKOR_CHROMIUM, or `chromium` on PATH), and goes through each run's steps
// in a browser context of its own, from the page at ORIGINE against the server at URL; B: whether the
// session cookie must carry Secure. Prints one line per step, "ok N step" or "echec N step : why";
// exits 0 when every step passed, 1 when one failed, 2 when the browser or the page did not start.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { chromium } = require('playwright-core');

const reglages = JSON.parse(process.argv[2] || '{}');
const page = fs.readFileSync(path.join(__dirname, 'front', 'index.html'));

function chromiumDuSysteme() {
  if (process.env.VELKOR_CHROMIUM) return process.env.VELKOR_CHROMIUM;
  for (const dossier of (process.env.PATH || '').split(':')) {
    const chemin = path.join(dossier || '.', 'chromium');
    try {
      fs.accessSync(chemin, fs.constants.X_OK);
      return chemin;
    } catch (e) { /* next folder */ }
  }
  throw new Error('chromium introuvable (ni VELKOR_CHROMIUM ni PATH) : lancer `bash outils/installer.sh`');
}

function verifier(condition, message) {
  if (!condition) throw new Error(message);
}

// An answer read as JSON from the page, with the status and the error text expected.
function refusLisible(r, statut, texte) {
  verifier(r.statut === statut, `statut ${r.statut}, attendu ${statut} : ${JSON.stringify(r)}`);
  verifier(r.json && r.json.error === texte, `corps ${JSON.stringify(r.json ?? r.texte)}, attendu l'erreur « ${texte} »`);
}

const kTaille = 5012;

// The steps of one run, in order; each throws what went wrong. `etat` carries what a step learned
// (the video, the reservation) to those after it.
function etapes(p, onglet, contexte) {
  const email = `front-${p.nom}@exemple.fr`;
  // The function given to evaluate runs in the page, where `appeler` is the page's own.
  const appeler = (methode, chemin, corps) =>
    onglet.evaluate(([m, c, b]) => appeler(m, c, b), [methode, chemin, corps]);
  const cookieDeSession = async () => (await contexte.cookies(p.api)).find((c) => c.name === 'velkor_session');
  const cookieAttendu = async (quand) => {
    const c = await cookieDeSession();
    verifier(c, `aucun cookie velkor_session gardé pour ${p.api} ${quand}`);
    verifier(c.httpOnly, 'cookie lisible par la page (HttpOnly absent)');
    verifier(c.secure === p.secure, `cookie Secure=${c.secure}, attendu ${p.secure}`);
    verifier(c.sameSite === (p.secure ? 'None' : 'Lax'), `cookie SameSite=${c.sameSite}`);
  };
  const etat = {};
  return [
    ['inscription', async () => {
      const r = await appeler('POST', '/v0/auth/inscription', {
        email, mot_de_passe: 'motdepasse', prenom: 'Ana', attestation_18: true, conditions_version: '2026-12',
      });
      verifier(r.statut === 201, `statut ${r.statut} : ${JSON.stringify(r.json ?? r.texte)}`);
      verifier(r.json.email === email, `compte ${JSON.stringify(r.json)}`);
      await cookieAttendu('après l\'inscription');
    }],
    ['moi-sans-session', async () => {
      // The browser forgets the sign-up's session: the sign-in below must set one of its own.
      await contexte.clearCookies();
      const r = await appeler('GET', '/v0/auth/moi');
      verifier(r.statut === 401, `statut ${r.statut}, attendu 401 : ${JSON.stringify(r.json ?? r.texte)}`);
      verifier(r.json && typeof r.json.error === 'string', `corps ${JSON.stringify(r.json ?? r.texte)}`);
    }],
    ['connexion', async () => {
      const r = await appeler('POST', '/v0/auth/connexion', { email, mot_de_passe: 'motdepasse' });
      verifier(r.statut === 200, `statut ${r.statut} : ${JSON.stringify(r.json ?? r.texte)}`);
      await cookieAttendu('après la connexion');
    }],
    ['moi', async () => {
      const r = await appeler('GET', '/v0/auth/moi');
      verifier(r.statut === 200, `statut ${r.statut} : ${JSON.stringify(r.json ?? r.texte)}`);
      verifier(r.json.email === email, `compte ${JSON.stringify(r.json)}`);
    }],
    ['video-creee', async () => {
      const r = await appeler('POST', '/v0/videos', { titre: 'cours du mardi', source: 'fichier', duree_s: 30 });
      verifier(r.statut === 201, `statut ${r.statut} : ${JSON.stringify(r.json ?? r.texte)}`);
      verifier(typeof r.json.id === 'string' && r.json.id !== '', `vidéo ${JSON.stringify(r.json)}`);
      etat.video = r.json.id;
    }],
    ['refus-400', async () => {
      refusLisible(await appeler('POST', '/v0/videos', { titre: ' ', source: 'fichier' }), 400,
                   'titre et source (fichier|youtube) requis');
    }],
    ['refus-404', async () => {
      refusLisible(await appeler('GET', '/v0/videos/video_inconnue/lecture'), 404, 'vidéo introuvable');
    }],
    ['refus-413', async () => {
      // One byte over the listener's bound for this route: refused on its announced length.
      refusLisible(await appeler('POST', '/v0/videos', 'x'.repeat((1 << 20) + 1)), 413,
                   'corps de requête trop volumineux');
    }],
    ['depot-reserve', async () => {
      verifier(etat.video, 'pas de vidéo');
      const r = await appeler('POST', `/v0/videos/${etat.video}/depot`,
                              { type_contenu: 'video/mp4', taille_octets: kTaille });
      verifier(r.statut === 200, `statut ${r.statut} : ${JSON.stringify(r.json ?? r.texte)}`);
      verifier(r.json.methode === 'PUT' && r.json.en_tetes && r.json.en_tetes['Content-Type'] === 'video/mp4',
               `réservation ${JSON.stringify(r.json)}`);
      etat.reservation = r.json;
    }],
    ['octets-envoyes', async () => {
      verifier(etat.reservation, 'pas de réservation');
      const { url, en_tetes } = etat.reservation;
      const r = await onglet.evaluate(([u, e, t]) => deposer(u, e, t), [url, en_tetes, kTaille]);
      verifier(r.statut === 200, `PUT ${url} : statut ${r.statut} ${r.texte}`);
    }],
    ['depot-confirme', async () => {
      verifier(etat.video, 'pas de vidéo');
      const r = await appeler('POST', `/v0/videos/${etat.video}/depot/confirmer`);
      verifier(r.statut === 200, `statut ${r.statut} : ${JSON.stringify(r.json ?? r.texte)}`);
      const s = r.json.stockage || {};
      verifier(s.etat === 'depose' && s.taille_octets === kTaille, `stockage ${JSON.stringify(s)}`);
    }],
    ['octets-relus', async () => {
      verifier(etat.video, 'pas de vidéo');
      const l = await appeler('GET', `/v0/videos/${etat.video}/lecture`);
      verifier(l.statut === 200, `statut ${l.statut} : ${JSON.stringify(l.json ?? l.texte)}`);
      const r = await onglet.evaluate(([u, t]) => relire(u, t), [l.json.url, kTaille]);
      verifier(r.statut === 200 && r.type === 'video/mp4' && r.egaux,
               `GET ${l.json.url} : ${JSON.stringify(r)}`);
    }],
    ['deconnexion', async () => {
      const r = await appeler('POST', '/v0/auth/deconnexion');
      verifier(r.statut === 200, `statut ${r.statut} : ${JSON.stringify(r.json ?? r.texte)}`);
      verifier(!(await cookieDeSession()), 'le cookie de session est resté');
      const moi = await appeler('GET', '/v0/auth/moi');
      verifier(moi.statut === 401, `après la déconnexion, /v0/auth/moi : statut ${moi.statut}`);
    }],
  ];
}

async function parcourir(navigateur, p) {
  const contexte = await navigateur.newContext();
  let echecs = 0;
  try {
    const onglet = await contexte.newPage();
    // Playwright's 30 s would fail a loaded machine's first load, not a fault of the server.
    onglet.setDefaultTimeout(120000);
    const adresse = `${p.page}/?api=${encodeURIComponent(p.api)}`;
    const r = await onglet.goto(adresse);
    if (!r || r.status() !== 200) throw new Error(`page ${adresse} : ${r ? r.status() : 'aucune réponse'}`);
    for (const [nom, etape] of etapes(p, onglet, contexte)) {
      try {
        await etape();
        console.log(`ok ${p.nom} ${nom}`);
      } catch (e) {
        ++echecs;
        // Playwright's message goes on with the page's stack: its first line says what failed.
        console.log(`echec ${p.nom} ${nom} : ${String(e.message || e).split('\n')[0]}`);
      }
    }
  } finally {
    await contexte.close();
  }
  return echecs;
}

async function principal() {
  const serveur = http.createServer((req, res) => {
    if (req.method !== 'GET' || !req.url.startsWith('/?')) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' }).end(page);
  });
  await new Promise((ok, ko) => serveur.once('error', ko).listen(reglages.port_page, '127.0.0.1', ok));
  // The network is closed: nothing that reaches out (updates, sync, QUIC probes) may be tried.
  const navigateur = await chromium.launch({
    executablePath: chromiumDuSysteme(),
    headless: true,
    timeout: 120000,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  let echecs = 0;
  try {
    for (const p of reglages.parcours || []) echecs += await parcourir(navigateur, p);
  } finally {
    await navigateur.close();
    serveur.close();
  }
  return echecs;
}

principal().then(
  (echecs) => process.exit(echecs === 0 ? 0 : 1),
  (e) => {
    console.error(`parcours_front : ${e.stack || e}`);
    process.exit(2);
  });
