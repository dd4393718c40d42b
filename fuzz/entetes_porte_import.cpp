// The import gate from its settings to a request's two headers: an armed gate keeps a trimmed secret
// of at least 32 bytes and normalised addresses, a refused one says why without its secret's bytes;
// "Authorization" proves the secret only when it carries it, and the account header names a listed
// address or is refused. The input is five lines: flag, secret, addresses, Authorization, X-Velkor-Compte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fuzz/exiger.hpp"
#include "internal/socle/ascii.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/utf8.hpp"
#include "racine/transverse/porte_import.hpp"

namespace {

std::vector<std::string_view> Lignes(std::string_view s, std::size_t n) {
  std::vector<std::string_view> l;
  while (l.size() + 1 < n) {
    const auto fin = s.find('\n');
    if (fin == std::string_view::npos) { break; }
    l.push_back(s.substr(0, fin));
    s.remove_prefix(fin + 1);
  }
  l.push_back(s);
  l.resize(n);
  return l;
}

// The same secret with every byte between its first and last non-blank replaced.
std::string Masque(std::string_view secret) {
  const std::string_view coeur = RognerEspaces(secret);
  std::string m(secret);
  if (!coeur.empty()) {
    m.replace(static_cast<std::size_t>(coeur.data() - secret.data()), coeur.size(), coeur.size(), 'x');
  }
  return m;
}

bool SansBlanc(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const PointDeCode pc = LirePointDeCode(s, i);
    if (pc.Valide && EspaceUnicode(pc.Valeur)) { return false; }
    i += pc.Octets;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const auto l = Lignes(std::string_view(reinterpret_cast<const char*>(donnees), taille), 5);
  const std::string_view drapeau = l[0], secret = l[1], comptes = l[2], authorization = l[3], compte = l[4];

  auto [porte, description] = construirePorteImport(drapeau, secret, comptes);
  Exiger(!description.empty());
  Exiger(construirePorteImport(drapeau, Masque(secret), comptes).second == description);
  if (!porte) {
    Exiger(description.starts_with("drapeau ") || description.starts_with("secret absent") ||
           description.starts_with("secret trop court") || description.starts_with("aucun compte visé"));
    Exiger(drapeau != "1" || RognerEspaces(secret).size() < kLongueurMinSecretImport ||
           description.starts_with("aucun compte visé"));
    return 0;
  }
  Exiger(drapeau == "1");
  Exiger(porte->secret.size() >= kLongueurMinSecretImport && RognerEspaces(porte->secret) == porte->secret);
  Exiger(porte->secret == RognerEspaces(secret));
  Exiger(!porte->comptes.empty());
  for (const std::string& a : porte->comptes) { Exiger(!a.empty() && NormaliserEmail(a) == a); }
  Exiger(description == fmt::format("armée sur {} compte(s) visé(s)", porte->comptes.size()));

  const std::string& s = porte->secret;
  // A secret with a blank inside is two fields and can never be proven: only the others are checked.
  if (SansBlanc(s)) {
    Exiger(porte->prouveEnTete("Bearer " + s) && porte->prouveEnTete(" bEaReR \t" + s + "  "));
    std::string faux = "Bearer " + s;
    faux.back() = static_cast<char>(faux.back() ^ 1);
    Exiger(!porte->prouveEnTete(faux) && !porte->prouveEnTete("Bearer " + s.substr(0, s.size() - 1)));
    Exiger(!porte->prouveEnTete("Bearer " + s + " " + s) && !porte->prouveEnTete(s));
  }
  if (porte->prouveEnTete(authorization)) {
    const std::string_view a = RognerEspaces(authorization);
    Exiger(EgalSansCasse(a.substr(0, 6), "bearer") && a.ends_with(s) && a.size() > s.size() + 6);
  }

  const std::string adresse = porte->adresseVisee(compte);
  Exiger(NormaliserEmail(adresse) == adresse);
  if (!NormaliserEmail(compte).empty()) {
    Exiger(adresse == NormaliserEmail(compte));
  } else {
    Exiger(adresse == porte->compteUnique());
    Exiger(adresse.empty() == (porte->comptes.size() != 1));
  }
  Exiger(adresse.empty() || porte->comptes.contains(adresse) || !NormaliserEmail(compte).empty());
  return 0;
}
