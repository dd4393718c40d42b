#include "plateforme/http/registre.hpp"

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

bool Registre::FaireDeLaPlace(Horloge::duration delaiEnTete) {
  // Declared out of the lock: the one not taken may be the last hold on a connection ending meanwhile.
  std::shared_ptr<Evincable> ci, cl;
  {
    std::lock_guard verrou(mu_);
    Liste::iterator inactive, lente;
    std::tie(inactive, ci) = PremiereVivante(inactives_);
    std::tie(lente, cl) = PremiereVivante(enTete_);
    // In the order their waits began, so the first one still waiting is the oldest: past the delay
    // or not, none after it is.
    const bool lenteDepassee = cl && Horloge::now() - lente->depuis >= delaiEnTete;
    if (!ci && !lenteDepassee) { return false; }
    const bool laLente = lenteDepassee && (!ci || lente->depuis <= inactive->depuis);
    Liste& liste = laLente ? enTete_ : inactives_;
    const auto it = laLente ? lente : inactive;
    it->inscription->etat = Inscription::Attente::Aucune;
    liste.erase(it);
    if (!laLente) { cl.swap(ci); }
  }
  cl->Evincer();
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
