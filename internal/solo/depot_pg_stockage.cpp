#include "internal/solo/depot_stockage.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {
// A NULL key clears the five columns together; an empty type and a zero size are stored NULL.
constexpr std::string_view kMajObjet =
    "UPDATE video SET objet_cle = $2, objet_type = NULLIF($3, ''), objet_taille_octets = NULLIF($4::bigint, 0), "
    "objet_depose_le = $5::timestamptz, objet_reserve_le = $6::timestamptz, maj_le = now() WHERE id = $1::uuid";
// The same write, only while the working copy still holds the key the caller saw ($7 NULL: while
// there is none).
constexpr std::string_view kMajObjetSi =
    "UPDATE video SET objet_cle = $2, objet_type = NULLIF($3, ''), objet_taille_octets = NULLIF($4::bigint, 0), "
    "objet_depose_le = $5::timestamptz, objet_reserve_le = $6::timestamptz, maj_le = now() "
    "WHERE id = $1::uuid AND objet_cle IS NOT DISTINCT FROM $7";
constexpr std::string_view kLibererExpire =
    "UPDATE video SET objet_cle = NULL, objet_type = NULL, objet_taille_octets = NULL, objet_depose_le = NULL, "
    "objet_reserve_le = NULL, maj_le = now() WHERE id = $1::uuid AND objet_cle = $2 AND objet_depose_le IS NULL "
    "AND objet_reserve_le < $3::timestamptz";
// Clearing the thumbnail gives the automatic thumbnails their chance again.
constexpr std::string_view kMajVignette =
    "UPDATE video SET vignette_cle = $2::text, vignette_type = NULLIF($3, ''), "
    "vignette_taille_octets = NULLIF($4::bigint, 0), vignette_depose_le = $5::timestamptz, "
    "vignette_origine = CASE WHEN $2::text IS NULL THEN 'auto' ELSE vignette_origine END, maj_le = now() "
    "WHERE id = $1::uuid";
constexpr std::string_view kMajOrigine = "UPDATE video SET vignette_origine = $2, maj_le = now() WHERE id = $1::uuid";
constexpr std::string_view kRenoncement =
    "UPDATE video SET vignette_impossible_motif = NULLIF($2, ''), "
    "vignette_impossible_le = CASE WHEN $2 = '' THEN NULL ELSE now() END, maj_le = now() WHERE id = $1::uuid";
constexpr std::string_view kReserves =
    "SELECT id::text, compte_id::text, objet_cle, objet_type, objet_reserve_le FROM video "
    "WHERE objet_cle IS NOT NULL AND objet_depose_le IS NULL AND objet_reserve_le < $1::timestamptz";

// The account's row is the one lock of its arrivals: the count and the write that follow are
// serialised per account, whichever server takes them.
constexpr std::string_view kVerrouCompte = "SELECT 1 FROM compte WHERE id = $1::uuid FOR UPDATE";
constexpr std::string_view kAutresArrivees =
    "SELECT count(*), COALESCE(sum(objet_taille_octets), 0)::bigint FROM video "
    "WHERE compte_id = $1::uuid AND id <> $2::uuid AND objet_cle IS NOT NULL AND objet_depose_le IS NOT NULL";

template <class F>
std::expected<std::int64_t, Erreur> avecObjet(const std::optional<video::ObjetVideo>& o, F&& executer) {
  if (!o) {
    return executer(std::optional<std::string>{}, std::string(), std::int64_t{0}, std::optional<video::Instant>{},
                    std::optional<video::Instant>{});
  }
  return executer(std::optional<std::string>(o->Cle), o->TypeContenu, o->TailleOctets, o->DeposeLe, o->ReserveLe);
}
}  // namespace

std::expected<void, Erreur> StockagePg::MajObjetVideo(const Contexte& ctx, const std::string& videoID,
                                                      const std::optional<video::ObjetVideo>& objet) {
  auto n = avecObjet(objet, [&](const auto&... colonnes) { return pool_.Executer(ctx, kMajObjet, videoID, colonnes...); });
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

std::expected<bool, Erreur> StockagePg::MajObjetVideoSi(const Contexte& ctx, const std::string& videoID,
                                                        const std::optional<std::string>& cleEnPlace,
                                                        const std::optional<video::ObjetVideo>& objet) {
  auto n = avecObjet(objet, [&](const auto&... colonnes) {
    return pool_.Executer(ctx, kMajObjetSi, videoID, colonnes..., cleEnPlace);
  });
  if (!n) { return std::unexpected(n.error()); }
  return *n > 0;
}

std::expected<Arrivee, Erreur> StockagePg::ConfirmerObjetVideo(const Contexte& ctx, const std::string& compteID,
                                                               const std::string& videoID, const std::string& cleEnPlace,
                                                               const video::ObjetVideo& arrivee,
                                                               const std::optional<BorneDesCopies>& borne) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (borne) {
    if (auto v = tx->Executer(kVerrouCompte, compteID); !v) { return std::unexpected(v.error()); }
    auto l = pg::LigneDue(tx->UneLigne(kAutresArrivees, compteID, videoID), "décompte des copies");
    if (!l) { return std::unexpected(l.error()); }
    if (l->Entier(0) + 1 > borne->Fichiers || l->Entier(1) + arrivee.TailleOctets > borne->VolumeOctets) {
      return Arrivee::HorsBorne;
    }
  }
  auto n = avecObjet(arrivee, [&](const auto&... colonnes) {
    return tx->Executer(kMajObjetSi, videoID, colonnes..., std::optional<std::string>(cleEnPlace));
  });
  if (!n) { return std::unexpected(n.error()); }
  if (*n == 0) { return Arrivee::ReservationPerdue; }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return Arrivee::Ecrite;
}

std::expected<bool, Erreur> StockagePg::LibererDepotExpire(const Contexte& ctx, const std::string& videoID,
                                                           const std::string& cle, video::Instant limite) {
  auto n = pool_.Executer(ctx, kLibererExpire, videoID, cle, limite);
  if (!n) { return std::unexpected(n.error()); }
  return *n > 0;
}

std::expected<void, Erreur> StockagePg::MajVignetteVideo(const Contexte& ctx, const std::string& videoID,
                                                         const std::optional<video::ObjetVideo>& objet) {
  // A thumbnail has no reservation time: the fifth column is left out.
  auto n = avecObjet(objet, [&](const auto& cle, const auto& type, const auto& taille, const auto& depose,
                                const auto&) { return pool_.Executer(ctx, kMajVignette, videoID, cle, type, taille, depose); });
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

std::expected<void, Erreur> StockagePg::MajVignetteOrigine(const Contexte& ctx, const std::string& videoID,
                                                           std::string_view origine) {
  // Mapped before writing, so the column's constraint never sees a third value.
  auto n = pool_.Executer(ctx, kMajOrigine, videoID, video::OrigineValide(origine));
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

std::expected<void, Erreur> StockagePg::PoserRenoncementVignette(const Contexte& ctx, const std::string& videoID,
                                                                 const std::string& motif) {
  auto n = pool_.Executer(ctx, kRenoncement, videoID, motif);
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

std::expected<std::vector<DepotReserve>, Erreur> StockagePg::DepotsReserves(const Contexte& ctx,
                                                                            video::Instant limite) {
  return pg::Toutes(pool_.Requete(ctx, kReserves, limite), [](const pg::Ligne& l) {
    return DepotReserve{.VideoID = l.Texte(0),
                        .CompteID = l.Texte(1),
                        .Objet = {.Cle = l.Texte(2), .TypeContenu = l.Texte(3), .ReserveLe = l.InstantOpt(4)}};
  });
}

}  // namespace solo
