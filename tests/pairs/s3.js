// A local S3-compatible store for the object-store tests, on 127.0.0.1 only.
//   node s3.js PORT DIR
// Port 0 takes a free port. Objects live under DIR; the bucket "velkor-videos" exists from the
// start. Presigned requests are checked as a real store checks them: their signature is computed
// again from what arrived (s3_signatures.js) and a mismatch or an expired address gets S3's 403.
// Requests signed in their Authorization header are checked by s3rver for their access key id only.
// Prints "pret <port>" once listening; leaves when its standard input closes.
'use strict';
const S3rver = require('s3rver');
const { refusDeSignature, ecrireRefus } = require('./s3_signatures');

const port = Number(process.argv[2] || '0');
const dossier = process.argv[3];
if (!dossier) {
  process.stderr.write('usage : node s3.js PORT DIR\n');
  process.exit(2);
}

const serveur = new S3rver({
  address: '127.0.0.1',
  port,
  directory: dossier,
  silent: true,
  vhostBuckets: false,
  configureBuckets: [{ name: 'velkor-videos' }],
});
const rappel = serveur.callback.bind(serveur);
serveur.callback = () => {
  const servir = rappel();
  return (req, res) => {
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
