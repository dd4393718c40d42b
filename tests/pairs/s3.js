// A local S3-compatible store for the object-store tests, on 127.0.0.1 only.
//   node s3.js PORT DIR
// Port 0 takes a free port. Objects live under DIR; the bucket "velkor-videos" exists from the
// start. Only the access key id is checked (S3RVER): a SigV4 signature, right or wrong, is
// accepted as it comes, so no test here can show a bad signature refused; the signer's own
// known-answer tests stand for that. Prints "pret <port>" once listening; leaves when its standard
// input closes.
'use strict';
const S3rver = require('s3rver');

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
// S3's conditional write, which s3rver lacks: a PUT with "If-None-Match: *" where an object is
// already stored gets 412. Stored keys are followed from the answers of PUT and DELETE.
const stockees = new Set();
const rappel = serveur.callback.bind(serveur);
serveur.callback = () => {
  const servir = rappel();
  return (req, res) => {
    const chemin = decodeURIComponent(req.url.split('?')[0]);
    if (req.method === 'PUT' && req.headers['if-none-match'] === '*' && stockees.has(chemin)) {
      req.resume();
      res.statusCode = 412;
      res.end('<Error><Code>PreconditionFailed</Code></Error>');
      return;
    }
    res.on('finish', () => {
      if (req.method === 'PUT' && res.statusCode === 200) stockees.add(chemin);
      if (req.method === 'DELETE' && res.statusCode < 300) stockees.delete(chemin);
    });
    servir(req, res);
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
