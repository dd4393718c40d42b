#!/usr/bin/env python3
"""What erasing an account and deleting a video cost the object store.

  python3 bench/flots/effacement.py --port 8481 --pair PORT --relais PORT --conninfo CONNINFO
                                    [--videos 10000] [--projeter 10000]

Signs an account up, gives it --videos video records in SQL, every other one with a confirmed working
copy and thumbnail whose bytes are written straight to the S3 peer (--pair); the server reaches the
peer through the delaying relay (--relais, bench/retard_s3.js), which counts its calls. Then:
1. a video posted through the API and never reserved is deleted: the store calls it cost;
2. the account is erased: the time of DELETE /v0/auth/moi, the store calls by kind, the keys left
   under the account's prefix on the peer, and the orphan journal's entries.
With --projeter, the figures are also scaled linearly to that many videos (for a run too long to
make at full size). Nothing is asserted.
"""
import argparse, http.client, json, os, subprocess, time, uuid

from commun import demander, inscrire

ICI = os.path.dirname(os.path.abspath(__file__))
REMPLIR = os.path.join(ICI, "..", "remplir_s3.js")


def psql(conninfo, sql):
    return subprocess.run(["psql", "-qAtX", "-v", "ON_ERROR_STOP=1", conninfo, "-c", sql],
                          check=True, capture_output=True, text=True).stdout.strip()


def compteur(relais, remettre=False):
    c = http.client.HTTPConnection("127.0.0.1", relais, timeout=10)
    c.request("DELETE" if remettre else "GET", "/__retard")
    return json.loads(c.getresponse().read())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pair", type=int, required=True)
    p.add_argument("--relais", type=int, required=True)
    p.add_argument("--conninfo", required=True)
    p.add_argument("--videos", type=int, default=10000)
    p.add_argument("--projeter", type=int, default=0)
    a = p.parse_args()

    email = f"banc-{uuid.uuid4().hex[:8]}@exemple.fr"
    c, cookie = inscrire(a.port, delai=3600, email=email)
    compte = psql(a.conninfo, f"SELECT id FROM compte WHERE email_principal = '{email}'")

    # 1. A video never reserved (before the records: the account then stands at its bound of videos).
    c.request("POST", "/v0/videos", body=json.dumps({"titre": "jamais déposée", "source": "fichier"}),
              headers={"Content-Type": "application/json", "Cookie": cookie})
    vid = json.loads(c.getresponse().read())["id"]
    compteur(a.relais, remettre=True)
    r = demander(c, "DELETE", f"/v0/videos/{vid}", None, cookie)
    print(f"video_jamais_reservee: statut={r.status} appels_magasin={compteur(a.relais)['appels']}")

    # The records, every other one with its two arrived objects; then their bytes on the peer.
    psql(a.conninfo, f"""
      INSERT INTO video (id, compte_id, titre, source, objet_cle, objet_type, objet_taille_octets, objet_depose_le,
                         vignette_cle, vignette_type, vignette_taille_octets, vignette_depose_le, vignette_origine)
      SELECT id, '{compte}', 'banc ' || i, 'fichier',
             CASE WHEN i % 2 = 0 THEN 'u/{compte}/' || id || '/travail.mp4' END,
             CASE WHEN i % 2 = 0 THEN 'video/mp4' END, CASE WHEN i % 2 = 0 THEN 14 END,
             CASE WHEN i % 2 = 0 THEN now() END,
             CASE WHEN i % 2 = 0 THEN 'u/{compte}/' || id || '/vignette.jpg' END,
             CASE WHEN i % 2 = 0 THEN 'image/jpeg' END, CASE WHEN i % 2 = 0 THEN 14 END,
             CASE WHEN i % 2 = 0 THEN now() END, CASE WHEN i % 2 = 0 THEN 'choisie' ELSE 'auto' END
      FROM (SELECT gen_random_uuid() AS id, i FROM generate_series(1, {a.videos}) AS i) AS n""")
    cles = psql(a.conninfo, f"SELECT objet_cle FROM video WHERE compte_id = '{compte}' AND objet_cle IS NOT NULL "
                            f"UNION ALL SELECT vignette_cle FROM video WHERE compte_id = '{compte}' "
                            f"AND vignette_cle IS NOT NULL")
    debut = time.monotonic()
    posees = subprocess.run(["node", REMPLIR, str(a.pair), "poser"], input=cles + "\n", check=True,
                            capture_output=True, text=True).stdout.strip()
    print(f"videos={a.videos} objets_poses={posees} ({time.monotonic() - debut:.1f} s)")

    # 2. The account's erasure.
    compteur(a.relais, remettre=True)
    debut = time.monotonic()
    r = demander(c, "DELETE", "/v0/auth/moi", {"confirmation": "supprimer mon compte"}, cookie)
    duree = time.monotonic() - debut
    appels = compteur(a.relais)
    restes = subprocess.run(["node", REMPLIR, str(a.pair), "compter", f"u/{compte}/"], check=True,
                            capture_output=True, text=True).stdout.strip()
    notes = psql(a.conninfo, "SELECT count(*) FROM objet_orphelin")
    print(f"effacement: statut={r.status} duree={duree:.2f} s appels_magasin={appels['appels']} "
          f"par_sorte={json.dumps(appels['sortes'], sort_keys=True)} cles_restantes={restes} journal={notes}")
    if a.projeter:
        f = a.projeter / a.videos
        print(f"projete_a_{a.projeter}_videos: duree~{duree * f:.0f} s appels_magasin~{appels['appels'] * f:.0f}")


if __name__ == "__main__":
    main()
