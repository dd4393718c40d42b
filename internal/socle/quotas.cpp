#include "internal/socle/quotas.hpp"

#include <algorithm>
#include <string>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"

std::chrono::seconds DelaiDeQuota(std::chrono::system_clock::time_point plusAncienne, std::chrono::seconds fenetre,
                                  std::chrono::system_clock::time_point maintenant) {
  const auto reste = std::chrono::ceil<std::chrono::seconds>(plusAncienne + fenetre - maintenant);
  return std::max(reste, std::chrono::seconds(1));
}

std::expected<Decompte, Erreur> QuotasMemoire::Consommer(const Contexte&, const std::string& compteID, const Quota& q,
                                                         std::chrono::system_clock::time_point maintenant) {
  std::lock_guard verrou(mu_);
  std::vector<note>& notes = notes_[{compteID, std::string(q.Famille)}];
  const auto depuis = maintenant - q.Fenetre;
  std::erase_if(notes, [&](const note& n) { return n.Le <= depuis; });
  if (std::cmp_greater_equal(notes.size(), q.Limite)) {
    const auto plusAncienne = std::min_element(notes.begin(), notes.end(), [](const note& a, const note& b) {
      return a.Le < b.Le;
    });
    return Decompte{.ReessayerDans = DelaiDeQuota(plusAncienne->Le, q.Fenetre, maintenant)};
  }
  notes.push_back({.Ticket = ++dernier_, .Le = maintenant});
  return Decompte{.Admis = true, .Ticket = dernier_};
}

std::expected<void, Erreur> QuotasMemoire::Rendre(const Contexte&, std::int64_t ticket) {
  std::lock_guard verrou(mu_);
  for (auto& [cle, notes] : notes_) {
    if (std::erase_if(notes, [&](const note& n) { return n.Ticket == ticket; }) > 0) { return {}; }
  }
  return {};
}

std::optional<std::int64_t> AdmettreAuQuota(Reponse& w, const Requete& r, DepotQuotas& quotas,
                                            const std::string& compteID, const Quota& q) {
  auto d = quotas.Consommer(r.Ctx(), compteID, q, std::chrono::system_clock::now());
  if (!d) {
    RepondreEchec(w, r, d.error());
    return std::nullopt;
  }
  if (!d->Admis) {
    w.DefinirEnTete("Retry-After", std::to_string(d->ReessayerDans.count()));
    WriteErr(w, 429, q.Message);
    return std::nullopt;
  }
  return d->Ticket;
}

void RendreAuQuota(const Requete& r, DepotQuotas& quotas, std::int64_t ticket) {
  if (auto ok = quotas.Rendre(r.Ctx(), ticket); !ok) { Journaliser(r, ok.error()); }
}
