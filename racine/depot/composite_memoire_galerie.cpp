// The in-memory gallery and grouping counts: they read the notebook, the dance vocabulary and the
// circles' spaces, so they belong to the composite memory repository, under its one lock.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "internal/commun/danses.hpp"
#include "racine/depot/composite_memoire.hpp"

namespace {

using solo::CurseurGalerie;
using solo::FiltreGalerie;
using solo::NomNormalise;
using solo::Video;

// What the gallery reads of the memory state, the lock held by the caller.
class lectureGalerie {
 public:
  // Keeps a reference, not a copy: the reader and the pointers it hands out hold only while the
  // caller keeps Mu.
  explicit lectureGalerie(const magasin::Memoire& etat) : etat_(etat) {}

  // Null when the video has no sheet, which callers must test before reading a field.
  const solo::Qualification* fiche(const std::string& videoID) const {
    auto it = etat_.Solo.Qualifications.find(videoID);
    return it == etat_.Solo.Qualifications.end() ? nullptr : &it->second;
  }
  // Looks an identifier up in one of the state's maps. A reference whose record is gone gives
  // null, so callers treat it as no reference.
  template <class M>
  static const typename M::mapped_type* entree(const M& carnet, const std::string& id) {
    auto it = carnet.find(id);
    return it == carnet.end() ? nullptr : &it->second;
  }

  // The video's teachers that still exist, in teacher order.
  std::vector<solo::Prof> profs(const std::string& videoID) const {
    std::vector<solo::Prof> liste;
    if (auto ids = etat_.Solo.VideoProfs.find(videoID); ids != etat_.Solo.VideoProfs.end()) {
      for (const std::string& id : ids->second) {
        if (const solo::Prof* p = entree(etat_.Solo.Profs, id)) { liste.push_back(*p); }
      }
    }
    // The links are stored in their own order; sorting the copies leaves that order untouched for
    // qualifiee, which returns it as it stands.
    std::sort(liste.begin(), liste.end(), solo::ordreProf);
    return liste;
  }

  // A literal substring of the trimmed, lower-cased texts: "%" and "_" are ordinary characters.
  bool repondALaRecherche(const Video& v, const std::string& terme) const {
    // Only the text is normalised here: `terme` must arrive already normalised, as passeLeFiltre
    // passes it.
    auto dans = [&](std::string_view texte) { return NomNormalise(texte).find(terme) != std::string::npos; };
    if (dans(v.Titre) || dans(v.Danse)) { return true; }
    for (const solo::Prof& p : profs(v.ID)) {
      if (dans(p.Nom)) { return true; }
    }
    // The personal place, the event and the labels are reached through the sheet; without one they
    // are skipped and the markers are still searched.
    if (const solo::Qualification* q = fiche(v.ID)) {
      if (const auto* l = entree(etat_.Solo.LieuxPerso, q->LieuPersoID); l && dans(l->Alias)) { return true; }
      if (const auto* e = entree(etat_.Solo.Evenements, q->EvenementID); e && dans(e->Nom)) { return true; }
      for (const std::string& t : q->Etiquettes) {
        if (dans(t)) { return true; }
      }
    }
    if (auto m = etat_.Solo.Marqueurs.find(v.ID); m != etat_.Solo.Marqueurs.end()) {
      for (const solo::Marqueur& marqueur : m->second) {
        if (dans(marqueur.Label)) { return true; }
      }
    }
    return false;
  }

