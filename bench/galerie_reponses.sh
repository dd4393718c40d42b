#!/usr/bin/env bash
# The gallery's answers to a fixed walk of requests, one file each (status line, then body), so that
# two builds of the server can be compared byte for byte on one library (bench/run.sh does it with
# VELKOR_BENCH_BIN_AVANT):
#   bash bench/galerie_reponses.sh http://127.0.0.1:PORT SESSION_TOKEN DIR
# The walk takes its cursors and the filters' identifiers from the answers themselves, so two
# servers that answer alike walk alike, and the first difference shows in the file where it begins:
# both orders and the default one, pages forwards and back by their cursors, backwards from no
# cursor, every filter alone and one with a cursor, limits at their bounds, illegible cursors and
# another order's cursor, and the grouping counts on every axis.
set -euo pipefail
URL=$1 JETON=$2 DOSSIER=$3
mkdir -p "$DOSSIER"
# The files are numbered in the walk's order; a request made inside $( ) cannot count in a variable.
suivant() { printf '%s/%03d-%s' "$DOSSIER" $(($(find "$DOSSIER" -maxdepth 1 -type f | wc -l) + 1)) "$1"; }

# lire NAME QUERY: one request, kept as DIR/NNN-NAME; prints its body.
lire() {
  local f
  f=$(suivant "$1")
  curl -s -o "$f.corps" -w '%{http_code} %{content_type}\n' -H "Cookie: velkor_session=$JETON" "$URL/v0/videos$2" >"$f"
  cat "$f.corps" >>"$f"
  rm -f "$f.corps"
  sed 1d "$f"
}
champ() { jq -r "$1 // empty" 2>/dev/null || true; }

# marcher NAME QUERY: the first page, two pages on, one back from there, and a page going back
# from the first page's own cursor.
marcher() {
  local p1 p2 p3 c
  p1=$(lire "$1-1" "?$2")
  c=$(champ .curseur_avant <<<"$p1")
  [ -n "$c" ] || return 0
  p2=$(lire "$1-2" "?$2&curseur=$c")
  c=$(champ .curseur_avant <<<"$p2")
  if [ -n "$c" ]; then
    p3=$(lire "$1-3" "?$2&curseur=$c")
    c=$(champ .curseur_arriere <<<"$p3")
    [ -n "$c" ] && lire "$1-3-retour" "?$2&curseur=$c&sens=arriere" >/dev/null
  fi
  c=$(champ .curseur_arriere <<<"$p2")
  [ -n "$c" ] && lire "$1-2-retour" "?$2&curseur=$c&sens=arriere" >/dev/null
  return 0
}

for tri in "" "tri=ajout&" "tri=prise&"; do
  nom=${tri%&}; nom=${nom#tri=}; nom=${nom:-defaut}
  marcher "$nom" "${tri}limite=20"
  marcher "$nom-limite1" "${tri}limite=1"
  lire "$nom-sans-curseur-arriere" "?${tri}limite=20&sens=arriere" >/dev/null
done
lire "limite0" "?limite=0" >/dev/null
lire "limite-enorme" "?limite=4294967297" >/dev/null
lire "limite-max" "?limite=100000" >/dev/null

# The filters, on identifiers read from the first page's sheets.
premiere=$(lire "filtres-source" "?limite=5")
prof=$(champ '[.videos[].qualification.profs[]?.id][0]' <<<"$premiere")
lieu=$(champ '[.videos[].qualification.lieu_perso_id | select(. != null)][0]' <<<"$premiere")
evenement=$(champ '[.videos[].qualification.evenement_id | select(. != null)][0]' <<<"$premiere")
ref=$(champ '[.videos[].ref_locale | select(. != null)][0]' <<<"$premiere")
enc() { jq -rn --arg v "$1" '$v | @uri'; }
marcher "niveau" "niveau=avance&limite=20"
marcher "etiquette" "etiquette=$(enc whip)&limite=20"
marcher "danse" "danse=$(enc salsa)&limite=20"
marcher "recherche" "q=$(enc 'passe 3')&limite=20"
marcher "recherche-prof" "q=$(enc Camille)&limite=20&tri=ajout"
[ -n "$prof" ] && marcher "prof" "prof=$prof&limite=20"
[ -n "$lieu" ] && marcher "lieu" "lieu=$lieu&limite=20"
[ -n "$evenement" ] && marcher "evenement" "evenement=$evenement&limite=20"
[ -n "$ref" ] && lire "ref-locale" "?ref_locale=$(enc "$ref")" >/dev/null
marcher "non-datees" "non_datees=true&limite=2"
marcher "combines" "niveau=debutant&danse=$(enc 'lindy hop')&limite=10&tri=ajout"
lire "niveau-refuse" "?niveau=expert" >/dev/null
lire "prof-refuse" "?prof=pas-un-id" >/dev/null

# Refused cursors: illegible, and one of the other order.
lire "curseur-illisible" "?curseur=pas-un-curseur" >/dev/null
lire "curseur-illisible-arriere" "?curseur=%25%25&sens=arriere" >/dev/null
c=$(lire "curseur-ajout-source" "?tri=ajout&limite=3" | champ .curseur_avant)
[ -n "$c" ] && lire "curseur-ajout-sous-prise" "?tri=prise&curseur=$c" >/dev/null

# Across the two ranges of the capture-date order: back from the first undated video into the
# dated ones, then forwards from the last dated video into the undated ones.
d=$(lire "premiere-non-datee" "?non_datees=true&tri=prise&limite=1" | champ .curseur_avant)
if [ -n "$d" ]; then
  e=$(lire "frontiere-arriere" "?tri=prise&limite=3&curseur=$d&sens=arriere" | champ .curseur_avant)
  [ -n "$e" ] && marcher "frontiere-avant" "tri=prise&limite=3&curseur=$e"
fi
for par in prof danse evenement cours lieu niveau etiquette inconnu ""; do
  f=$(suivant "regroupements-${par:-sans}")
  curl -s -o "$f.corps" -w '%{http_code} %{content_type}\n' -H "Cookie: velkor_session=$JETON" \
    "$URL/v0/videos/regroupements?par=$par" >"$f"
  cat "$f.corps" >>"$f"
  rm -f "$f.corps"
done
find "$DOSSIER" -maxdepth 1 -type f | wc -l
