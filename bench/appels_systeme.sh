#!/usr/bin/env bash
# The system calls a small answer costs: each build named serves GET /healthz on the memory store to
# wrk while `strace -c -f` follows all its threads; one table, the calls of each kind divided by the
# requests wrk completed, one column a build. strace slows the server many times over: the rates mean
# nothing here, the calls a request do. Nothing is asserted.
#   bash bench/appels_systeme.sh [--connexions 16] [--duree 5] BINAIRE [BINAIRE…]
set -euo pipefail
CONNEXIONS=16
DUREE=5
while [ $# -gt 0 ]; do
  case "$1" in
    --connexions) CONNEXIONS=$2; shift 2 ;;
    --duree) DUREE=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage : bash bench/appels_systeme.sh [--connexions N] [--duree S] BINAIRE…" >&2; exit 2; }
TRAVAIL=$(mktemp -d)
PID=
fin() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$TRAVAIL"
}
trap fin EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
url=http://127.0.0.1:$port/healthz
fils=$((CONNEXIONS < 4 ? CONNEXIONS : 4))
i=0
for bin in "$@"; do
  i=$((i + 1))
  env -u DATABASE_URL VELKOR_API_ADDR=127.0.0.1:$port VELKOR_API_COOKIE_SECURE=false "$bin" \
    >"$TRAVAIL/serveur-$i.log" 2>&1 &
  PID=$!
  for _ in $(seq 1 600); do curl -sf -o /dev/null "$url" && break; sleep 0.1; done
  wrk -t"$fils" -c"$CONNEXIONS" -d1s "$url" >/dev/null  # the threads' first requests, unmeasured
  strace -c -f -p "$PID" -o "$TRAVAIL/strace-$i" 2>/dev/null &
  trace=$!
  sleep 1  # attached to every thread
  wrk -t"$fils" -c"$CONNEXIONS" -d"${DUREE}s" "$url" |
    sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' >"$TRAVAIL/requetes-$i"
  kill -INT "$trace"
  wait "$trace" 2>/dev/null || true
  kill "$PID"
  wait "$PID" 2>/dev/null || true
  PID=
done
# strace -c: "% time seconds usecs/call calls [errors] syscall", then a dashed line and the total.
perl -e '
  my @bins = @ARGV; my (%appels, @requetes, %noms);
  for my $i (1 .. @bins) {
    open my $r, "<", "'"$TRAVAIL"'/requetes-$i" or die; chomp($requetes[$i] = <$r> // 0);
    open my $t, "<", "'"$TRAVAIL"'/strace-$i" or die;
    while (<$t>) {
      my @c = split;
      next unless @c >= 5 && $c[0] =~ /^[\d.]+$/;
      my $nom = $c[-1];
      $appels{$nom}[$i] = $c[3]; $noms{$nom} += $c[3];
    }
  }
  printf "%-22s", "appels par requête"; printf " %14s", "build $_" for 1 .. @bins; print "\n";
  printf "%-22s", "requêtes"; printf " %14d", $requetes[$_] for 1 .. @bins; print "\n";
  for my $nom (sort { ($a eq "total") <=> ($b eq "total") or $noms{$b} <=> $noms{$a} } keys %noms) {
    printf "%-22s", $nom;
    printf " %14.3f", ($appels{$nom}[$_] // 0) / ($requetes[$_] || 1) for 1 .. @bins;
    print "\n";
  }
  print "build $_ : $bins[$_ - 1]\n" for 1 .. @bins;' "$@"
