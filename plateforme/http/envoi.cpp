#include "plateforme/http/envoi.hpp"

#include <fmt/core.h>

#include <cstring>
#include <exception>
#include <utility>

#include "internal/socle/compte.hpp"
#include "internal/socle/journal.hpp"

namespace plateforme::ecoute {

namespace {

// A held body's pieces gather into writes of this size before they go to the file; its rest is
// read back from the file a piece of this size at a time.
constexpr std::size_t kPaquet = 64 * 1024;
constexpr std::string_view kDernierMorceau = "0\r\n\r\n";

void AjouterMorceau(std::string& vers, std::string_view octets) {
  if (octets.empty()) { return; }
  vers += fmt::format("{:x}\r\n", octets.size());
  vers.append(octets);
  vers += "\r\n";
}

void SignalerDisque(std::atomic<bool>& signale, int erreur) {
  if (signale.exchange(true)) { return; }
  Journal("http: dossier temporaire inutilisable ({}), les réponses restent en mémoire", std::strerror(erreur));
}

}  // namespace

void Envoi::Preparer(const Requete& requete, Forme f, bool ecriture) {
  Oublier();
  requete_ = &requete;
  forme_ = f;
  ecriture_ = ecriture;
}

void Envoi::Oublier() {
  part_ = OctetsEnAttente::Part{};
  partPrise_ = false;
  refus_.reset();
  std::string().swap(tete_);
  std::string().swap(corps_);
  std::string().swap(memoire_);
  reste_.reset();
  troue_ = true;
  garde_.reset();
  partage_ = {};
  engagee_ = false;
  std::string().swap(paquet_);
  longueur_ = 0;
  std::vector<char>().swap(lu_);
  source_.reset();
  std::string().swap(morceau_);
  reserve_ = 0;
  finie_ = coupee_ = pret_ = fermer_ = false;
  voie_ = Voie::Entiere;
  ou_ = Ou::Tete;
  rompue_.store(false, std::memory_order_relaxed);
}

// The account is read as the answer is counted: its guard attached it as the handler began.
std::string_view Envoi::Compte() const {
  const auto& c = requete_ != nullptr ? requete_->Ctx().CompteAttache : nullptr;
  return c ? std::string_view(c->ID) : std::string_view();
}

std::optional<OctetsEnAttente::Refus> Envoi::Prendre(std::size_t n) {
  if (partPrise_) { return part_.Ajouter(n); }
  auto part = r_.enAttente.Prendre(Compte(), n, ecriture_);
  if (!part) { return part.error(); }
  part_ = std::move(*part);
  partPrise_ = true;
  return std::nullopt;
}

void Envoi::Commencer(Reponse& w) {
  std::string corps = std::move(w.CorpsModifiable());
  w.CorpsModifiable().clear();
  longueur_ = corps.size();
  if (auto refus = Prendre(corps.size())) {
    refus_ = refus;
    engagee_ = true;
    return;
  }
  engagee_ = true;
  auto reste = ResteSurDisque::Deporter(corps, Seuil());
  if (reste) {
    if (*reste) {
      reste_ = std::move(**reste);
    } else if (auto fichier = ResteSurDisque::Ouvrir()) {
      reste_ = std::move(*fichier);
    }
  } else {
    SignalerDisque(r_.disqueSignale, reste.error());
  }
  corps_ = std::move(corps);
}

void Envoi::Ajouter(std::string_view octets) {
  if (Rompue()) { return; }
  paquet_.append(octets);
  if (paquet_.size() >= kPaquet) { Verser(std::exchange(paquet_, {})); }
}

void Envoi::Verser(std::string octets) {
  if (octets.empty() || refus_) { return; }
  if (auto refus = part_.Ajouter(octets.size())) {
    refus_ = refus;
    return;
  }
  longueur_ += octets.size();
  // Once memory took a piece, what follows joins it there: the file's bytes come first.
  if (reste_ && memoire_.empty()) {
    auto ecrit = reste_->Ajouter(octets);
    if (ecrit) { return; }
    SignalerDisque(r_.disqueSignale, ecrit.error());
  }
  memoire_ += octets;
}

bool Envoi::Rompue() const { return refus_.has_value() || rompue_.load(std::memory_order_acquire); }

bool Envoi::Abandonner() {
  const auto requete = requete_;
  const Forme f = forme_;
  const bool ecriture = ecriture_;
  Oublier();
  Preparer(*requete, f, ecriture);
  return true;
}

void Envoi::Refuser(OctetsEnAttente::Refus refus, std::string_view corsDelai) {
  // Replaced before its head: the client retries once others have taken theirs.
  r_.refusAuPlafond.Noter(r_.enAttente.Tenus());
  Propre(refus == OctetsEnAttente::Refus::Processus ? Sature(corsDelai) : TropEnAttente(corsDelai), true);
}

void Envoi::Propre(std::string texte, bool fermer) {
  const auto requete = requete_;
  Oublier();
  requete_ = requete;
  tete_ = std::move(texte);
  fermer_ = fermer;
}

void Envoi::Conclure(Reponse& w, bool fermer, std::string_view corsDelai) {
  // The handler's answer was replaced after its body began to be held (a 500): that body goes.
  if (engagee_ && !w.DiffusionEngagee()) {
    const Forme f = forme_;
    const bool ecriture = ecriture_;
    Preparer(*requete_, f, ecriture);
  }
  fermer_ = fermer;
  auto source = w.PrendreSource();
  // Up to what memory keeps, a pulled answer is made here: one that ends within it is an ordinary
  // answer, header for header and byte for byte, and costs no more than one.
  if (source && !engagee_) {
    std::string piece;
    bool encore = true;
    while (encore && w.Corps().size() <= Seuil()) {
      piece.clear();
      auto suite = Piece(*source, piece);
      if (!suite) { return Propre(ErreurInterneEntiere(corsDelai), true); }
      w.CorpsModifiable() += piece;
      encore = *suite;
    }
    if (!encore) { source.reset(); }
  }
  if (source && forme_.head) {
    source.reset();
    tete_ = TeteAvantLeCorps(w, forme_, fermer_, std::nullopt);
    if (auto refus = Prendre(tete_.size())) { return Refuser(*refus, corsDelai); }
    return;
  }
  // HTTP/1.0 knows no chunks: made whole here, held, then sent with its length.
  if (source && forme_.http10) {
    if (!engagee_) { Commencer(w); }
    std::string piece;
    for (bool encore = true; encore && !Rompue();) {
      piece.clear();
      auto suite = Piece(*source, piece);
      if (!suite) { return Propre(ErreurInterneEntiere(corsDelai), true); }
      Ajouter(piece);
      encore = *suite;
    }
    source.reset();
  }
  if (source) {
    voie_ = Voie::Tiree;
    tete_ = TeteAvantLeCorps(w, forme_, fermer_, std::nullopt);
    AjouterMorceau(morceau_, w.Corps());
    // A window and what the source keeps, whatever the answer's length.
    reserve_ = r_.fenetre + source->Tenus();
    if (auto refus = Prendre(tete_.size() + morceau_.size() + reserve_)) { return Refuser(*refus, corsDelai); }
    source_ = std::move(source);
    return;
  }
  if (engagee_) {
    Verser(std::exchange(paquet_, {}));
    if (refus_) { return Refuser(*refus_, corsDelai); }
    voie_ = Voie::Retenue;
    tete_ = TeteAvantLeCorps(w, forme_, fermer_, longueur_);
    if (auto refus = Prendre(tete_.size())) { return Refuser(*refus, corsDelai); }
    return;
  }
  Sortie s = Serialiser(w, forme_, fermer_);
  // A shared body is not counted: it is memory that exists anyway (the one copy of a stored object
  // every reader sends from), and counting it once per reader would refuse a single read of an
  // object larger than an account's share.
  if (auto refus = Prendre(s.tete.size() + s.corps.size())) { return Refuser(*refus, corsDelai); }
  tete_ = std::move(s.tete);
  corps_ = std::move(s.corps);
  garde_ = std::move(s.garde);
  partage_ = s.partage;
}

bool Envoi::Longue() const { return voie_ != Voie::Entiere || tete_.size() + corps_.size() > OctetsEnAttente::kPetite; }

void Envoi::RendreLeFichier() {
  if (!troue_) { return; }
  auto rendus = reste_->Liberer();
  if (rendus) { return part_.Rendre(*rendus); }
  // The file keeps its pages until it closes: so does the count.
  troue_ = false;
}

Envoi::Etape Envoi::Prochaine() {
  using Quoi = Etape::Quoi;
  if (rompue_.load(std::memory_order_acquire) || coupee_) { return {Quoi::Couper}; }
  if (ou_ == Ou::Tete) {
    ou_ = Ou::Suite;
    if (voie_ == Voie::Tiree) { return {Quoi::Ecrire, {tete_, morceau_}}; }
    return {Quoi::Ecrire, {tete_, corps_, voie_ == Voie::Entiere ? partage_ : std::string_view()}};
  }
  if (voie_ == Voie::Tiree) {
    std::string().swap(tete_);
    if (std::exchange(pret_, false)) { return {Quoi::Ecrire, {morceau_}}; }
    if (finie_) {
      ou_ = Ou::Fini;
      return {Quoi::Fin};
    }
    morceau_.clear();
    return {Quoi::Tirer};
  }
  if (voie_ == Voie::Retenue && ou_ == Ou::Suite) {
    if (!tete_.empty() || !corps_.empty()) {
      part_.Rendre(tete_.size() + corps_.size());
      std::string().swap(tete_);
      std::string().swap(corps_);
    }
    if (reste_) {
      lu_.resize(kPaquet);
      auto n = reste_->Lire(lu_);
      if (!n) {
        Journal("http: réponse interrompue, lecture de son corps sur disque : errno {}", n.error());
        coupee_ = true;
        return {Quoi::Couper};
      }
      RendreLeFichier();
      if (*n > 0) { return {Quoi::Ecrire, {std::string_view(lu_.data(), *n)}}; }
      reste_.reset();
    }
    ou_ = Ou::Fini;
    if (!memoire_.empty()) { return {Quoi::Ecrire, {memoire_}}; }
  }
  ou_ = Ou::Fini;
  return {Quoi::Fin};
}

std::expected<bool, Erreur> Envoi::Piece(SourceDeReponse& source, std::string& piece) {
  std::expected<bool, Erreur> suite(false);
  try {
    suite = source.Suivant(piece, r_.fenetre);
  } catch (const std::exception& e) { suite = std::unexpected(Erreur(e.what())); }
  if (!suite) { Journal("http: réponse interrompue, sa source a échoué : {}", suite.error().Message()); }
  return suite;
}

void Envoi::Tirer() {
  std::string piece;
  auto suite = Piece(*source_, piece);
  pret_ = true;
  if (!suite) {
    coupee_ = true;
    return;
  }
  // A buffer of the chunk's own size: one grown by appending would keep up to twice what the count
  // sees, for as long as the client takes to read it.
  if (morceau_.empty()) { std::string().swap(morceau_); }
  std::string chunk;
  chunk.reserve(morceau_.size() + piece.size() + 32);
  chunk += morceau_;
  AjouterMorceau(chunk, piece);
  morceau_ = std::move(chunk);
  if (!*suite) {
    morceau_ += kDernierMorceau;
    finie_ = true;
    source_.reset();
  }
  // A piece past the window (one long record) is counted for what it passes by.
  const std::size_t voulu = morceau_.size() + (source_ ? source_->Tenus() : 0);
  if (voulu > reserve_) {
    if (part_.Ajouter(voulu - reserve_)) {
      coupee_ = true;
      return;
    }
    reserve_ = voulu;
  }
}

}  // namespace plateforme::ecoute
