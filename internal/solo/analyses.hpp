#pragma once
// Analyses: the outside job service analyses a dancer's working copy; the server keeps only a trace
// that ties each job to an account and a video. Status and results are read live from the service,
// and every read goes through the trace and its owner: without it any account could read any job
// by guessing its identifier.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/solo/lecteur.hpp"

namespace solo {

// The trace of one job.
struct Analyse {
  std::string ID{};        // the job service's identifier, "job_…"
  std::string CompteID{};  // the requester, or the video's owner for a catch-up
  std::string VideoID{};
  std::vector<std::string> Lanes{};  // as sent to the job service
  Instant CreeLe{};
  std::string Origine{};  // "personne" or "rattrapage"
};

// A job as the service describes it.
struct JobFacade {
  std::string ID{};
  std::string VideoID{};
  std::vector<std::string> Lanes{};
  std::string Statut{};  // "pending", "running" and "done" are live; anything else is not
  std::optional<Instant> CreeLe{};
  std::optional<Instant> MajLe{};
  std::string Resultats{};  // the service's `results` as compact JSON text, empty when absent
  std::string Erreur{};
};

// The service answered 400.
inline constexpr ErreurNommee ErrFacadeRefuse{"la façade refuse cette demande"};
// The video's working copy has not arrived.
inline constexpr ErreurNommee ErrAnalyseSansOctets{"aucun octet dans le magasin pour cette vidéo"};

inline constexpr std::chrono::hours sourceTTL{12};
inline constexpr std::int64_t QuotaAnalysesParJour = 12;
inline constexpr std::int64_t QuotaAnalysesParHeure = 3;
inline constexpr int rattrapageAnalyseLotDefaut = 10;
inline constexpr int rattrapageAnalyseLotMax = 50;
inline constexpr std::array<std::string_view, 2> lanesRattrapageAnalyse{"transcript", "beats"};

// The job service.
struct FacadeAnalyses {
  virtual ~FacadeAnalyses() = default;
  // Empty addresses and vocabulary are not sent. A job the service returns has been checked: its
  // identifier is a "job_" identifier.
  virtual std::expected<JobFacade, Erreur> Creer(const Contexte& ctx, const std::string& videoID,
                                                 const std::vector<std::string>& lanes, const std::string& vocabulaire,
                                                 const std::string& sourceURL, const std::string& depotURL) = 0;
  // Nothing when the service no longer knows the job.
  virtual std::expected<std::optional<JobFacade>, Erreur> Consulter(const Contexte& ctx, const std::string& id) = 0;
};

// The object store seen through the two addresses a job needs.
struct MagasinDAnalyse {
  virtual ~MagasinDAnalyse() = default;
  virtual std::expected<std::string, Erreur> URLDepot(const Contexte& ctx, const std::string& cle,
                                                      const std::string& typeContenu, std::chrono::seconds ttl) = 0;
  virtual std::expected<std::string, Erreur> URLLecture(const Contexte& ctx, const std::string& cle,
                                                        std::chrono::seconds ttl) = 0;
};

struct DepotAnalyses {
  virtual ~DepotAnalyses() = default;
  // The stored trace, with its creation time. The origin goes through OrigineAnalyseValide.
  virtual std::expected<Analyse, Erreur> CreerAnalyse(const Contexte& ctx, const Analyse& a) = 0;
  virtual std::expected<std::optional<Analyse>, Erreur> AnalyseParID(const Contexte& ctx, const std::string& id) = 0;
  // Newest first.
  virtual std::expected<std::vector<Analyse>, Erreur> AnalysesDeVideo(const Contexte& ctx,
                                                                     const std::string& videoID) = 0;
  // The same list a page at a time (liste_en_pages.hpp).
  virtual std::expected<DebutDeListe<Analyse>, Erreur> DebutAnalysesDeVideo(const Contexte& ctx,
                                                                            const std::string& videoID,
                                                                            const BornePage& b) = 0;
  virtual std::expected<std::vector<Analyse>, Erreur> AnalysesParIDs(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) = 0;
  // The account's traces of origin "personne" made at or after `depuis`.
  virtual std::expected<std::int64_t, Erreur> AnalysesDuCompteDepuis(const Contexte& ctx, const std::string& compteID,
                                                                     Instant depuis) = 0;
  // Every account's videos whose working copy has arrived and that no trace sharing a lane with
  // `lanes` covers, oldest arrival first, at most `limite`.
  virtual std::expected<std::vector<Video>, Erreur> VideosSansAnalyse(const Contexte& ctx,
                                                                     const std::vector<std::string>& lanes,
                                                                     int limite) = 0;
};

// "rattrapage" stays; anything else is "personne".
std::string OrigineAnalyseValide(std::string_view brut);
bool contientLane(const std::vector<std::string>& lanes, std::string_view lane);
bool StatutVivant(std::string_view statut);

// The signed read address of the working copy for 12 hours; empty (and no error) without a store;
// ErrAnalyseSansOctets when the copy has not arrived.
std::expected<std::string, Erreur> SourceDAnalyse(const Contexte& ctx, MagasinDAnalyse* magasin, const Video& v);
// The excerpt's upload address, only with a store and when the lanes hold "extrait"; empty otherwise.
std::expected<std::string, Erreur> DepotDAnalyse(const Contexte& ctx, const std::vector<std::string>& lanes,
                                                 MagasinDAnalyse* magasin, const Video& v);

struct AnalyseReutilisable {
  Analyse Trace{};
  JobFacade Job{};
};
// The newest trace's job when it is live and covers every lane asked; any failure is only no reuse.
std::optional<AnalyseReutilisable> AnalyseDejaFaite(const Contexte& ctx, DepotAnalyses& depot, FacadeAnalyses& facade,
                                                    const std::string& videoID, const std::vector<std::string>& lanes);

struct QuotaAnalyses {
  bool Atteint = false;
  std::string Message{};
};
// Sliding windows of a day, then an hour; a counting error leaves its window open.
QuotaAnalyses QuotaDAnalysesAtteint(const Contexte& ctx, DepotAnalyses& depot, const std::string& compteID,
                                    Instant maintenant);

}  // namespace solo
