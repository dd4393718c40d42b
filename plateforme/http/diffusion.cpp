/*
 * Carries one answer from the handler that produces it to the connection that sends it, holding in
 * a file, or failing that in memory, what the client has not yet taken. Preparer comes first; then
 * Commencer, Ajouter and Terminer feed the body in, while Prochain hands out the head, the file's
 * bytes and memory's bytes in that order. The two sides share their state under mu_: Prochain sets
 * attend_ when it finds nothing, and a later addition or the end calls reveil_. A body is either
 * sent in chunks as it comes or, when differee_ is set, held until its length is known.
 */
#include "plateforme/http/diffusion.hpp"

#include <fmt/core.h>

#include <cstring>
#include <utility>

#include "internal/socle/ascii.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/journal.hpp"
#include "plateforme/http/connexion.hpp"

namespace plateforme::ecoute {

namespace {

// The handler's pieces gather into chunks of this size before they go to the file: small pieces
// would each cost a chunk line and a write.
constexpr std::size_t kPaquet = 64 * 1024;
constexpr std::string_view kDernierMorceau = "0\r\n\r\n";

// The size line is in hexadecimal: 26 bytes go out after "1a\r\n".
std::string Morceau(std::string_view octets) { return fmt::format("{:x}\r\n{}\r\n", octets.size(), octets); }

}  // namespace

// Keeps only a pointer to the request, which must still be alive when Commencer reads its account.
void Diffusion::Preparer(const Requete& r, Forme f) {
  Oublier();
  forme_ = f;
  requete_ = &r;
}

// Leaves forme_ and requete_ as they are, so that after Abandonner has returned true another
// Commencer can work for the same request.
void Diffusion::Oublier() {
  std::lock_guard verrou(mu_);
  engagee_ = differee_ = sansCorps_ = false;
  paquet_.clear();
  longueur_ = 0;
  refus_.reset();
  statut_ = 0;
  entetes_.clear();
  tete_.clear();
  teteDonnee_ = false;
  reste_.reset();
  memoire_.clear();
  lot_.clear();
  part_ = OctetsEnAttente::Part{};
  envoyee_ = fini_ = rompue_ = attend_ = fermer_ = false;
}

std::size_t Diffusion::Seuil() const { return srv_.options.CorpsEnMemoireMax; }

void Diffusion::Commencer(Reponse& w) {
  engagee_ = true;
  // Not diffused, or HTTP/1.0 that cannot be chunked: the head waits for the whole body's length.
  differee_ = (forme_.http10 || !w.Diffusee()) && !forme_.head;
  sansCorps_ = forme_.head;
  std::string corps = std::move(w.CorpsModifiable());
  w.CorpsModifiable().clear();
  std::unique_lock verrou(mu_);
  fermer_ = !forme_.garder || EgalSansCasse(w.EnTete("Connection"), "close") || srv_.fermeture.load();
  std::string surplus;
  if (differee_) {
    // The head waits for the body's length; what memory keeps of the body stays there meanwhile,
    // the rest of it joins the file once it is open.
    statut_ = w.Statut();
    entetes_ = w.EnTetesEnvoyes();
    // With a threshold of 100, a first body of 130 bytes leaves 100 in tete_ and 30 in surplus;
    // longueur_ starts at 100 and Verser brings it to 130.
    if (corps.size() > Seuil()) {
      surplus = corps.substr(Seuil());
      corps.resize(Seuil());
    }
    longueur_ = corps.size();
    tete_ = std::move(corps);
  } else {
    tete_ = TeteDiffusee(w, forme_, fermer_, std::nullopt);
    if (!sansCorps_) { tete_ += Morceau(corps); }
  }
  // The account is read now: its guard attached it as the handler began.
  const auto& compte = requete_->Ctx().CompteAttache;
  auto part = srv_.enAttente.Prendre(compte ? std::string_view(compte->ID) : std::string_view(), tete_.size());
  // envoyee_ is still false here, so the refusal is kept in refus_ and Terminer later returns
  // without sending anything.
  if (!part) { return RompreSousVerrou(part.error()); }
  part_ = std::move(*part);
  if (!sansCorps_) {
    auto fichier = ResteSurDisque::Ouvrir();
    if (fichier) {
      reste_ = std::move(*fichier);
    } else if (!srv_.disqueSignale.exchange(true)) {
      Journal("http: dossier temporaire inutilisable ({}), les réponses restent en mémoire",
              std::strerror(fichier.error()));
    }
  }
  if (differee_) {
    // Verser takes mu_ itself, so the lock must be released first.
    verrou.unlock();
    return Verser(std::move(surplus));
  }
  envoyee_ = true;
  verrou.unlock();
  reveil_();
}

// paquet_ is touched here and in Terminer without mu_, so these calls must not overlap.
void Diffusion::Ajouter(std::string_view octets) {
  if (sansCorps_ || Rompue()) { return; }
  paquet_.append(octets);
  if (paquet_.size() < kPaquet) { return; }
  Verser(std::exchange(paquet_, {}));
}

void Diffusion::Verser(std::string octets, bool cadre) {
  // An empty piece framed as a chunk would read as the end of the body.
  if (octets.empty()) { return; }
  if (differee_) {
    longueur_ += octets.size();
  } else if (!cadre) {
    octets = Morceau(octets);
  }
  bool reveiller = false;
  {
    std::lock_guard verrou(mu_);
    if (rompue_) { return; }
    if (auto refus = part_.Ajouter(octets.size())) { return RompreSousVerrou(*refus); }
    // Once memory holds bytes, new ones must join them there, as Prochain reads the file first and
    // would send them out of order. Error 0 means that no write was tried, so nothing is logged.
    auto ecrit = reste_ && memoire_.empty() ? reste_->Ajouter(octets) : std::expected<void, int>(std::unexpect, 0);
    if (!ecrit) {
      // The file's bytes so far are still read from it; what follows waits in memory after them.
      if (ecrit.error() != 0 && !srv_.disqueSignale.exchange(true)) {
        Journal("http: dossier temporaire inutilisable ({}), les réponses restent en mémoire",
                std::strerror(ecrit.error()));
      }
      memoire_ += octets;
    }
    reveiller = envoyee_ && std::exchange(attend_, false);
  }
  if (reveiller) { reveil_(); }
}

bool Diffusion::Rompue() const {
  if (sansCorps_) { return true; }
  std::lock_guard verrou(mu_);
  return rompue_;
}

// True means that nothing had gone out and another answer can take this one's place; false, that
// the answer is cut.
bool Diffusion::Abandonner() {
  bool envoyee = false;
  {
    std::lock_guard verrou(mu_);
    envoyee = envoyee_;
  }
  if (!envoyee) {
    Oublier();
    return true;
  }
  Rompre();
  return false;
}

void Diffusion::Terminer(bool casse, bool fermer) {
  // Without its last chunk, a chunked body shows the client that it is incomplete.
  if (casse && !differee_) { return Rompre(); }
  if (!sansCorps_) {
    Verser(std::exchange(paquet_, {}));
    if (!differee_) { Verser(std::string(kDernierMorceau), true); }
  }
  bool reveiller = false;
  {
    std::lock_guard verrou(mu_);
    if (rompue_ && !envoyee_) { return; }  // the listener answers the refusal instead
    fermer_ = fermer_ || fermer;
    if (differee_) {
      Reponse tete;
      tete.EcrireStatut(statut_);
      for (const auto& [nom, valeur] : entetes_) { tete.AjouterEnTete(nom, valeur); }
      std::string corps = std::move(tete_);
      tete_ = TeteDiffusee(tete, forme_, fermer_, longueur_) + corps;
      // The body's bytes were counted as they came, so only the head's are added: 150 for a head
      // of 150 before a body of 100.
      if (auto refus = part_.Ajouter(tete_.size() - corps.size())) { return RompreSousVerrou(*refus); }
      envoyee_ = true;
      // Commencer did not call reveil_ for a deferred answer; setting attend_ makes the exchange
      // below do it.
      attend_ = true;
    }
    fini_ = true;
    reveiller = std::exchange(attend_, false);
  }
  if (reveiller) { reveil_(); }
}

// The bytes returned are a view into tete_, lu_ or lot_, good only until the next call, which
// frees or overwrites them.
Diffusion::Etape Diffusion::Prochain() {
  std::lock_guard verrou(mu_);
  if (rompue_) { return {Etape::Quoi::Couper}; }
  if (!teteDonnee_) {
    teteDonnee_ = true;
    return {Etape::Quoi::Ecrire, tete_};
  }
  std::string().swap(tete_);
  if (reste_) {
    lu_.resize(kPaquet);
    auto n = reste_->Lire(lu_);
    if (!n) {
      Journal("http: réponse interrompue, lecture de son corps sur disque : errno {}", n.error());
      RompreSousVerrou(std::nullopt);
      return {Etape::Quoi::Couper};
    }
    if (*n > 0) { return {Etape::Quoi::Ecrire, std::string_view(lu_.data(), *n)}; }
  }
  // What memory holds follows whatever the file held before it.
  if (!memoire_.empty()) {
    // The swap lets Verser go on filling memoire_ while the bytes handed out stay put in lot_.
    lot_.swap(memoire_);
    memoire_.clear();
    return {Etape::Quoi::Ecrire, lot_};
  }
  if (fini_) { return {Etape::Quoi::Fin}; }
  // Set under the same lock as the checks above, so a piece added just after them finds it and
  // wakes the sender.
  attend_ = true;
  return {Etape::Quoi::Attendre};
}

void Diffusion::Pris(std::size_t n) {
  std::lock_guard verrou(mu_);
  part_.Rendre(n);
}

bool Diffusion::Fermer() const {
  std::lock_guard verrou(mu_);
  return fermer_;
}

void Diffusion::Rompre() {
  bool reveiller = false;
  {
    std::lock_guard verrou(mu_);
    if (rompue_) { return; }
    RompreSousVerrou(std::nullopt);
    reveiller = envoyee_ && std::exchange(attend_, false);
  }
  if (reveiller) { reveil_(); }
}

// The caller holds mu_. A refusal is kept only while nothing has been sent, since afterwards no
// other answer can replace this one. tete_, lu_ and lot_ are left alone, as a view from Prochain
// may still be in use.
void Diffusion::RompreSousVerrou(std::optional<OctetsEnAttente::Refus> refus) {
  rompue_ = true;
  if (!envoyee_ && refus) {
    refus_ = refus;
    srv_.refusAuPlafond.Noter(srv_.enAttente.Tenus());
  }
  part_ = OctetsEnAttente::Part{};
  reste_.reset();
  std::string().swap(memoire_);
}

}  // namespace plateforme::ecoute
