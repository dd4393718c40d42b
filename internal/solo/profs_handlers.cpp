/*
 * Answers the routes of an account's teacher notebook. Those that act on one teacher resolve it
 * through ProfPossede, then work with the identifier of the teacher found, which may differ from
 * the one in the path. Names are compared by recall key: a clash on creation returns the entry
 * already there, a clash on renaming proposes a merge. Listing joins each page of teachers to
 * their links, and replacing links checks the whole list before the store is written.
 */
#include "internal/solo/profs_handlers.hpp"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "internal/socle/ascii.hpp"
#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/cle_de_rappel.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/possession.hpp"
#include "internal/socle/utf8.hpp"
#include "internal/solo/fusion_carnets_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace json = boost::json;

namespace {

struct nomReq {
  std::string Nom{};
  static constexpr auto ChampsJSON() { return std::tuple{Champ("nom", &nomReq::Nom)}; }
};

struct lienProfReq {
  std::string Plateforme{}, URL{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("plateforme", &lienProfReq::Plateforme), Champ("url", &lienProfReq::URL)};
  }
};

struct liensProfReq {
  std::vector<lienProfReq> Liens{};  // absent or null: no link at all
  static constexpr auto ChampsJSON() { return std::tuple{Champ("liens", &liensProfReq::Liens)}; }
};

constexpr std::string_view kIntrouvable = "prof introuvable";
constexpr std::string_view kNomRequis = "nom requis";
// The limit is spelled out here, while lienValide tests longueurMaxLienProf; the two must change
// together.
constexpr std::string_view kLienInvalide = "chaque lien est une URL https complète (300 caractères au plus)";

// The trimmed name of a body, or nothing when the body does not decode or the name is blank.
std::optional<std::string> nomDuCorps(const Requete& r) {
  auto req = DecoderCorps<nomReq>(r);
  if (!req) { return std::nullopt; }
  // Trimmed before the empty test, so a name made only of spaces counts as missing.
  std::string nom(RognerEspaces(req->Nom));
  if (nom.empty()) { return std::nullopt; }
  return nom;
}

// The first teacher, in teacher order, that carries this recall key, other than `sauf`.
std::optional<Prof> premierAvecCle(std::vector<Prof> profs, const std::string& cle, const std::string& sauf = "") {
  // Sorting first makes the result the same whatever order the caller's list came in; profs is a
  // copy, so the caller's order is untouched.
  std::sort(profs.begin(), profs.end(), ordreProf);
  for (Prof& p : profs) {
    if (p.ID != sauf && CleDeRappel(p.Nom) == cle) { return std::move(p); }
  }
  return std::nullopt;
}

// A complete https address: scheme (any case), an authority with a host, at most 300 bytes.
bool lienValide(std::string_view url) {
  if (url.size() > longueurMaxLienProf) { return false; }
  auto u = boost::urls::parse_uri(url);
  // parse_uri accepts only text with a scheme, so a relative address fails before u is read. The
  // last two tests differ: https:page has no authority at all, while an authority may be present
  // with an empty host.
  return u && EgalSansCasse(u->scheme(), "https") && u->has_authority() && !u->encoded_host().empty();
}

// A teacher as the notebook's list shows it: with its links, read with its page.
struct profEtLiens {
  // Repeats P.ID because the pager takes a pointer to a direct member, and such a pointer cannot
  // reach inside P.
  std::string ID{};
  Prof P{};
  std::vector<LienProf> Liens{};
};

// The page's teachers joined to their links, read right after them: two reads a page, as the whole
// list took two.
std::expected<std::vector<profEtLiens>, Erreur> avecLiens(LiensDeProfs& liens, const Contexte& ctx,
                                                          const std::string& compteID,
                                                          std::expected<std::vector<Prof>, Erreur> profs) {
  if (!profs) { return std::unexpected(profs.error()); }
  std::vector<profEtLiens> page;
  if (profs->empty()) { return page; }
  std::vector<std::string> ids;
  for (const Prof& p : *profs) { ids.push_back(p.ID); }
  auto lus = liens.LiensDesProfs(ctx, compteID, ids);
  if (!lus) { return std::unexpected(lus.error()); }
  for (Prof& p : *profs) {
    auto l = lus->find(p.ID);
    // Braced initialisers run in written order, so ID is copied before p is moved from; putting P
    // first would leave ID reading a moved-from string. A teacher missing from the map has no
    // links and gets an empty list.
    page.push_back(
        {.ID = p.ID, .P = std::move(p), .Liens = l == lus->end() ? std::vector<LienProf>{} : std::move(l->second)});
  }
  return page;
}

