#pragma once
// One answer's bytes on their way out, whichever way they go, and what they hold meanwhile against
// the bytes that may wait on clients. Three ways out, told apart:
// - whole: the head and a body kept in memory (and a shared body nobody copies), with its length;
// - held: a body written in pieces past what memory keeps, its rest in an unlinked file as it is
//   written, counted as it grows, then sent with its length once its handler is done; the pages
//   its reader took leave the disk and the count as it goes;
// - pulled: a head and the body so far, chunked, then one piece of its source at a time, made on a
//   worker only once the client has taken the last one; its count is a window and what the source
//   keeps, whatever its length. A piece's failure cuts it: no last chunk, so it never looks whole.
// An HTTP/1.0 client cannot be sent chunks: its pulled answer is made whole (held) before its head,
// so that a cut one never looks whole either. A HEAD answer sends its head alone.
// The count is settled before the head: an answer that cannot be held is replaced by the listener's
// refusal (503 for the process's bound, 429 for the account's share), but for the answer of a write,
// which already acted and is served counted all the same.
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/http.hpp"
#include "plateforme/http/cadrage.hpp"
#include "plateforme/http/octets_en_attente.hpp"
#include "plateforme/http/registre.hpp"
#include "plateforme/http/reste_sur_disque.hpp"

namespace plateforme::ecoute {

// What an answer's way out reads of the listener.
struct ReglagesEnvoi {
  OctetsEnAttente& enAttente;
  RefusAuPlafond& refusAuPlafond;
  std::atomic<bool>& disqueSignale;  // the temporary folder's failure, logged once per process
  std::size_t corpsEnMemoireMax = 0;
  // What a pulled answer makes ahead of its client, beside the socket's own unsent bytes.
  std::size_t fenetre = 256 * 1024;
};

class Envoi final : public SortieDeReponse {
 public:
  enum class Voie { Entiere, Retenue, Tiree };

  // `connexion`: what a newcomer pushes out to make room when this answer is read too slowly.
  Envoi(ReglagesEnvoi reglages, std::weak_ptr<Evincable> connexion) : r_(reglages), connexion_(std::move(connexion)) {}

  // On the handler's thread, before its handler. `ecriture`: a request that may act.
  void Preparer(const Requete& requete, Forme f, bool ecriture);
  // SortieDeReponse, on the handler's thread: a body held as it is written.
  std::size_t Seuil() const override { return r_.corpsEnMemoireMax; }
  bool Retient() const override { return !forme_.head; }
  void Commencer(Reponse& w) override;
  void Ajouter(std::string_view octets) override;
  bool Rompue() const override;
  bool Abandonner() override;

  // On the handler's thread once it returned: `w`'s way out, counted before its head, or the
  // refusal in its place. `corsDelai`: the cross-origin lines of an answer with Retry-After.
  void Conclure(Reponse& w, bool fermer, std::string_view corsDelai);
  // The listener's own answer (a refusal, a 400), whole and not counted.
  void Propre(std::string texte, bool fermer);

  // On the network thread. The next bytes to write; or to make the next piece (Tirer, on a worker,
  // then Prochaine again); or the answer's end, whole or cut.
  struct Etape {
    enum class Quoi { Ecrire, Tirer, Fin, Couper } quoi = Quoi::Fin;
    std::array<std::string_view, 3> octets{};
  };
  Etape Prochaine();
  // On a worker: the pulled answer's next piece.
  void Tirer();
  bool Fermer() const { return fermer_; }
  Voie Quelle() const { return voie_; }
  // A long answer, which a newcomer may cut once it is seen read slowly.
  bool Longue() const;
  void Exposer() { part_.Exposer(connexion_); }
  void Debit(std::size_t octetsParSeconde) { part_.Debit(octetsParSeconde); }
  // From any thread: the connection ends; a handler still writing stops.
  void Rompre() { rompue_.store(true, std::memory_order_release); }
  // The answer is over, however: what it held goes back.
  void Oublier();
  // A pulled answer's source, if it still holds one: its end may touch the store (a mark it gives
  // back), which a network thread must not wait on.
  std::unique_ptr<SourceDeReponse> LacherSource() { return std::move(source_); }

 private:
  std::string_view Compte() const;
  // The source's next piece, caught: its failure is logged and cuts the answer.
  std::expected<bool, Erreur> Piece(SourceDeReponse& source, std::string& piece);
  std::optional<OctetsEnAttente::Refus> Prendre(std::size_t n);
  void Verser(std::string octets);
  void Refuser(OctetsEnAttente::Refus refus, std::string_view corsDelai);
  void RendreLeFichier();

  ReglagesEnvoi r_;
  std::weak_ptr<Evincable> connexion_;
  const Requete* requete_ = nullptr;
  Forme forme_{};
  bool ecriture_ = false;
  Voie voie_ = Voie::Entiere;
  bool fermer_ = false;
  std::atomic<bool> rompue_{false};

  // What the answer holds of the bytes that may wait on clients.
  OctetsEnAttente::Part part_{};
  bool partPrise_ = false;
  std::optional<OctetsEnAttente::Refus> refus_{};  // a held body that passed the count
  // Whole or held: the head, the body's part in memory, then the file, then what memory took where
  // no file could be had, then the shared body.
  std::string tete_{}, corps_{}, memoire_{};
  std::optional<ResteSurDisque> reste_{};
  bool troue_ = true;  // the file gives its read pages back (until a punch fails)
  std::shared_ptr<const void> garde_{};
  std::string_view partage_{};
  // Held, as it is written: pieces gathered before they go to the file, and the body's length.
  bool engagee_ = false;
  std::string paquet_{};
  std::size_t longueur_ = 0;
  std::vector<char> lu_{};
  // Pulled: the source, the piece in hand (already a chunk), what its count reserved.
  std::unique_ptr<SourceDeReponse> source_{};
  std::string morceau_{};
  std::size_t reserve_ = 0;
  bool finie_ = false, coupee_ = false, pret_ = false;
  // How far the network thread went.
  enum class Ou { Tete, Suite, Fini } ou_ = Ou::Tete;
};

}  // namespace plateforme::ecoute