  // An empty criterion lets the video through, and those given must hold together. The search
  // comes last, so that the teachers are copied and sorted only for videos that passed the rest.
  bool passeLeFiltre(const Video& v, const FiltreGalerie& f) const {
    if (f.NonDatees && v.DatePrise) { return false; }
    if (!f.RefLocale.empty() && v.RefLocale != f.RefLocale) { return false; }
    // Both sides go through the vocabulary, so two spellings with the same canonical form match.
    if (!f.Danse.empty() &&
        commun::CanoniqueDanse(etat_.Commun.Danses, v.Danse) != commun::CanoniqueDanse(etat_.Commun.Danses, f.Danse)) {
      return false;
    }
    if (!f.ProfID.empty()) {
      auto ids = etat_.Solo.VideoProfs.find(v.ID);
      if (ids == etat_.Solo.VideoProfs.end() ||
          std::find(ids->second.begin(), ids->second.end(), f.ProfID) == ids->second.end()) {
        return false;
      }
    }
    const solo::Qualification* q = fiche(v.ID);
    // Compares one field of the sheet, chosen by member pointer. A video without a sheet passes
    // only when the criterion is empty.
    auto surLaFiche = [&](const std::string& voulu, std::string solo::Qualification::*champ) {
      return voulu.empty() || (q != nullptr && q->*champ == voulu);
    };
    if (!surLaFiche(f.Niveau, &solo::Qualification::Niveau) ||
        !surLaFiche(f.EvenementID, &solo::Qualification::EvenementID) ||
        !surLaFiche(f.EspaceID, &solo::Qualification::EspaceID) ||
        !surLaFiche(f.LieuPersoID, &solo::Qualification::LieuPersoID)) {
      return false;
    }
    if (!f.Etiquette.empty()) {
      if (q == nullptr) { return false; }
      // A whole label must match, not a part of it. The stored labels are compared as they are, so
      // they must have been stored normalised.
      const std::string voulue = NomNormalise(f.Etiquette);
      if (std::find(q->Etiquettes.begin(), q->Etiquettes.end(), voulue) == q->Etiquettes.end()) { return false; }
    }
    // A term that normalises to nothing is found at position 0 of the title, and so excludes no
    // video.
    if (!f.Recherche.empty() && !repondALaRecherche(v, NomNormalise(f.Recherche))) { return false; }
    return true;
  }

  // The keys and labels of one video on an axis; none: the bucket without.
  std::vector<std::pair<std::string, std::string>> clesDeRegroupement(const std::string& axe, const Video& v) const {
    // An axis that matches none of the names below leaves this list empty, which sends the video
    // to the bucket without a value.
    std::vector<std::pair<std::string, std::string>> cles;
    const solo::Qualification* q = fiche(v.ID);
    if (axe == "danse") {
      const std::string cle = commun::CanoniqueDanse(etat_.Commun.Danses, v.Danse);
      if (cle.empty()) { return cles; }
      const std::string libelle = commun::LibelleDanse(etat_.Commun.Danses, cle);
      // When the vocabulary has no label for the key, the video's own spelling is shown.
      cles.emplace_back(cle, libelle.empty() ? v.Danse : libelle);
      return cles;
    }
    // One pair per teacher, so a video with two teachers counts in two buckets.
    if (axe == "prof") {  // no sheet needed
      for (const solo::Prof& p : profs(v.ID)) { cles.emplace_back(p.ID, p.Nom); }
      return cles;
    }
    // The axes below read the sheet: without one, the video has no value on them.
    if (q == nullptr) { return cles; }
    if (axe == "lieu") {
      if (const auto* l = entree(etat_.Solo.LieuxPerso, q->LieuPersoID)) { cles.emplace_back(l->ID, l->Alias); }
    } else if (axe == "evenement") {
      if (const auto* e = entree(etat_.Solo.Evenements, q->EvenementID)) { cles.emplace_back(e->ID, e->Nom); }
    } else if (axe == "cours") {
      if (const auto* e = entree(etat_.Canal.Espaces, q->EspaceID)) { cles.emplace_back(e->ID, e->Nom); }
    } else if (axe == "niveau") {
      if (!q->Niveau.empty()) { cles.emplace_back(q->Niveau, q->Niveau); }
    } else if (axe == "etiquette") {
      for (const std::string& t : q->Etiquettes) {
        // An empty key would be confused with the bucket without a value, whose key is "".
        if (!t.empty()) { cles.emplace_back(t, t); }
      }
    }
    return cles;
  }

