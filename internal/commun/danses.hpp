#pragma once
// The dance vocabulary: decisions keyed by the recall key of a name (promoted, alias of a promoted
// dance, and independently set aside with a reason), its built-in seed, and the harvest of the
// dance texts several accounts typed. No dance text anywhere references it: a decision never
// rewrites what a person typed.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

namespace commun {

using Instant = std::chrono::system_clock::time_point;

// One decision of the vocabulary, keyed by the recall key of its name.
struct Danse {
  std::string Cle{}, Libelle{};
  std::string ParentCle{};  // the family dance's key; empty when none
  std::string Statut{};     // "promue", "alias" or "retiree"
  std::string AliasDe{};    // for an alias, the key of the promoted dance it stands for
  Instant CreeLe{}, MajLe{};
};

// A key an administrator set aside, with the reason and who decided.
struct DanseEcartee {
  std::string Cle{}, Motif{};
  Instant Le{};
  std::string Par{};  // the administrator's primary e-mail as stored on the account
};

// Every row whatever its status, and every rejection, each ascending by key.
struct VocabulaireComplet {
  std::vector<Danse> Danses{};
  std::vector<DanseEcartee> Ecartees{};
};

// One dance text of the videos as stored, one account that typed it, and that account's earliest
// video carrying exactly that text.
struct PaireDanseCompte {
  std::string Danse{}, CompteID{};
  Instant PremiereLe{};
};

struct CandidateDanse {
  std::string Cle{}, Graphie{};
  std::int64_t NbComptes = 0;
  std::string PremierMois{};  // "YYYY-MM", UTC
};

// The target of an alias is not a promoted dance.
inline constexpr ErreurNommee ErrInconnue{"danse inconnue du vocabulaire"};

// The least number of distinct accounts that makes a typed name a candidate.
inline constexpr std::int64_t seuilMoissonDanses = 3;

struct DepotDanses {
  virtual ~DepotDanses() = default;
  // Promoted dances and aliases, ascending by key.
  virtual std::expected<std::vector<Danse>, Erreur> Danses(const Contexte& ctx) = 0;
  virtual std::expected<VocabulaireComplet, Erreur> ToutesLesDanses(const Contexte& ctx) = 0;
  // The latest decision time in whole Unix seconds; 0 for an empty vocabulary. Rejections do not move it.
  virtual std::expected<std::int64_t, Erreur> VersionDanses(const Contexte& ctx) = 0;
  // Key, label and family key (empty: none; it must name a known key, this one included). The
  // rejection of the key goes in the same write.
  virtual std::expected<void, Erreur> PromouvoirDanse(const Contexte& ctx, const Danse& d) = 0;
  // ErrInconnue when the target is not promoted; the family of an existing row stays.
  virtual std::expected<void, Erreur> RattacherAliasDanse(const Contexte& ctx, const std::string& cle,
                                                          const std::string& libelle, const std::string& cible) = 0;
  // Records the rejection, or replaces its reason and author, at the time now; `danse` is untouched.
  virtual std::expected<void, Erreur> EcarterDanse(const Contexte& ctx, const DanseEcartee& e) = 0;
  virtual std::expected<std::vector<PaireDanseCompte>, Erreur> PairesDanseCompte(const Contexte& ctx) = 0;
};

// The seed as a map from recall key to dance: keys and families through CleDeRappel, status
// "promue", zero creation and update times.
std::map<std::string, Danse> DansesAmorcees();

// The memory twins of velkor_danse_canonique, for the memory gallery, which holds the lock of the
// map itself. One hop: the target of an alias, the key itself otherwise (promoted, retired, unknown).
std::string CleCanonique(const std::map<std::string, Danse>& danses, const std::string& cle);
// The same from a dance text, through its recall key.
std::string CanoniqueDanse(const std::map<std::string, Danse>& danses, std::string_view texte);
// The label of a promoted key; empty otherwise, so that the gallery shows the video's own text.
std::string LibelleDanse(const std::map<std::string, Danse>& danses, const std::string& cle);

// The names typed by at least seuilMoissonDanses accounts whose key the vocabulary does not know
// (neither a row nor a rejection), most accounts first, then by key.
std::vector<CandidateDanse> moissonnerDanses(const std::vector<PaireDanseCompte>& paires,
                                             const VocabulaireComplet& connu);

struct HandlersDanses {
  DepotDanses& Depot;
  bool Moisson = false;  // the harvest route exists only when on

  void ListerDanses(Reponse& w, const Requete& r);
  void VersionDesDanses(Reponse& w, const Requete& r);
  void AdminLister(Reponse& w, const Requete& r, const Compte& c);
  void AdminPromouvoir(Reponse& w, const Requete& r, const Compte& c);
  void AdminRattacherAlias(Reponse& w, const Requete& r, const Compte& c);
  void AdminEcarter(Reponse& w, const Requete& r, const Compte& c);
  void AdminMoisson(Reponse& w, const Requete& r, const Compte& c);
};

// The public list and its version need no sign-in; everything under /v0/admin/danses is behind Admin.
void EnregistrerRoutesDanses(Multiplexeur& mux, HandlersDanses& h, Gardes& g);

}  // namespace commun