ListeEnPages<profEtLiens> profsEnPages(DepotProfs& depot, LiensDeProfs& liens, const std::string& compteID) {
  // Both readers capture compteID by value, so they do not depend on the parameter's lifetime, but
  // they hold depot and liens by reference, and those must outlive the list.
  return ListeEnPages<profEtLiens>(
      [&depot, &liens, compteID](const Contexte& ctx,
                                 const BornePage& b) -> std::expected<DebutDeListe<profEtLiens>, Erreur> {
        auto d = depot.DebutProfsDuCompte(ctx, compteID, b);
        if (!d) { return std::unexpected(d.error()); }
        auto page = avecLiens(liens, ctx, compteID, std::move(d->Page));
        if (!page) { return std::unexpected(page.error()); }
        return DebutDeListe<profEtLiens>{.IDs = std::move(d->IDs), .Page = std::move(*page)};
      },
      [&depot, &liens, compteID](const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
        return avecLiens(liens, ctx, compteID, depot.ProfsParIDs(ctx, ids, b));
      },
      &profEtLiens::ID);
}

}  // namespace

std::expected<Prof, Refus> ProfPossede(const Requete& r, const Compte& c, ProfsResolus& carnets) {
  // ResoudreProf receives the account itself and returns an optional with no error, so a store
  // failure ends as the same 404 as an unknown teacher.
  return PossedeDeLURL(r, c, Domaine::Prof, kIntrouvable,
                       [&](const std::string& id) { return carnets.ResoudreProf(r.Ctx(), c.ID, id); });
}

void HandlersProfs::MonCarnetDeProfs(Reponse& w, const Requete& r, const Compte& c) {
  RepondreListeEnPages(w, r, profsEnPages(Depot, Liens, c.ID), "profs",
                       [](const profEtLiens& p) { return ProfVueAvecLiens(p.P, p.Liens); });
}

void HandlersProfs::AjouterUnProf(Reponse& w, const Requete& r, const Compte& c) {
  auto nom = nomDuCorps(r);
  if (!nom) { return WriteErr(w, 400, kNomRequis); }
  if (auto refus = TexteTropLong({{"nom", *nom, BorneNom}})) { return WriteErr(w, 400, *refus); }
  auto cree = Depot.CreerProf(r.Ctx(), {.CompteID = c.ID, .Nom = *nom});
  if (cree) { return WriteJSON(w, 201, ProfVue(*cree)); }
  // Only a taken name goes on to the search below; another error ends here.
  if (!cree.error().est(ErrNomPris)) { return RepondreEchec(w, r, cree.error(), "enregistrement impossible"); }
  // Already in the notebook: the entry as it is, whatever spelling this request used.
  auto profs = Depot.ProfsDuCompte(r.Ctx(), c.ID);
  if (!profs) { return RepondreEchec(w, r, profs.error()); }
  auto existant = premierAvecCle(std::move(*profs), CleDeRappel(*nom));
  // The list is read after the refused creation, so the entry that held the name may have gone or
  // been renamed in between.
  if (!existant) { return WriteErr(w, 409, "ce nom est déjà dans ton carnet"); }
  WriteJSON(w, 200, ProfVue(*existant));
}

