/*
 * Declares two implementations of the same DepotStockage interface, one over the in-memory state
 * and one over a PostgreSQL pool, so that callers can work against the interface without knowing
 * which store answers. Each class takes its account-usage half from a base built on the same state
 * or pool, and adds the video-record and reservation half itself. Failures come back as an Erreur
 * inside std::expected, and several calls carry a second answer, a bool or an optional, that the
 * caller has to read separately. A change to a signature has to be made in the interface and in
 * both classes, since override rejects a mismatch.
 */
#pragma once
// The storage repository in each store: the working copy's and the thumbnail's columns of the
// video records, the account's usage and the expired reservations.
#include "internal/solo/depot_memoire.hpp"
#include "internal/solo/stockage.hpp"
#include "internal/solo/usage_stockage.hpp"

namespace pg { class Pool; }

namespace solo {

// DepotStockage is a virtual base, so a class that reaches it by several virtual paths still holds
// a single interface subobject. Dropping the keyword here would give such a class two, and make
// conversions to DepotStockage ambiguous.
class StockageMemoire : public virtual DepotStockage, public UsageStockageMemoire {
 public:
  // The base and this class receive the same EtatMemoire, so usage figures and video records are
  // read from one state. Giving them two different ones would split the account's usage from the
  // videos it is about.
  explicit StockageMemoire(EtatMemoire& mem) : UsageStockageMemoire(mem), mem_(mem) {}

  // DepotStockage
  std::expected<void, Erreur> MajObjetVideo(const Contexte& ctx, const std::string& videoID,
                                            const std::optional<video::ObjetVideo>& objet) override;
  // Has the same parameter list as MajObjetVideo, so calling one for the other compiles without a
  // warning.
  std::expected<void, Erreur> MajVignetteVideo(const Contexte& ctx, const std::string& videoID,
                                               const std::optional<video::ObjetVideo>& objet) override;
  std::expected<void, Erreur> MajVignetteOrigine(const Contexte& ctx, const std::string& videoID,
                                                 std::string_view origine) override;
  std::expected<void, Erreur> PoserRenoncementVignette(const Contexte& ctx, const std::string& videoID,
                                                       const std::string& motif) override;
  std::expected<std::vector<DepotReserve>, Erreur> DepotsReserves(const Contexte& ctx, video::Instant limite) override;
  // Starts the paged form of the list that DepotsReserves returns whole; DepotsReservesParIDs then
  // reads further pages by identifier.
  std::expected<DebutDeListe<DepotReserve>, Erreur> DebutDepotsReserves(const Contexte& ctx, video::Instant limite,
                                                                        const BornePage& b) override;
  // The limit is passed again with the identifiers because a reservation may have changed since
  // the list was started: reserveDe answers nothing for an ID that no longer names one expired
  // before it.
  std::expected<std::vector<DepotReserve>, Erreur> DepotsReservesParIDs(const Contexte& ctx, video::Instant limite,
                                                                        const std::vector<std::string>& ids,
                                                                        const BornePage& b) override;
  // Three outcomes: true, false and an Erreur. Testing the expected in a condition only rules out
  // the Erreur; the bool inside has to be dereferenced to be read.
  std::expected<bool, Erreur> ReserverDepot(const Contexte& ctx, Voie voie, const std::string& compteID,
                                            const std::string& videoID, const video::ObjetVideo& reserve,
                                            std::optional<int> borne) override;
  // Takes the key and the time limit as well as the video, so the caller names the exact
  // reservation it saw and not just whichever one the video now holds.
  std::expected<bool, Erreur> LibererDepotExpire(const Contexte& ctx, Voie voie, const std::string& videoID,
                                                 const std::string& cle, video::Instant limite) override;
  // Answers an Arrivee where LibererDepotExpire answers a bool, so the caller has more than a yes
  // or no to handle.
  std::expected<Arrivee, Erreur> ConfirmerDepotExpire(const Contexte& ctx, Voie voie, const std::string& compteID,
                                                      const std::string& videoID, video::Instant limite,
                                                      const video::ObjetVideo& arrivee,
                                                      const std::optional<BorneDesCopies>& borne) override;
  std::expected<std::vector<ClesQuittees>, Erreur> ClesQuitteesAvant(const Contexte& ctx,
                                                                     video::Instant limite) override;
  // Takes a whole ClesQuittees, the type ClesQuitteesAvant lists, and not a bare identifier; the
  // bool is again separate from the Erreur.
  std::expected<bool, Erreur> OublierClesQuittees(const Contexte& ctx, const ClesQuittees& quittees) override;
  // Unlike MajObjetVideo, takes the key the caller believes to be in place and answers a bool.
  // Ignoring that bool loses the difference between the two calls.
  std::expected<bool, Erreur> MajObjetVideoSi(const Contexte& ctx, const std::string& videoID,
                                              const std::optional<std::string>& cleEnPlace,
                                              const std::optional<video::ObjetVideo>& objet) override;
  std::expected<Arrivee, Erreur> ConfirmerObjetVideo(const Contexte& ctx, const std::string& compteID,
                                                     const std::string& videoID, const std::string& cleEnPlace,
                                                     const video::ObjetVideo& arrivee,
                                                     const std::optional<BorneDesCopies>& borne) override;
  // Two layers lie under the Erreur: an absent optional and an empty vector are different answers,
  // and must not be folded into one.
  std::expected<std::optional<std::vector<std::string>>, Erreur> ClesSigneesDe(const Contexte& ctx,
                                                                             const std::string& videoID) override;
  std::expected<bool, Erreur> UneVoieDuCompteReservee(const Contexte& ctx, const std::string& compteID) override;

