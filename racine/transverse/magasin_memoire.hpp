#pragma once
// The in-memory object store the server serves itself, for tests and local development only: the
// bytes go through the API and live in RAM until the process ends. Its addresses carry an expiry
// and a signature made with a secret drawn when the store is created, so only addresses this
// process signed, for their method and key and until they expire, are honoured.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/solo/magasin_objets.hpp"

// 208 MiB: the largest object the in-memory store accepts.
inline constexpr std::size_t magasinMemoirePlafondObjet = 218103808;

class magasinMemoire : public solo::MagasinObjets {
 public:
  using Horloge = std::function<std::chrono::system_clock::time_point()>;

  // `base`: the address prefix of the routes, without a trailing "/". The clock is the system's
  // unless a test gives its own. `delaiCorps`: the listener's body delay (its default unless given),
  // past which a body that never reached the store no longer holds its key.
  explicit magasinMemoire(std::string base, Horloge horloge = std::chrono::system_clock::now);
  magasinMemoire(std::string base, Horloge horloge, std::chrono::milliseconds delaiCorps);
  magasinMemoire(const magasinMemoire&) = delete;
  magasinMemoire& operator=(const magasinMemoire&) = delete;

  const std::string& Base() const { return base_; }

  // MagasinObjets
  std::expected<std::string, Erreur> URLDepot(const Contexte& ctx, const std::string& cle,
                                              const std::string& typeContenu, std::chrono::seconds ttl) override;
  std::expected<solo::AdresseDeDepot, Erreur> URLDepotUnique(const Contexte& ctx, const std::string& cle,
                                                            const std::string& typeContenu, std::int64_t tailleMax,
                                                            std::chrono::seconds ttl) override;
  std::expected<std::string, Erreur> URLLecture(const Contexte& ctx, const std::string& cle,
                                                std::chrono::seconds ttl) override;
  std::expected<solo::ObjetDepose, Erreur> Decrire(const Contexte& ctx, const std::string& cle) override;
  std::expected<std::string, Erreur> LireDebut(const Contexte& ctx, const std::string& cle, std::size_t n) override;
  std::expected<void, Erreur> Retirer(const Contexte& ctx, const std::string& cle) override;
  std::expected<solo::PageDeCles, Erreur> ListerPrefixe(const Contexte& ctx, const std::string& prefixe,
                                                       const std::string& suite) override;
  std::expected<std::vector<solo::RetraitRefuse>, Erreur> RetirerLot(const Contexte& ctx,
                                                                    const std::vector<std::string>& cles) override;

  // A PUT's hold on its key, from its header on: handlePut ends it once it has the body; dropped
  // before that (the body cut, refused for its size, or never sent), it gives the key back as a
  // body past the listener's delay does.
  class priseDeCle {
   public:
    priseDeCle(magasinMemoire& m, std::string cle, std::uint64_t numero)
        : m_(m), cle_(std::move(cle)), numero_(numero) {}
    priseDeCle(const priseDeCle&) = delete;
    priseDeCle& operator=(const priseDeCle&) = delete;
    ~priseDeCle() { m_.Lacher(cle_, numero_); }

   private:
    magasinMemoire& m_;
    const std::string cle_;
    const std::uint64_t numero_;
  };

  // The refusals of a PUT that need only its header (key, address, type, announced length): run
  // before the body is read, so a refused upload is not read at all; a PUT let through holds its
  // key (the hold returned, null for a refusal), so that requests sent together cannot each bring
  // a body into memory.
  std::unique_ptr<priseDeCle> verifierPut(Reponse& w, const Requete& r);
  // The most bytes this PUT may bring: its one-shot address's size, else the store's ceiling.
  std::size_t borneDuPut(const Requete& r);
  void handlePut(Reponse& w, const Requete& r);
  void handleGet(Reponse& w, const Requete& r);
  void handleOptions(Reponse& w, const Requete& r);

 private:
  struct objetMemoire {
    std::string octets{};
    std::string typeContenu{};  // as received, possibly empty
    std::chrono::system_clock::time_point deposeLe{};
  };

