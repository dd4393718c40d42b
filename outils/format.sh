#!/usr/bin/env bash
# The lines of C++ a change touches must read as clang-format 19 writes them under .clang-format.
# Only those lines: the tree is older than that file and is not reformatted in one pass.
#   bash outils/format.sh [BASE]
# The change is what the working tree holds beyond BASE (or VELKOR_FORMAT_BASE). By default BASE is
# HEAD's first parent: on a clone of main, a branch that landed as a merge is checked whole, a
# commit that landed alone is checked alone; several commits landed at once need their base named.
# Renames are followed, so a moved file is checked on the lines its move changed, not all of them.
set -euo pipefail
cd "$(dirname "$0")/.."

outil=clang-format-19
if ! command -v "$outil" >/dev/null; then
  echo "format : $outil absent (bash outils/installer.sh l'installe)" >&2
  exit 2
fi
base=${1:-${VELKOR_FORMAT_BASE:-HEAD^1}}
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  # Passing for want of a base would pass anything: a shallow clone must name one it holds.
  if [ "$(git rev-parse --is-shallow-repository)" = true ] || [ "$base" != "HEAD^1" ]; then
    echo "format : la base $base n'est pas dans ce clone ; la nommer (VELKOR_FORMAT_BASE) ou cloner l'historique" >&2
    exit 2
  fi
  # The repository's first commit: all of it is the change.
  base=$(git hash-object -t tree /dev/null)
fi

# "file --lines=a:b --lines=c:d…" for each C++ file the change adds lines to or removes lines from.
mapfile -t fichiers < <({ git diff -M -U0 --no-color --no-ext-diff --diff-filter=d "$base" -- \
    '*.cpp' '*.hpp' '*.h' '*.cc' |
  awk '/^\+\+\+ b\// { f = substr($0, 7); next }
       /^@@ / { split($3, a, ","); debut = substr(a[1], 2) + 0; n = (a[2] == "") ? 1 : a[2] + 0
                # Lines only removed: the line they leave above is checked, as removing can misformat it.
                if (n == 0) { n = 1 }
                if (debut > 0) { lignes[f] = lignes[f] " --lines=" debut ":" (debut + n - 1) }; next }
       END { for (f in lignes) print f lignes[f] }'
  # A file not yet added is new whole (run by hand before a commit).
  git ls-files --others --exclude-standard -z -- '*.cpp' '*.hpp' '*.h' '*.cc' |
    xargs -0 -r -I{} sh -c 'printf "%s --lines=1:%s\n" "$1" "$(wc -l <"$1")"' _ {}; } | sort)

formate=$(mktemp)
trap 'rm -f "$formate"' EXIT
fautifs=()
for entree in "${fichiers[@]}"; do
  read -r fichier lignes <<<"$entree"
  # shellcheck disable=SC2086 # one --lines=a:b word per range
  "$outil" --style=file $lignes "$fichier" >"$formate"
  if ! diff -u --label "$fichier" --label "$fichier ($outil)" "$fichier" "$formate"; then
    fautifs+=("$outil -i $lignes $fichier")
  fi
done
if [ ${#fautifs[@]} -gt 0 ]; then
  echo "format : ${#fautifs[@]} fichier(s) dont des lignes changées depuis $base ne suivent pas .clang-format" \
       "(ci-dessus, ce que $outil en écrit) ; pour les corriger :" >&2
  printf '  %s\n' "${fautifs[@]}" >&2
  exit 1
fi
echo "format : ${#fichiers[@]} fichier(s) C++ changé(s) depuis $base, leurs lignes changées suivent .clang-format"
