#pragma once
// A diffused answer between its handler and its network thread. The handler writes as fast as it
// reads, never waiting on the client: past what memory keeps, the head goes out chunked and the
// body is appended to an unlinked file (memory where no file can be had), counted against the
// bytes that may wait on clients; the network thread writes from it as it grows, woken on its own
// loop when bytes arrive. An HTTP/1.0 answer cannot be chunked: its body waits whole, on disk,
// then goes out with its length, so that a cut one never looks whole. So does any long answer not
// diffused, written in pieces: counted as it is written, it goes out as it would have from memory. A HEAD answer sends
// its chunked head alone and tells the handler nothing more is wanted.
#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/http.hpp"
#include "plateforme/http/cadrage.hpp"
#include "plateforme/http/octets_en_attente.hpp"
#include "plateforme/http/reste_sur_disque.hpp"

namespace plateforme::ecoute {

struct Partage;

class Diffusion final : public SortieDiffusee {
 public:
  // `reveil`: from any thread, runs Prochain's caller on the connection's loop.
  Diffusion(Partage& srv, std::function<void()> reveil) : srv_(srv), reveil_(std::move(reveil)) {}

  // On the handler's thread, before the handler runs.
  void Preparer(const Requete& r, Forme f);
  // SortieDiffusee, on the handler's thread
  std::size_t Seuil() const override;
  bool Retient() const override { return !forme_.head; }
  void Commencer(Reponse& w) override;
  void Ajouter(std::string_view octets) override;
  bool Rompue() const override;
  bool Abandonner() override;

  // On the handler's thread once it returned: the refusal to answer instead when nothing went out.
  std::optional<OctetsEnAttente::Refus> Refus() const { return refus_; }
  bool Engagee() const { return engagee_; }
  // The body is whole (or `casse`: the handler threw midway, and the answer is cut).
  void Terminer(bool casse, bool fermer);

  // On the network thread.
  struct Etape {
    enum class Quoi { Ecrire, Attendre, Fin, Couper } quoi = Quoi::Attendre;
    std::string_view octets{};
  };
  // The next bytes to write, or to wait for a wake-up, or the answer's end, whole or cut.
  Etape Prochain();
  void Pris(std::size_t n);
  bool Fermer() const;
  // The client is gone or its connection ends: what was held goes back, and the handler stops.
  void Rompre();

 private:
  // The body's next bytes; `cadre`: already a chunk (the last one).
  void Verser(std::string octets, bool cadre = false);
  void RompreSousVerrou(std::optional<OctetsEnAttente::Refus> refus);
  void Oublier();

  Partage& srv_;
  std::function<void()> reveil_;
  // The handler's own, before and after the network thread may read anything.
  Forme forme_{};
  const Requete* requete_ = nullptr;
  bool engagee_ = false, differee_ = false, sansCorps_ = false;
  std::string paquet_{};
  std::size_t longueur_ = 0;  // body bytes appended, for a deferred answer's length
  std::optional<OctetsEnAttente::Refus> refus_{};
  int statut_ = 0;
  EnTetes entetes_{};

  mutable std::mutex mu_;
  std::string tete_{};     // the head and the body's first part, written first
  bool teteDonnee_ = false;
  std::optional<ResteSurDisque> reste_{};
  std::string memoire_{}, lot_{};  // where no file could be had
  std::vector<char> lu_{};
  OctetsEnAttente::Part part_{};
  bool envoyee_ = false, fini_ = false, rompue_ = false, attend_ = false, fermer_ = false;
};

}  // namespace plateforme::ecoute
