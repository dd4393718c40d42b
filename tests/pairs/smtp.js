// A real SMTP relay for the mail tests, on 127.0.0.1 only.
//   node smtp.js --port N --utilisateur U --motdepasse P --journal FICHIER
//                [--cle CLE.pem --certificat CERT.pem]   offer STARTTLS, and accept AUTH only after it
//                [--sans-auth]                           offer no AUTH extension at all
//                [--refus-en-echo]                       refuse every AUTH, echoing the credentials in the reply
//                [--echo-apres-auth]                     take AUTH, then refuse MAIL echoing the credentials
// Both echoes write every spelling a relay may use (see echo below), with enhanced status codes.
// Port 0 takes a free port. Prints "pret <port>" once listening; appends one JSON line per received
// message to the journal: envelope, whether the session was encrypted, who authenticated, raw data.
'use strict';
const fs = require('fs');
const { SMTPServer } = require('smtp-server');

const args = process.argv.slice(2);
function option(nom, parDefaut) {
  const i = args.indexOf(nom);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : parDefaut;
}
const port = Number(option('--port', '0'));
const utilisateur = option('--utilisateur', '');
const motDePasse = option('--motdepasse', '');
const journal = option('--journal', '');
const cle = option('--cle', '');
const certificat = option('--certificat', '');
const sansAuth = args.includes('--sans-auth');
const refusEnEcho = args.includes('--refus-en-echo');
const echoApresAuth = args.includes('--echo-apres-auth');
const avecTLS = cle !== '' && certificat !== '';

const desactivees = [];
if (!avecTLS) desactivees.push('STARTTLS');
if (sansAuth) desactivees.push('AUTH');

// As relays do, in one reply: the command written back, its first 20 characters, the password in
// base64, in hexadecimal, in upper case and as typed.
function echo(u, p) {
  const plain = Buffer.from(`\0${u}\0${p}`).toString('base64');
  const octets = Buffer.from(p);
  return `AUTH PLAIN ${plain} lu ${plain.slice(0, 20)} ${octets.toString('base64')} ` +
    `${octets.toString('hex')} ${p.toUpperCase()} pour ${u} / ${p}`;
}

const serveur = new SMTPServer({
  logger: false,
  hideENHANCEDSTATUSCODES: !(refusEnEcho || echoApresAuth),
  banner: 'relais de test',
  disabledCommands: desactivees,
  authMethods: ['PLAIN'],
  authOptional: sansAuth,
  // Without STARTTLS the relay is plain text on the loopback, as a local relay is; with it, AUTH is
  // refused until the session is encrypted.
  allowInsecureAuth: !avecTLS,
  key: avecTLS ? fs.readFileSync(cle) : undefined,
  cert: avecTLS ? fs.readFileSync(certificat) : undefined,
  onAuth(auth, session, rappel) {
    if (refusEnEcho) {
      const e = new Error(`refusee : ${echo(auth.username, auth.password)}`);
      e.responseCode = 535;
      return rappel(e);
    }
    if (auth.method !== 'PLAIN' || auth.username !== utilisateur || auth.password !== motDePasse) {
      const e = new Error('authentification refusée');
      e.responseCode = 535;
      return rappel(e);
    }
    rappel(null, { user: auth.username });
  },
  onMailFrom(adresse, session, rappel) {
    if (!echoApresAuth) return rappel();
    const e = new Error(`expediteur refuse apres ${echo(utilisateur, motDePasse)}`);
    e.responseCode = 550;
    rappel(e);
  },
  onData(flux, session, rappel) {
    const morceaux = [];
    flux.on('data', (m) => morceaux.push(m));
    flux.on('end', () => {
      const ligne = {
        expediteur: session.envelope.mailFrom ? session.envelope.mailFrom.address : null,
        destinataires: session.envelope.rcptTo.map((r) => r.address),
        chiffre: !!session.secure,
        utilisateur: session.user || null,
        donnees: Buffer.concat(morceaux).toString('utf8'),
      };
      if (journal) fs.appendFileSync(journal, JSON.stringify(ligne) + '\n');
      rappel(null, 'recu');
    });
  },
});
serveur.on('error', (e) => process.stderr.write(`smtp de test : ${e.message}\n`));
serveur.listen(port, '127.0.0.1', () => {
  process.stdout.write(`pret ${serveur.server.address().port}\n`);
});
// The test closes our standard input when it is done (or dies): leave with it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