void HandlersProfs::RenommerUnProf(Reponse& w, const Requete& r, const Compte& c) {
  auto p = ProfPossede(r, c, Carnets);
  if (!p) { return WriteRefus(w, p.error()); }
  auto nom = nomDuCorps(r);
  if (!nom) { return WriteErr(w, 400, kNomRequis); }
  if (auto refus = TexteTropLong({{"nom", *nom, BorneNom}})) { return WriteErr(w, 400, *refus); }
  auto ok = Depot.RenommerProf(r.Ctx(), p->ID, *nom);
  // Tested before the general failure below, which would otherwise answer a name clash without the
  // merge proposal.
  if (!ok && ok.error().est(ErrNomPris)) {
    constexpr std::string_view kNomPris = "un autre prof de ton carnet porte déjà ce nom";
    // Without the list the proposal goes without the other entry.
    auto profs = Depot.ProfsDuCompte(r.Ctx(), c.ID);
    // Leaving out p->ID keeps the proposal from naming the teacher being renamed as its own merge
    // partner.
    auto existant = profs ? premierAvecCle(std::move(*profs), CleDeRappel(*nom), p->ID) : std::nullopt;
    if (!existant) { return WriteJSON(w, 409, PropositionDeFusion("prof", kNomPris, nullptr, {})); }
    const json::object vue = ProfVue(*existant);
    // The view shows the entry that holds the name, while the path carries the teacher being
    // renamed.
    return WriteJSON(w, 409, PropositionDeFusion("prof", kNomPris, &vue,
                                                 "/v0/profs/" + EncoderID(Domaine::Prof, p->ID) + "/fusionner"));
  }
  if (!ok) { return RepondreEchec(w, r, ok.error(), "renommage impossible"); }
  // RenommerProf returns no teacher, so the copy read earlier takes the new name for the reply.
  p->Nom = *nom;
  WriteJSON(w, 200, ProfVue(*p));
}

void HandlersProfs::RetirerUnProf(Reponse& w, const Requete& r, const Compte& c) {
  // An absorbed identifier resolves to its survivor, so it is the survivor that gets deleted.
  auto p = ProfPossede(r, c, Carnets);
  if (!p) { return WriteRefus(w, p.error()); }
  if (auto ok = Depot.SupprimerProf(r.Ctx(), p->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "suppression impossible");
  }
  WriteVide(w, 204);
}

void HandlersProfs::RelierLeProf(Reponse& w, const Requete& r, const Compte& c) {
  auto p = ProfPossede(r, c, Carnets);
  if (!p) { return WriteRefus(w, p.error()); }
  auto req = DecoderCorps<liensProfReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Counted as sent, repeats included.
  if (req->Liens.size() > nbMaxLiensProf) {
    return WriteErr(w, 400, "8 liens au maximum — des repères, pas un annuaire");
  }
  // Filled completely before the write, so one bad link refuses the request and leaves the stored
  // links alone. An empty list clears them.
  std::vector<LienProf> gardes;
  for (const lienProfReq& l : req->Liens) {
    if (!Parmi(plateformesLienProf, l.Plateforme)) {
      return WriteErr(w, 400, "plateforme : instagram | youtube | tiktok | facebook | site");
    }
    std::string url(RognerEspaces(l.URL));
    if (!lienValide(url)) { return WriteErr(w, 400, kLienInvalide); }
    // A repeat needs the same platform and the same trimmed URL, byte for byte. Links A, B, A are
    // kept as A, B, in order of first appearance; one URL under two platforms stays twice.
    const bool repete = std::any_of(gardes.begin(), gardes.end(), [&](const LienProf& g) {
      return g.Plateforme == l.Plateforme && g.URL == url;
    });
    // Identifier, teacher and rank stay unset: RemplacerLiensProf gives new identifiers and takes
    // ranks from list positions.
    if (!repete) { gardes.push_back({.Plateforme = l.Plateforme, .URL = std::move(url)}); }
  }
  if (auto ok = Liens.RemplacerLiensProf(r.Ctx(), c.ID, p->ID, gardes); !ok) {
    return RepondreEchec(w, r, ok.error(), "enregistrement impossible");
  }
  WriteJSON(w, 200, ProfVueAvecLiens(*p, gardes));
}

// The wildcard must stay named id, the name ProfPossede's lookup expects, and h must outlive the
// routes, which keep a pointer to it.
void EnregistrerRoutesProfs(Multiplexeur& mux, HandlersProfs& h, Gardes& g) {
  using H = HandlersProfs;
  mux.Handle("GET /v0/profs", g.Auth(std::bind_front(&H::MonCarnetDeProfs, &h)));
  mux.Handle("POST /v0/profs", g.Auth(std::bind_front(&H::AjouterUnProf, &h)));
  mux.Handle("PATCH /v0/profs/{id}", g.Auth(std::bind_front(&H::RenommerUnProf, &h)));
  mux.Handle("DELETE /v0/profs/{id}", g.Auth(std::bind_front(&H::RetirerUnProf, &h)));
  mux.Handle("PUT /v0/profs/{id}/liens", g.Auth(std::bind_front(&H::RelierLeProf, &h)));
}

}  // namespace solo
