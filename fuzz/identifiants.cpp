// Public identifiers as they come in paths and bodies, in every declared domain and in one that is
// not: a decoded identifier is always the canonical UUID behind that domain's own prefix.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/exiger.hpp"
#include "internal/socle/ascii.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) { return 0; }
  const std::size_t choix = donnees[0] % (RegistreDomaines.size() + 1);
  const std::string_view texte(reinterpret_cast<const char*>(donnees + 1), taille - 1);
  const Domaine d = choix < RegistreDomaines.size() ? Domaine::Libre(RegistreDomaines[choix].Nom)
                                                     : Domaine::Libre("domaine_inconnu");

  auto uuid = DecoderID(d, texte);
  auto parCorps = IDDuCorps(d, texte);
  Exiger(uuid.has_value() == parCorps.has_value());
  if (uuid) {
    Exiger(choix < RegistreDomaines.size());
    Exiger(*uuid == *parCorps);
    Exiger(UUIDCanonique(*uuid) == *uuid);
    // Only the UUID's letters may differ in case from what was sent.
    const std::string public_ = EncoderID(d, *uuid);
    Exiger(EgalSansCasse(public_, texte));
    Exiger(public_.starts_with(std::string(RegistreDomaines[choix].Prefixe) + "_"));
    Exiger(DecoderID(d, public_).value_or(std::string{}) == *uuid);
  } else {
    Exiger(uuid.error().est(ErrIDInvalide));
  }

  if (auto c = UUIDCanonique(texte)) {
    Exiger(c->size() == 36);
    Exiger(UUIDCanonique(*c) == *c);
  }

  Requete r;
  r.Parametres["id"] = std::string(texte);
  Exiger(IDDeLURL(r, "id", d) == parCorps);
  Exiger(CleDeLURL(r, "id") == texte);
  if (auto etranger = IDEtrangerDeLURL(r, "id", "job")) {
    Exiger(etranger->size() <= 128 && etranger->starts_with("job_") && etranger->size() > 4);
  }
  return 0;
}
