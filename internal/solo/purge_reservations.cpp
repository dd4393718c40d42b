#include "internal/solo/purge_reservations.hpp"

#include <chrono>
#include <string>

#include "internal/socle/journal.hpp"
#include "internal/socle/microseconde.hpp"

namespace solo {

namespace {

enum class Verdict { Confirmee, Refusee, Laissee, Echec };

// What an expired reservation asked for again at the key of an arrived copy becomes: the key's
// bytes confirmed when they pass the confirmation's own checks (type, lane's size, the owner's
// tier), written only while the record is still that expired reservation; Refusee when they fail
// or nothing is there, for the caller to free and remove; Laissee when the record moved meanwhile.
Verdict confirmerCeQueLaCleTient(const PurgeDesReservations& h, const Contexte& ctx, MagasinObjets& m,
                                 const DepotReserve& d, video::Instant limite, video::Instant maintenant,
                                 std::string& erreur) {
  auto decrit = m.Decrire(ctx, d.Objet.Cle);
  if (!decrit) {
    if (decrit.error().est(ErrObjetAbsent)) { return Verdict::Refusee; }
    erreur = decrit.error().Message();
    return Verdict::Echec;
  }
  const std::int64_t tailleMax = d.Voie == Voie::Travail ? TailleMaxTravail : TailleMaxVignette;
  if (decrit->TailleOctets > tailleMax || TypeContenuNu(decrit->TypeContenu) != d.Objet.TypeContenu) {
    return Verdict::Refusee;
  }
  std::optional<BorneDesCopies> borne;
  if (d.Voie == Voie::Travail) {
    if (!h.CompteDe) { return Verdict::Echec; }
    auto compte = h.CompteDe(ctx, d.CompteID);
    if (!compte) {
      erreur = compte.error().Message();
      return Verdict::Echec;
    }
    if (!*compte) { return Verdict::Refusee; }
    auto v = h.Lecteur.VideoParID(ctx, d.VideoID);
    if (!v) {
      erreur = v.error().Message();
      return Verdict::Echec;
    }
    if (!*v) { return Verdict::Laissee; }
    auto refus = h.Bornes.RefusALaConfirmation(ctx, **compte, **v, decrit->TailleOctets);
    if (!refus) {
      erreur = refus.error().Message();
      return Verdict::Echec;
    }
    if (*refus) { return Verdict::Refusee; }
    auto b = h.Bornes.BorneDesCopiesDe(ctx, **compte);
    if (!b) {
      erreur = b.error().Message();
      return Verdict::Echec;
    }
    borne = *b;
  }
  const video::ObjetVideo arrivee{.Cle = d.Objet.Cle,
                                  .TypeContenu = d.Objet.TypeContenu,
                                  .TailleOctets = decrit->TailleOctets,
                                  .DeposeLe = AuMicroseconde(maintenant)};
  auto ecrit = h.Depot.ConfirmerDepotExpire(ctx, d.Voie, d.CompteID, d.VideoID, limite, arrivee, borne);
  if (!ecrit) {
    erreur = ecrit.error().Message();
    return Verdict::Echec;
  }
  switch (*ecrit) {
    case Arrivee::Ecrite: return Verdict::Confirmee;
    case Arrivee::HorsBorne: return Verdict::Refusee;
    case Arrivee::ReservationPerdue: return Verdict::Laissee;
  }
  return Verdict::Laissee;
}

// A lane that moved to another key left its old key behind; an address signed for it before the
// move (on S3 it cannot be withdrawn) may write there until it expires. Once every such address
// has expired, every key of the lane but the one the record names is removed, and the move is
// forgotten first, by a conditional write, so that a key taken since is never one removed.
void retirerLesClesQuittees(const PurgeDesReservations& h, const Contexte& ctx, MagasinObjets& m,
                            video::Instant maintenant, BilanPurge& bilan) {
  auto quittees = h.Depot.ClesQuitteesAvant(ctx, maintenant - VieMaxAdresseDepot);
  if (!quittees) {
    bilan.Echecs.emplace_back("", quittees.error().Message());
    return;
  }
  for (const ClesQuittees& q : *quittees) {
    auto oubliee = h.Depot.OublierClesQuittees(ctx, q);
    if (!oubliee) {
      bilan.Echecs.emplace_back("", oubliee.error().Message());
      continue;
    }
    if (!*oubliee) { continue; }
    for (Voie voie : {Voie::Travail, Voie::Vignette}) {
      const std::optional<std::string>& gardee = voie == Voie::Travail ? q.CleObjet : q.CleVignette;
      for (const std::string& cle : ClesDeLaVoie(voie, q.CompteID, q.VideoID)) {
        if (gardee && cle == *gardee) { continue; }
        if (auto ok = m.Retirer(ctx, cle); !ok) {
          // Noted for the orphans' purge, or reported: the move is already forgotten.
          if (auto note =
                  h.Orphelins.NoterObjetOrphelin(ctx, cle, "clé quittée, retrait refusé : " + ok.error().Message());
              !note) {
            bilan.Echecs.emplace_back(cle, ok.error().Message());
          }
          continue;
        }
        ++bilan.ClesQuitteesRetirees;
      }
    }
  }
}

}  // namespace

std::expected<BilanPurge, Erreur> PurgeDesReservations::Purger(const Contexte& ctx, video::Instant maintenant) const {
  const video::Instant limite = maintenant - AgeReservationExpiree;
  auto reserves = Depot.DepotsReserves(ctx, limite);
  if (!reserves) { return std::unexpected(reserves.error()); }
  BilanPurge bilan{.Expires = static_cast<std::int64_t>(reserves->size())};
  MagasinObjets* m = Magasin ? Magasin() : nullptr;
  if (m == nullptr) {
    bilan.MagasinDormant = true;
    return bilan;
  }
  for (const DepotReserve& d : *reserves) {
    if (d.Objet.ArriveAvant) {
      // The key may hold the only confirmed bytes of the video: an expiry never removes those.
      std::string erreur;
      const Verdict verdict = confirmerCeQueLaCleTient(*this, ctx, *m, d, limite, maintenant, erreur);
      if (verdict == Verdict::Echec) {
        bilan.Echecs.emplace_back(d.Objet.Cle, erreur.empty() ? "confirmation impossible" : erreur);
        continue;
      }
      if (verdict == Verdict::Confirmee) {
        ++bilan.Reconfirmees;
        continue;
      }
      if (verdict == Verdict::Laissee) {
        ++bilan.Confirmees;
        continue;
      }
    }
    // The record is freed first, and only while it is still this expired reservation: a copy
    // confirmed (or asked for again) since the list was read keeps its bytes. A confirmation that
    // comes after this write finds no reservation and writes nothing.
    auto libere = Depot.LibererDepotExpire(ctx, d.Voie, d.VideoID, d.Objet.Cle, limite);
    if (!libere) {
      bilan.Echecs.emplace_back(d.Objet.Cle, libere.error().Message());
      continue;
    }
    if (!*libere) {
      ++bilan.Confirmees;
      continue;
    }
    if (auto ok = m->Retirer(ctx, d.Objet.Cle); !ok) {
      auto note = Orphelins.NoterObjetOrphelin(ctx, d.Objet.Cle,
                                               "réservation expirée, retrait refusé : " + ok.error().Message());
      if (!note) {
        // Neither removed nor noted: the reservation goes back, so that the key stays known and
        // a later purge tries again. Only where nothing took the place meanwhile.
        std::expected<bool, Erreur> remis = false;
        if (d.Voie == Voie::Travail) {
          remis = Depot.MajObjetVideoSi(ctx, d.VideoID, std::nullopt, d.Objet);
        } else {
          remis = Depot.ReserverDepot(ctx, Voie::Vignette, d.CompteID, d.VideoID, d.Objet, std::nullopt);
        }
        if (!remis || !*remis) { Journal("⚠ réservation expirée {} non rétablie (vidéo {})", d.Objet.Cle, d.VideoID); }
        bilan.Echecs.emplace_back(d.Objet.Cle, ok.error().Message());
        continue;
      }
    }
    ++bilan.Purges;
  }
  retirerLesClesQuittees(*this, ctx, *m, maintenant, bilan);
  return bilan;
}

}  // namespace solo
