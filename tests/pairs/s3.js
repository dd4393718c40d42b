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
serveur.run().then(
  (adresse) => process.stdout.write(`pret ${adresse.port}\n`),
  (err) => {
    process.stderr.write(`s3rver : ${err}\n`);
    process.exit(1);
  },
);
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