  // `unique` and `type` are empty but for a one-shot upload address, which binds them.
  std::string Adresse(std::string_view methode, const std::string& cle, std::chrono::seconds ttl,
                      std::string_view unique = {}, std::string_view type = {}) const;
  bool AdresseValide(const Requete& r, std::string_view methode, const std::string& cle) const;
  // Shared and immutable: a GET serves its copy after the lock is released, while a PUT to the
  // same key installs a new object.
  std::shared_ptr<const objetMemoire> Trouver(const std::string& cle);

  std::mutex mu_;
  const std::string base_;
  const Horloge horloge_;
  const std::string secret_;
  std::map<std::string, std::shared_ptr<const objetMemoire>, std::less<>> objets_;  // under mu_
  // A one-shot upload address not used yet: its token and the most bytes it writes.
  struct depotOuvert {
    std::string unique{};
    std::int64_t tailleMax = 0;
  };
  // Key to its open one-shot address; a whole upload, a refused one, or the key's removal takes it out.
  std::map<std::string, depotOuvert, std::less<>> depotsUniques_;  // under mu_
  // A body on its way to a key, let through on its header and not handed over yet.
  struct corpsEnRoute {
    std::string client{};  // "ip:port" of the connection that sends it
    std::uint64_t numero = 0;  // its hold's, so that an older hold of the key never ends it
    std::string unique{};  // its one-shot address's token, empty through a plain address
    // Sent without a length, it may have been cut by the listener for passing its address's size,
    // which the store never hears of.
    bool sansLongueur = false;
    std::chrono::system_clock::time_point echeance{};
  };
  // One body at a time per key, whatever the address: the key is held from the header until the
  // handler takes the body or the connection that sends it ends (priseDeCle), and past the
  // listener's body delay a body that never came is given up.
  std::map<std::string, corpsEnRoute, std::less<>> enRoute_;  // under mu_
  std::uint64_t numeros_ = 0;                                 // under mu_

  // The refusals of the address itself (request, key, signature), before any state is looked at.
  std::optional<Refus> RefusDeLAdresse(const Requete& r, const std::string& cle) const;
  enum class Passage { AvantLeCorps, CorpsEntier };
  // The refusal of a PUT on what is known of it at that passage, under mu_; before the body, a PUT
  // let through takes its key.
  std::optional<Refus> RefusSousVerrou(const Requete& r, const std::string& cle, Passage passage);
  // The bodies past the listener's delay, but `gardee` (the caller's own): each frees its key, and
  // one sent without a length through a one-shot address still open spends that address.
  void SolderEchus(std::string_view gardee, std::string_view client);
  // A body that never reached handlePut gives its key back: one sent without a length through a
  // one-shot address still open spends that address. Under mu_; the next entry.
  std::map<std::string, corpsEnRoute, std::less<>>::iterator Abandonner(
      std::map<std::string, corpsEnRoute, std::less<>>::iterator it);
  // The end of the hold `numero` on `cle`, if it still holds it.
  void Lacher(const std::string& cle, std::uint64_t numero);
  const std::chrono::milliseconds delaiCorps_;
};

// Armed only for "1" or "true" in any letter case. `baseEnv` is VELKOR_MAGASIN_MEMOIRE_BASE; when
// it is empty the base is derived from the listen address.
std::unique_ptr<magasinMemoire> configurerMagasinMemoire(std::string_view mode, std::string_view addr,
                                                         std::string_view baseEnv);
void journaliserMagasinMemoire();
// "PUT /magasin-memoire/{cle...}", "GET /magasin-memoire/{cle...}", "OPTIONS /magasin-memoire/".
void enregistrerRoutesMagasinMemoire(Multiplexeur& mux, magasinMemoire& m);

inline constexpr std::string_view kLigneMagasinMemoire =
    "⚠ MAGASIN MÉMOIRE ACTIF — les octets transitent par l'API, en RAM (partenaire de TEST, jamais en production)";
