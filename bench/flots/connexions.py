#!/usr/bin/env python3
"""Latency of a signed-in route while a crowd of clients loops on the sign-in route.

  python3 bench/flots/connexions.py --port 8481 [--clients 320] [--duree 8]

Signs one account up (or in), then for --duree seconds --clients threads each loop
POST /v0/auth/connexion with a wrong password while one thread times GET /v0/auth/moi. Prints the
median, 95th percentile and worst time of /moi, how its answers were spread, and how the sign-ins
were answered. Nothing is asserted: the figures are reported.
"""
import argparse, statistics

from commun import inscrire, moi_sous_la_foule, p95


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8481)
    p.add_argument("--clients", type=int, default=320)
    p.add_argument("--duree", type=float, default=8)
    a = p.parse_args()

    _, cookie = inscrire(a.port, delai=30)
    # Each sign-in of the crowd is refused after its derivation: a wrong password for no account.
    temps, moi, statuts = moi_sous_la_foule(
        a.port, cookie, a.clients,
        ("POST", "/v0/auth/connexion", {"email": "inconnu@exemple.fr", "mot_de_passe": "x" * 12}),
        a.duree, processus=8, delai=30)
    print(f"clients={a.clients} duree={a.duree}s moi: n={len(temps)} mediane={statistics.median(temps):.1f}ms "
          f"p95={p95(temps):.1f}ms pire={temps[-1]:.1f}ms statuts={moi} connexions={statuts}")


if __name__ == "__main__":
    main()