  // Copies the video with its teachers and sheet, so the result stays usable once the lock is
  // released. Without a sheet, Quali is not filled.
  solo::VideoQualifiee qualifiee(const Video& v) const {
    solo::VideoQualifiee e{v};
    e.Profs = profs(v.ID);
    if (const solo::Qualification* q = fiche(v.ID)) {
      e.Quali = *q;
      // The stored list in its stored order, as the sheet's own read gives it.
      if (auto ids = etat_.Solo.VideoProfs.find(v.ID); ids != etat_.Solo.VideoProfs.end()) {
        e.Quali->ProfIDs = ids->second;
      }
    }
    return e;
  }

 private:
  const magasin::Memoire& etat_;
};

// The account's buckets on `axe`, most frequent first, then the bucket without a value; only those
// of `voulues` when it is given (a page's keys, "" the bucket without a value). With Mu held.
std::vector<solo::PaquetGalerie> paquetsDuCompte(const magasin::Memoire& etat, const std::string& compteID,
                                                 const std::string& axe,
                                                 const std::set<std::string, std::less<>>* voulues) {
  const lectureGalerie lecture(etat);
  struct Decompte {
    std::string libelle{};
    std::int64_t nb = 0;
  };
  // Ordered by key, which settles the order of buckets that tie on both count and label in the
  // stable sort below.
  std::map<std::string, Decompte> parCle;
  std::int64_t sans = 0;
  for (const auto& [id, v] : etat.Solo.Videos) {
    if (v.CompteID != compteID) { continue; }
    auto cles = lecture.clesDeRegroupement(axe, v);
    // Counted before `voulues` is looked at, so this total is the same whichever keys are asked
    // for.
    if (cles.empty()) {
      ++sans;
      continue;
    }
    for (auto& [cle, libelle] : cles) {
      if (voulues && !voulues->contains(cle)) { continue; }
      Decompte& c = parCle[cle];
      ++c.nb;
      // The label of the last video visited wins when several share a key but not a label.
      c.libelle = std::move(libelle);
    }
  }
  std::vector<solo::PaquetGalerie> paquets;
  paquets.reserve(parCle.size() + 1);
  for (auto& [cle, c] : parCle) { paquets.push_back({cle, std::move(c.libelle), c.nb}); }
  // With salsa 4, bachata 7 and kizomba 4, the order is bachata, kizomba, salsa: the count decides
  // first, then the normalised label.
  std::stable_sort(paquets.begin(), paquets.end(), [](const solo::PaquetGalerie& a, const solo::PaquetGalerie& b) {
    if (a.Nb != b.Nb) { return a.Nb > b.Nb; }
    return NomNormalise(a.Libelle) < NomNormalise(b.Libelle);
  });
  // Added after the sort, so it stays last however large its count, and is present even at zero.
  if (!voulues || voulues->contains("")) { paquets.push_back({"", "", sans}); }
  return paquets;
}

}  // namespace

