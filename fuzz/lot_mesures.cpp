// A device's batch of measurements through its handler: what reaches the store is the whole batch,
// each measurement within its bounds and its facts readable JSON; a refused batch reaches nothing.
#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/exiger.hpp"
#include "internal/mesures/mesures_handlers.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/quotas.hpp"

namespace {

void Silence(std::string_view) {}

struct Enregistreur final : mesures::Depot {
  std::optional<std::vector<mesures::Mesure>> recu{};
  std::expected<void, Erreur> Enregistrer(const Contexte&, const std::string& compteID,
                                          const std::vector<mesures::Mesure>& lot, mesures::Instant) override {
    Exiger(compteID == "c1" && !recu);
    recu = lot;
    return {};
  }
  std::expected<std::int64_t, Erreur> Purger(const Contexte&, mesures::Instant) override { return 0; }
  std::expected<std::int64_t, Erreur> OublierCompte(const Contexte&, const std::string&) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RedirigerJournal(Silence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  Enregistreur depot;
  QuotasMemoire quotas;  // one batch an input: the hourly bound is never reached here
  mesures::Handlers h{depot, quotas, [] { return mesures::Instant{}; }};
  Requete r;
  r.Methode = "POST";
  r.Corps = std::string(reinterpret_cast<const char*>(donnees), taille);
  r.EnTetesRecus = {{"Content-Type", "application/json"}};
  Compte c;
  c.ID = "c1";
  Reponse w;
  h.Recevoir(w, r, c);
  const int statut = w.Statut();
  Exiger(statut == 204 || statut == 400 || statut == 413);
  Exiger((statut == 204) == depot.recu.has_value());
  if (!depot.recu) { return 0; }
  Exiger(!depot.recu->empty() && depot.recu->size() <= mesures::LotMax);
  for (const mesures::Mesure& m : *depot.recu) {
    Exiger(!m.Nom.empty() && m.Nom.size() <= mesures::NomMax);
    Exiger(m.Nom.find('\0') == std::string::npos && m.Seance.find('\0') == std::string::npos);
    Exiger(m.A >= 0);
    // The facts reach the store as JSON text the database can read back; numbers may be rounded
    // to the nearest double on the way, so the text itself is not compared.
    boost::system::error_code ec;
    (void)boost::json::parse(m.Faits, ec);
    Exiger(!ec && m.Faits.size() <= mesures::CorpsMax);
  }
  return 0;
}