 private:
  // Under Mu: the IDs of the reservations expired before `limite`, in the list's order.
  std::vector<std::string> reservesDansLOrdre(video::Instant limite) const;
  // Under Mu: the reservation an ID names, while it is still one expired before `limite`.
  std::optional<DepotReserve> reserveDe(const std::string& id, video::Instant limite) const;

  // Held by reference and not owned: the state must outlive this object. The two helpers above
  // expect its Mu to be held already by the method that calls them.
  EtatMemoire& mem_;
};

// Mirrors StockageMemoire method for method, with the same virtual base for the same reason. It
// has no counterpart to the helpers that run under Mu, which belong to the in-memory state alone.
class StockagePg : public virtual DepotStockage, public UsageStockagePg {
 public:
  // The usage base and this class share one pool, so both halves reach the same database.
  explicit StockagePg(pg::Pool& pool) : UsageStockagePg(pool), pool_(pool) {}

  // DepotStockage
  std::expected<void, Erreur> MajObjetVideo(const Contexte& ctx, const std::string& videoID,
                                            const std::optional<video::ObjetVideo>& objet) override;
  std::expected<void, Erreur> MajVignetteVideo(const Contexte& ctx, const std::string& videoID,
                                               const std::optional<video::ObjetVideo>& objet) override;
  std::expected<void, Erreur> MajVignetteOrigine(const Contexte& ctx, const std::string& videoID,
                                                 std::string_view origine) override;
  std::expected<void, Erreur> PoserRenoncementVignette(const Contexte& ctx, const std::string& videoID,
                                                       const std::string& motif) override;
  std::expected<std::vector<DepotReserve>, Erreur> DepotsReserves(const Contexte& ctx, video::Instant limite) override;
  std::expected<DebutDeListe<DepotReserve>, Erreur> DebutDepotsReserves(const Contexte& ctx, video::Instant limite,
                                                                        const BornePage& b) override;
  std::expected<std::vector<DepotReserve>, Erreur> DepotsReservesParIDs(const Contexte& ctx, video::Instant limite,
                                                                        const std::vector<std::string>& ids,
                                                                        const BornePage& b) override;
  std::expected<bool, Erreur> ReserverDepot(const Contexte& ctx, Voie voie, const std::string& compteID,
                                            const std::string& videoID, const video::ObjetVideo& reserve,
                                            std::optional<int> borne) override;
  std::expected<bool, Erreur> LibererDepotExpire(const Contexte& ctx, Voie voie, const std::string& videoID,
                                                 const std::string& cle, video::Instant limite) override;
  std::expected<Arrivee, Erreur> ConfirmerDepotExpire(const Contexte& ctx, Voie voie, const std::string& compteID,
                                                      const std::string& videoID, video::Instant limite,
                                                      const video::ObjetVideo& arrivee,
                                                      const std::optional<BorneDesCopies>& borne) override;
  std::expected<std::vector<ClesQuittees>, Erreur> ClesQuitteesAvant(const Contexte& ctx,
                                                                     video::Instant limite) override;
  std::expected<bool, Erreur> OublierClesQuittees(const Contexte& ctx, const ClesQuittees& quittees) override;
  std::expected<bool, Erreur> MajObjetVideoSi(const Contexte& ctx, const std::string& videoID,
                                              const std::optional<std::string>& cleEnPlace,
                                              const std::optional<video::ObjetVideo>& objet) override;
  std::expected<Arrivee, Erreur> ConfirmerObjetVideo(const Contexte& ctx, const std::string& compteID,
                                                     const std::string& videoID, const std::string& cleEnPlace,
                                                     const video::ObjetVideo& arrivee,
                                                     const std::optional<BorneDesCopies>& borne) override;
  std::expected<std::optional<std::vector<std::string>>, Erreur> ClesSigneesDe(const Contexte& ctx,
                                                                             const std::string& videoID) override;
  std::expected<bool, Erreur> UneVoieDuCompteReservee(const Contexte& ctx, const std::string& compteID) override;

 private:
  // Not owned, and must outlive the repository. Holding only a reference is what lets this header
  // forward-declare pg::Pool without including its definition.
  pg::Pool& pool_;
};

}  // namespace solo
