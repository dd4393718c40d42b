/*
 * Keeps a sliding window of weighted notes per account and family, and turns a full window into a
 * 429 with a delay. A handler calls AdmettreAuQuota before its write and keeps the ticket, which
 * RendreAuQuota needs if the write does not happen. In the memory store one mutex covers the notes
 * and the ticket counter, so counting and noting are a single step.
 */
#include "internal/socle/quotas.hpp"

#include <algorithm>
#include <string>

#include "internal/socle/echec.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"

std::chrono::seconds DelaiDeQuota(std::chrono::system_clock::time_point plusAncienne, std::chrono::seconds fenetre,
                                  std::chrono::system_clock::time_point maintenant) {
  // Rounded up so that a retry after the delay does not come too early: 2.3 seconds left gives 3.
  // The floor of one second below covers a note that is just leaving.
  const auto reste = std::chrono::ceil<std::chrono::seconds>(plusAncienne + fenetre - maintenant);
  return std::max(reste, std::chrono::seconds(1));
}

std::expected<Decompte, Erreur> QuotasMemoire::Consommer(const Contexte&, const std::string& compteID, const Quota& q,
                                                         std::chrono::system_clock::time_point maintenant, int poids) {
  std::lock_guard verrou(mu_);
  std::vector<note>& notes = notes_[{compteID, std::string(q.Famille)}];
  const auto depuis = maintenant - q.Fenetre;
  // A note exactly one window old has already left, which agrees with the delay computed from its
  // instant.
  std::erase_if(notes, [&](const note& n) { return n.Le <= depuis; });
  std::int64_t compte = 0;
  for (const note& n : notes) { compte += n.Poids; }
  if (compte + poids > q.Limite) {
    // The oldest notes leave first: the delay is the one of the note whose leaving frees enough.
    std::ranges::sort(notes, {}, &note::Le);
    std::int64_t libere = 0;
    for (const note& n : notes) {
      libere += n.Poids;
      // With a limit of 10, notes of 4 then 5 and a new weight of 3, the total would be 12; the
      // oldest note leaving brings it to 8, so its delay is the answer.
      if (compte - libere + poids <= q.Limite) {
        return Decompte{.ReessayerDans = DelaiDeQuota(n.Le, q.Fenetre, maintenant)};
      }
    }
    // Reached when the weight alone exceeds the limit, even with no note left: the delay is then a
    // whole window.
    return Decompte{.ReessayerDans = DelaiDeQuota(maintenant, q.Fenetre, maintenant)};
  }
  // Only an admitted write leaves a note, so refused attempts do not prolong the wait. Tickets
  // start at 1.
  notes.push_back({.Ticket = ++dernier_, .Le = maintenant, .Poids = poids});
  return Decompte{.Admis = true, .Ticket = dernier_};
}

std::expected<void, Erreur> QuotasMemoire::Rendre(const Contexte&, std::int64_t ticket) {
  std::lock_guard verrou(mu_);
  // The ticket does not tell its account, so every list is searched; the counter is shared by all
  // of them, hence the stop at the first match. A note that has already expired is simply not
  // found.
  for (auto& [cle, notes] : notes_) {
    if (std::erase_if(notes, [&](const note& n) { return n.Ticket == ticket; }) > 0) { return {}; }
  }
  return {};
}

std::expected<std::int64_t, Refus> AdmettreAuQuota(const Requete& r, DepotQuotas& quotas, const std::string& compteID,
                                                   const Quota& q, int poids) {
  auto d = quotas.Consommer(r.Ctx(), compteID, q, std::chrono::system_clock::now(), poids);
  // A store failure is kept apart from a full quota: it goes through RefusEchec and carries no
  // delay.
  if (!d) { return std::unexpected(RefusEchec(r, d.error())); }
  if (!d->Admis) {
    return std::unexpected(Refus{.Statut = 429, .Message = std::string(q.Message), .ReessayerDans = d->ReessayerDans});
  }
  return d->Ticket;
}

void RendreAuQuota(const Requete& r, DepotQuotas& quotas, std::int64_t ticket) {
  if (auto ok = quotas.Rendre(r.Ctx(), ticket); !ok) { Journaliser(r, ok.error()); }
}