// Filters the account's videos, keeps those on the wanted side of the cursor, then orders and
// copies only one page of them.
std::expected<solo::PageGalerie, Erreur> DepotMemoire::VideosQualifiees(const Contexte&, const std::string& compteID,
                                                                       const FiltreGalerie& f) {
  solo::PageGalerie page;
  page.TriApplique = solo::TriApplique(f);
  const std::string& tri = page.TriApplique;
  const auto limite = static_cast<std::size_t>(solo::LimiteEffective(f));
  const bool arriere = f.Sens == "arriere";
  std::optional<CurseurGalerie> curseur;
  if (!f.Curseur.empty()) {
    // The cursor is decoded for the sort actually applied, and a bad one fails before the lock is
    // taken.
    auto c = solo::DecoderCurseur(tri, f.Curseur);
    if (!c) { return std::unexpected(c.error()); }
    curseur = *c;
  }
  // There is nothing before an absent cursor: the page is empty, with only its sort filled in.
  if (arriere && !curseur) { return page; }

  std::lock_guard verrou(etat.Mu);
  const lectureGalerie lecture(etat);
  // Each video's sort key is built once, and only the page itself is put in order.
  struct Retenue {
    CurseurGalerie position{};
    const Video* video = nullptr;
  };
  std::vector<Retenue> retenues;
  for (const auto& [id, v] : etat.Solo.Videos) {
    if (v.CompteID != compteID || !lecture.passeLeFiltre(v, f)) { continue; }
    CurseurGalerie position = solo::PositionDe(tri, v);
    // Precede is a strict order, so the cursor's own row is left out in both directions and does
    // not reappear on the next page.
    if (curseur && (arriere ? !solo::Precede(tri, position, *curseur) : !solo::Precede(tri, *curseur, position))) {
      continue;
    }
    // Points into the state's map, which is why the lock is held until the page has been copied.
    retenues.push_back({std::move(position), &v});
  }
  // Taken before the cut: 10 rows kept for a limit of 4 means more remain in the direction of
  // travel.
  const bool plus = retenues.size() > limite;
  // Bounded by the rows present, so that begin() + n never passes the end.
  const auto n = static_cast<std::ptrdiff_t>(std::min(limite, retenues.size()));
  auto avant = [&](const Retenue& a, const Retenue& b) { return solo::Precede(tri, a.position, b.position); };
  if (arriere) {
    // Backwards, the page is the nearest rows before the cursor, still shown in display order.
    std::partial_sort(retenues.begin(), retenues.begin() + n, retenues.end(),
                      [&](const Retenue& a, const Retenue& b) { return avant(b, a); });
    // For rows 1 to 9, a cursor on 8 and a limit of 3, the sort gives 7, 6, 5 and this turns them
    // into 5, 6, 7.
    std::reverse(retenues.begin(), retenues.begin() + n);
  } else {
    std::partial_sort(retenues.begin(), retenues.begin() + n, retenues.end(), avant);
  }
  page.Videos.reserve(static_cast<std::size_t>(n));
  for (auto it = retenues.begin(); it != retenues.begin() + n; ++it) {
    page.Videos.push_back(lecture.qualifiee(*it->video));
  }
  solo::CurseursDeLaPage(page, plus, f);
  return page;
}

std::expected<std::vector<solo::PaquetGalerie>, Erreur> DepotMemoire::RegroupementVideos(const Contexte&,
                                                                                        const std::string& compteID,
                                                                                        const std::string& axe) {
  std::lock_guard verrou(etat.Mu);
  return paquetsDuCompte(etat, compteID, axe, nullptr);
}

// Counts the whole account before cutting, since the order depends on the final counts.
std::expected<DebutDeListe<solo::PaquetGalerie>, Erreur> DepotMemoire::DebutRegroupementVideos(
    const Contexte&, const std::string& compteID, const std::string& axe, const BornePage& b) {
  std::lock_guard verrou(etat.Mu);
  return solo::DebutDesPaquets(paquetsDuCompte(etat, compteID, axe, nullptr), b);
}

std::expected<std::vector<solo::PaquetGalerie>, Erreur> DepotMemoire::PaquetsParCles(
    const Contexte&, const std::string& compteID, const std::string& axe, const std::vector<std::string>& cles,
    const BornePage& b) {
  // The set serves only to filter the count; `cles` itself is passed on below because the set
  // loses its order and its duplicates.
  const std::set<std::string, std::less<>> voulues(cles.begin(), cles.end());
  std::lock_guard verrou(etat.Mu);
  return solo::PaquetsDansLOrdre(paquetsDuCompte(etat, compteID, axe, &voulues), cles, b);
}

// Takes no lock itself, as VideosQualifiees takes Mu. The session is read first, and its account
// selects the page.
std::expected<PageEnSession, EchecPageEnSession> DepotMemoire::PageDeSession(const Contexte& ctx,
                                                                            const std::string& hashJeton,
                                                                            const solo::FiltreGalerie& f) {
  auto session = CompteDeSession(ctx, hashJeton);
  if (!session) { return std::unexpected(EchecPageEnSession{.E = session.error()}); }
  // No live session is not an error: the answer is empty and the page is not read.
  if (!*session) { return PageEnSession{}; }
  auto page = VideosQualifiees(ctx, (*session)->Compte.ID, f);
  // The failure carries the session, so the caller can tell a failed page from a failed session
  // read.
  if (!page) { return std::unexpected(EchecPageEnSession{.Session = std::move(*session), .E = page.error()}); }
  return PageEnSession{.Session = std::move(*session), .Page = std::move(*page)};
}
