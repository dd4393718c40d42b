#include "plateforme/http/registre.hpp"

#include <optional>
#include <tuple>
#include <utility>

namespace plateforme::ecoute {

namespace {

// The first connection of `liste` still alive; one already going away leaves the list in its end.
std::pair<Registre::Liste::iterator, std::shared_ptr<Evincable>> PremiereVivante(Registre::Liste& liste) {
  for (auto it = liste.begin(); it != liste.end(); ++it) {
    if (auto c = it->connexion.lock()) { return {it, std::move(c)}; }
  }
  return {liste.end(), nullptr};
}

}  // namespace

void Registre::Inscrire(Inscription& i, std::weak_ptr<Evincable> c) {
  std::lock_guard verrou(mu_);
  i.connexion = std::move(c);
  i.ouverte = ouvertes_.insert(ouvertes_.end(), Entree{Horloge::now(), i.connexion, &i});
  i.inscrite = true;
}

void Registre::Retirer(Inscription& i) {
  std::lock_guard verrou(mu_);
  if (i.inscrite) { ouvertes_.erase(i.ouverte); }
  i.inscrite = false;
  if (i.etat == Inscription::Attente::Inactive) { Quitter(inactives_, i); }
  if (i.etat == Inscription::Attente::EnTete) { Quitter(enTete_, i); }
  if (i.etat == Inscription::Attente::Transfert) { Quitter(transferts_, i); }
}

bool Registre::DevenirInactive(Inscription& i) {
  std::lock_guard verrou(mu_);
  // Read under the lock that the end of the lead time takes to set it: a connection either sees it
  // here or is in the list when the idle ones are closed.
  if (sansInactives_) { return false; }
  i.attente = inactives_.insert(inactives_.end(), Entree{Horloge::now(), i.connexion, &i});
  i.etat = Inscription::Attente::Inactive;
  return true;
}

void Registre::AttendreEnTete(Inscription& i) {
  std::lock_guard verrou(mu_);
  i.attente = enTete_.insert(enTete_.end(), Entree{Horloge::now(), i.connexion, &i});
  i.etat = Inscription::Attente::EnTete;
}

bool Registre::Reprendre(Inscription& i) {
  std::lock_guard verrou(mu_);
  if (i.etat != Inscription::Attente::Inactive) { return false; }
  Quitter(inactives_, i);
  return true;
}

bool Registre::FinEnTete(Inscription& i) {
  std::lock_guard verrou(mu_);
  if (i.etat != Inscription::Attente::EnTete) { return false; }
  Quitter(enTete_, i);
  return true;
}

void Registre::Transferer(Inscription& i) {
  Bouger(i);
  std::lock_guard verrou(mu_);
  if (i.etat == Inscription::Attente::Transfert) { return; }
  if (i.etat == Inscription::Attente::Inactive) { Quitter(inactives_, i); }
  if (i.etat == Inscription::Attente::EnTete) { Quitter(enTete_, i); }
  i.attente = transferts_.insert(transferts_.end(), Entree{Horloge::now(), i.connexion, &i});
  i.etat = Inscription::Attente::Transfert;
  i.transfertPris = false;
}

bool Registre::FinTransfert(Inscription& i) {
  std::lock_guard verrou(mu_);
  if (i.etat != Inscription::Attente::Transfert) { return !i.transfertPris; }
  Quitter(transferts_, i);
  return true;
}

void Registre::Quitter(Liste& l, Inscription& i) {
  l.erase(i.attente);
  i.etat = Inscription::Attente::Aucune;
}

std::size_t Registre::FinirInactives() {
  std::vector<std::shared_ptr<Evincable>> prises;
  {
    std::lock_guard verrou(mu_);
    sansInactives_ = true;
    for (auto it = inactives_.begin(); it != inactives_.end();) {
      auto c = it->connexion.lock();
      if (!c) {
        ++it;
        continue;
      }
      it->inscription->etat = Inscription::Attente::Aucune;
      it = inactives_.erase(it);
      prises.push_back(std::move(c));
    }
  }
  // Outside the lock: a connection's end takes it. Each one's state says it was taken: its place
  // is gone, and its own Reprendre answers false.
  for (auto& c : prises) { c->Evincer(); }
  return prises.size();
}

bool Registre::FaireDeLaPlace(Horloge::duration delaiEnTete, Horloge::duration delaiImmobile) {
  // Declared out of the lock: those not taken may be the last hold on a connection ending meanwhile.
  std::shared_ptr<Evincable> ci, cl, ct, prise;
  {
    std::lock_guard verrou(mu_);
    const auto maintenant = Horloge::now();
    Liste::iterator inactive, lente, immobile = transferts_.end();
    std::tie(inactive, ci) = PremiereVivante(inactives_);
    std::tie(lente, cl) = PremiereVivante(enTete_);
    // In the order their waits began, so the first one still waiting is the oldest: past the delay
    // or not, none after it is.
    if (cl && maintenant - lente->depuis < delaiEnTete) { cl.reset(); }
    // Transfers move in any order: the one still the longest, past the delay. Each one's
    // inscription lives while it is listed, as its end takes this lock to leave.
    Horloge::time_point plusVieux = maintenant - delaiImmobile;
    for (auto it = transferts_.begin(); it != transferts_.end(); ++it) {
      const Horloge::time_point bouge{Horloge::duration(it->inscription->bouge.quand.load(std::memory_order_relaxed))};
      if (bouge > plusVieux) { continue; }
      if (auto c = it->connexion.lock()) {
        plusVieux = bouge;
        immobile = it;
        ct = std::move(c);
      }
    }
    // The oldest of the three, each since what made it a candidate.
    struct Candidate {
      Liste* liste;
      Liste::iterator it;
      Horloge::time_point depuis;
      std::shared_ptr<Evincable>* connexion;
    };
    std::optional<Candidate> choix;
    auto comparer = [&](Liste& l, Liste::iterator it, Horloge::time_point depuis, std::shared_ptr<Evincable>& c) {
      if (c && (!choix || depuis < choix->depuis)) { choix = Candidate{&l, it, depuis, &c}; }
    };
    comparer(enTete_, lente, cl ? lente->depuis : maintenant, cl);
    comparer(inactives_, inactive, ci ? inactive->depuis : maintenant, ci);
    comparer(transferts_, immobile, plusVieux, ct);
    if (!choix) { return false; }
    choix->it->inscription->etat = Inscription::Attente::Aucune;
    if (choix->liste == &transferts_) { choix->it->inscription->transfertPris = true; }
    choix->liste->erase(choix->it);
    prise = std::move(*choix->connexion);
  }
  prise->Evincer();
  return true;
}

std::vector<std::shared_ptr<Evincable>> Registre::Ouvertes() {
  std::vector<std::shared_ptr<Evincable>> toutes;
  std::lock_guard verrou(mu_);
  for (auto& e : ouvertes_) {
    if (auto c = e.connexion.lock()) { toutes.push_back(std::move(c)); }
  }
  return toutes;
}

}  // namespace plateforme::ecoute
