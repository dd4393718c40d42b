// The community training session routes on both roots, with the request clock set by the test:
// exact answers, the refusals in their order, who sees and may do what, replays, the accept route's
// invitation, and openings, confirmations and acceptances released together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "internal/coeur/candidatures.hpp"
#include "internal/socle/identifiants.hpp"
#include "racine/cablage/annonces.hpp"
#include "racine/cablage/candidatures.hpp"
#include "tests/coeur/coeur_http.hpp"
#include "tests/support/ensemble.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using coeur_http::erreur;
using coeur_http::texte;
using Instant = std::chrono::system_clock::time_point;

// Checks the session routes by sending requests through members' clients and comparing the
// answers, mostly as full text, with what the store says they should be. SetUp creates the
// members, Ana's announcement and the objects around it; small helpers then apply, accept and
// open, and hand back public identifiers for the next request. The expected JSON view is rebuilt
// from stored rows plus the statuses a test states, so a test changes that expectation before the
// step it describes. Sequential tests advance a frozen clock. The concurrent ones release several
// requests at once, then check both the answers and the rows left behind.
const std::string kUUID = "00000000-0000-4000-8000-000000000000";

// A member's account together with a client connected as that account. The unique_ptr makes the
// type move-only, so members are moved into the vector and reached afterwards by reference or
// pointer.
struct Danseur {
  Compte compte{};
  std::unique_ptr<soutien::Navigateur> nav{};
};

class SessionsHTTP : public coeur_http::RencontresHTTP {
 protected:
  // A fatal assertion in the base SetUp only returns from that function, so HasFatalFailure must
  // be tested here before anything uses the store.
  void SetUp() override {
    CoeurHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    DemarrerAvecHorloge();
    // The order matters: ana() to eli() are positions 0 to 4 of this vector. Members are added one
    // at a time because NouveauMembre numbers the e-mail from the current size, giving membre0 for
    // Ana and membre4 for Eli.
    for (const char* prenom : {"Ana", "Béa", "Cléo", "Dora", "Eli"}) { membres.push_back(NouveauMembre(prenom)); }
    video = depot->CreerVideo(ctx, {.CompteID = Id(ana()), .Titre = "rueda", .Source = "fichier"}).value().ID;
    zone = depot->CreerZone(ctx, {.Nom = "Presqu'île"}).value().ID;
    lieu = depot->CreerLieu(ctx, {.CreateurID = Id(bea()), .Type = "studio", .Nom = "Studio", .Quartier = "centre"})
               .value()
               .ID;
    annonce = publier();
  }
  // Returns the member without adding it to membres. Two calls with no push_back in between would
  // build the same e-mail address, since the number comes from the vector's size.
  Danseur NouveauMembre(const std::string& prenom) {
    Danseur m;
    m.compte = CoeurHTTP::Membre("membre" + std::to_string(membres.size()) + "@exemple.fr", prenom);
    m.nav = std::make_unique<soutien::Navigateur>(ConnecterDirectement(m.compte.ID));
    return m;
  }
  // These references point into membres and stay valid because the vector no longer grows once
  // SetUp is done. A test that added a member would have to take them again afterwards.
  Danseur& ana() { return membres[0]; }
  Danseur& bea() { return membres[1]; }
  Danseur& cleo() { return membres[2]; }
  Danseur& dora() { return membres[3]; }
  Danseur& eli() { return membres[4]; }
  static const std::string& Id(const Danseur& m) { return m.compte.ID; }

  // Publishes as Ana with the shared video and zone. Each call gives another announcement, which a
  // test needs when it wants another opened session, since an announcement accepts only one.
  std::string publier() { return PublierDepuis(*ana().nav, video, zone); }
  // The member applies to the announcement; the organiser accepts unless told not to.
  std::string candidater(Danseur& m, const std::string& annoncePub, bool accepter = true) {
    auto r = m.nav->Envoyer("POST", "/v0/annonces/" + annoncePub + "/candidatures", R"({"message":"moi"})");
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    const std::string id = json::value_to<std::string>(Objet(r)["id"]);
    if (accepter) { EXPECT_EQ(accepterCandidature(id).Statut, 200); }
    return id;
  }
  // Sent with Ana's client because the announcements in these tests are hers.
  soutien::ReponseHTTP accepterCandidature(const std::string& candidature) {
    return ana().nav->Envoyer("POST", "/v0/candidatures/" + candidature + "/accepter");
  }
  // Hands back the raw response, so refusals can be examined; ouverte is the variant that expects
  // a 201.
  soutien::ReponseHTTP ouvrir(const std::string& annoncePub, std::string corps) {
    return ana().nav->Envoyer("POST", "/v0/annonces/" + annoncePub + "/session", corps);
  }
  // Opens the announcement's session and answers its public identifier.
  std::string ouverte(const std::string& annoncePub, Instant creneau) {
    auto r = ouvrir(annoncePub, texte({{"creneau", TempsRFC3339(creneau)}}));
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    return json::value_to<std::string>(Objet(r)["id"]);
  }
  // An empty verb gives the session's own path; "annuler" gives
  // /v0/sessions-entrainement/<id>/annuler.
  static std::string chemin(const std::string& sessionPub, std::string_view verbe = "") {
    std::string c = "/v0/sessions-entrainement/" + sessionPub;
    if (!verbe.empty()) { c += "/" + std::string(verbe); }
    return c;
  }
  std::string initiale(const std::string& compteID) {
    return depot->CompteParID(ctx, compteID).value()->InitialePublique;
  }

  // The part of the view a test must state itself. Fields left out of a designated initialiser
  // stay JSON null, which is how an absent place, duration, announcement or origin is expected.
  // Participants are keyed by the stored account identifier, not the public one.
  struct Attendu {
    std::string statut;
    std::map<std::string, std::string> participants;  // account → status; withdrawn ones left out
    json::value annonceID = nullptr, lieuID = nullptr, dureeMin = nullptr, organisateur = nullptr,
                rejoueeDe = nullptr;
  };
  // The view expected of the stored session: the participants in the store's order.
  std::string vue(const std::string& sessionPub, const Attendu& a) {
    const std::string id = *DecoderID(Domaine::SessionEntrainement, sessionPub);
    const auto s = depot->SessionEntrainementParID(ctx, id).value().value();
    json::array participants;
    int confirmes = 0;
    const auto ps = depot->ParticipationsDeLaSession(ctx, id).value();
    for (const auto& p : ps) {
      auto it = a.participants.find(p.CompteID);
      // A row the test did not list, such as that of a withdrawn member, is left out of the view
      // and of both counts.
      if (it == a.participants.end()) { continue; }
      confirmes += it->second == "confirmee" ? 1 : 0;
      participants.push_back(json::object{{"compte_id", EncoderID(Domaine::Compte, p.CompteID)},
                                          {"initiale", initiale(p.CompteID)},
                                          {"statut", it->second}});
    }
    // The loop walks the stored rows, so an expected member with no row would vanish silently.
    // With three expected and two found, this is the line that reports it.
    EXPECT_EQ(participants.size(), a.participants.size());
    // Whoever is listed without being confirmed counts as invited: three participants with one
    // confirmed give 1 and 2.
    const auto n = static_cast<int>(participants.size());
    return texte({{"annonce_id", a.annonceID},
                  {"cree_le", TempsRFC3339(s.CreeLe)},
                  {"creneau", TempsRFC3339(s.Creneau)},
                  {"duree_min", a.dureeMin},
                  {"id", sessionPub},
                  {"lieu_id", a.lieuID},
                  {"organisateur_id", a.organisateur},
                  {"participants", std::move(participants)},
                  {"participants_confirmes", confirmes},
                  {"participants_pressentis", n - confirmes},
                  {"rejouee_de", a.rejoueeDe},
                  {"statut", a.statut}});
  }
  json::value pub(const Danseur& m) const { return json::value(EncoderID(Domaine::Compte, m.compte.ID)); }
  // The short body shared by withdrawal and cancellation. The status is the participation's in the
  // first case and the session's in the second.
  static std::string statutSession(const std::string& id, std::string_view s) {
    return texte({{"id", id}, {"statut", s}});
  }

  std::vector<Danseur> membres{};
  // The video, zone and place are stored identifiers, while annonce is the public one used in
  // paths. Hence the place is encoded before it is sent and the announcement decoded before it is
  // looked up.
  std::string video{}, zone{}, lieu{}, annonce{};
};

// Follows one session from its opening to the erasure of its organiser. The expectation "a" is
// carried along and edited at each change, so the steps depend on their order.
TEST_P(SessionsHTTP, UneSessionOuverteInviteLesAcceptesEtSeConfirmeALaPremiereConfirmation) {
  candidater(bea(), annonce);
  candidater(cleo(), annonce);
  // Dora's application stays pending, so she is outside the session when it opens and can be
  // accepted later.
  const std::string deDora = candidater(dora(), annonce, false);
  const std::string lieuPub = EncoderID(Domaine::Lieu, lieu);
  // The slot in another offset is kept in UTC.
  auto r = ouvrir(annonce, texte({{"creneau", "2027-05-06T20:30:00+02:00"}, {"duree_min", 90}, {"lieu_id", lieuPub}}));
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string id = json::value_to<std::string>(Objet(r)["id"]);
  EXPECT_TRUE(id.starts_with("sessentr_"));
  EXPECT_EQ(Objet(r)["creneau"], "2027-05-06T18:30:00Z");
  // Opening counts as the organiser's own confirmation, yet the session stays in composition: the
  // view shows 1 confirmed and 2 invited.
  Attendu a{.statut = "en_composition",
            .participants = {{Id(ana()), "confirmee"}, {Id(bea()), "pressentie"}, {Id(cleo()), "pressentie"}},
            .annonceID = json::value(annonce),
            .lieuID = json::value(lieuPub),
            .dureeMin = 90,
            .organisateur = pub(ana())};
  EXPECT_EQ(r.Corps, vue(id, a));
  EXPECT_EQ(bea().nav->Envoyer("GET", chemin(id)).Corps, vue(id, a));
  // The view ends with a newline. Its last character is dropped so that the object can sit inside
  // the list, whose own newline comes at the end.
  EXPECT_EQ(bea().nav->Envoyer("GET", "/v0/sessions-entrainement").Corps,
            "{\"sessions\":[" + vue(id, a).substr(0, vue(id, a).size() - 1) + "]}\n");
  // Dora has a pending application and Eli has none, yet both get the same 404, which does not
  // tell them that the session exists.
  for (auto* m : {&dora(), &eli()}) {
    auto lu = m->nav->Envoyer("GET", chemin(id));
    EXPECT_EQ(lu.Statut, 404);
    EXPECT_EQ(lu.Corps, erreur("session introuvable"));
    EXPECT_EQ(m->nav->Envoyer("GET", "/v0/sessions-entrainement").Corps, texte({{"sessions", json::array{}}}));
  }

  // Accepted while the session is open: invited at once.
  EXPECT_EQ(accepterCandidature(deDora).Statut, 200);
  a.participants[Id(dora())] = "pressentie";
  EXPECT_EQ(dora().nav->Envoyer("GET", chemin(id)).Corps, vue(id, a));

  // The first invitee's confirmation confirms the session; confirming again writes nothing.
  Figer(kT0 + 1h);
  a.statut = "confirmee";
  a.participants[Id(bea())] = "confirmee";
  auto confirme = bea().nav->Envoyer("POST", chemin(id, "confirmer"));
  EXPECT_EQ(confirme.Statut, 200);
  EXPECT_EQ(confirme.Corps, vue(id, a));
  EXPECT_EQ(bea().nav->Envoyer("POST", chemin(id, "confirmer")).Corps, vue(id, a));
  const std::string sid = *DecoderID(Domaine::SessionEntrainement, id);
  // The view carries no confirmation time, so it is read from the stored participation.
  EXPECT_EQ(depot->ParticipationDe(ctx, sid, Id(bea())).value()->ConfirmeeLe, kT0 + 1h);

  // A withdrawal leaves the session confirmed and the withdrawn member outside it.
  auto desiste = bea().nav->Envoyer("POST", chemin(id, "desister"));
  EXPECT_EQ(desiste.Statut, 200);
  EXPECT_EQ(desiste.Corps, statutSession(id, "desistee"));
  a.participants.erase(Id(bea()));
  EXPECT_EQ(cleo().nav->Envoyer("GET", chemin(id)).Corps, vue(id, a));
  // After withdrawing, Bea is answered like a stranger on every one of these routes. This includes
  // a second withdrawal, which gets 404 rather than a repeated success.
  for (const char* verbe : {"", "confirmer", "desister", "annuler", "rejouer"}) {
    auto lu = bea().nav->Envoyer(std::string_view(verbe).empty() ? "GET" : "POST", chemin(id, verbe));
    EXPECT_EQ(lu.Statut, 404) << verbe;
    EXPECT_EQ(lu.Corps, erreur("session introuvable")) << verbe;
  }
  EXPECT_EQ(bea().nav->Envoyer("GET", "/v0/sessions-entrainement").Corps, texte({{"sessions", json::array{}}}));

  // Only the organiser cancels, and she does not withdraw.
  auto organisatrice = ana().nav->Envoyer("POST", chemin(id, "desister"));
  EXPECT_EQ(organisatrice.Statut, 400);
  EXPECT_EQ(organisatrice.Corps, erreur("l'organisatrice ne se désiste pas : elle annule la session"));
  // Cleo takes part and may see the session, so she is told 403 instead of the 404 given to
  // outsiders.
  auto autre = cleo().nav->Envoyer("POST", chemin(id, "annuler"));
  EXPECT_EQ(autre.Statut, 403);
  EXPECT_EQ(autre.Corps, erreur("seule l'organisatrice peut annuler la session"));
  // Cancelling twice succeeds twice, and the second call moves the stored time from kT0 + 2h to
  // kT0 + 3h.
  for (Instant t : {kT0 + 2h, kT0 + 3h}) {
    Figer(t);
    auto annule = ana().nav->Envoyer("POST", chemin(id, "annuler"));
    EXPECT_EQ(annule.Statut, 200);
    EXPECT_EQ(annule.Corps, statutSession(id, "annulee"));
    EXPECT_EQ(depot->SessionEntrainementParID(ctx, sid).value()->AnnuleeLe, t);
  }
  a.statut = "annulee";
  // Cleo is still only invited, so the refusal comes from the session's state and not from her
  // own. The view read next shows that the attempt changed nothing.
  auto tard = cleo().nav->Envoyer("POST", chemin(id, "confirmer"));
  EXPECT_EQ(tard.Statut, 409);
  EXPECT_EQ(tard.Corps, erreur("cette session est annulée"));
  EXPECT_EQ(cleo().nav->Envoyer("GET", chemin(id)).Corps, vue(id, a));
  // A cancelled session receives no one; a withdrawal from it is still accepted.
  EXPECT_EQ(accepterCandidature(candidater(eli(), annonce, false)).Statut, 200);
  EXPECT_FALSE(depot->ParticipationDe(ctx, sid, Id(eli())).value());
  EXPECT_EQ(dora().nav->Envoyer("POST", chemin(id, "desister")).Corps, statutSession(id, "desistee"));

  // The organiser's erasure: the others see the session cancelled, with neither organiser nor
  // announcement, and without her.
  ASSERT_TRUE(depot->SupprimerCompte(ctx, Id(ana())));
  // Bea was already removed from the expectation and Dora has just withdrawn, so Cleo is the only
  // participant left, with counts of 0 confirmed and 1 invited.
  a.participants.erase(Id(ana()));
  a.participants.erase(Id(dora()));
  a.organisateur = nullptr;
  a.annonceID = nullptr;
  EXPECT_EQ(cleo().nav->Envoyer("GET", chemin(id)).Corps, vue(id, a));
}

TEST_P(SessionsHTTP, LesRefusDeLOuvertureDansLeurOrdre) {
  const std::string annulee = publier();
  ASSERT_EQ(ana().nav->Envoyer("POST", "/v0/annonces/" + annulee + "/annuler").Statut, 200);
  // A fragment without braces, so that each case can append its own fields. The slot is a day
  // before the clock and still valid, so it is never the cause of a refusal.
  const std::string creneau = "\"creneau\":\"" + TempsRFC3339(kT0 - 24h) + "\"";
  // Each row has a single defect: rows with a bad announcement carry a valid body, and rows with a
  // bad body use Ana's open announcement. The place rows cover a malformed identifier, a
  // well-formed unknown one and one of another kind, all answered alike. No row may create a
  // session, or the successful opening further down would get a 409.
  struct Cas {
    std::string annonce, corps;
    int statut;
    std::string message;
  } cas[] = {
      {annonce.substr(5), "{" + creneau + "}", 404, "annonce introuvable"},
      {"anno_" + kUUID, "{" + creneau + "}", 404, "annonce introuvable"},
      {annulee, "{" + creneau + "}", 409, "une annonce annulée ou expirée n'ouvre plus de session"},
      {annonce, "pas du json", 400, "un créneau daté est requis"},
      {annonce, R"({"duree_min":30})", 400, "un créneau daté est requis"},
      {annonce, R"({"creneau":"1970-01-01T00:00:00Z"})", 400, "un créneau daté est requis"},
      {annonce, R"({"creneau":"0001-01-01T00:00:00Z"})", 400, "un créneau daté est requis"},
      {annonce, R"({"creneau":"demain"})", 400, "un créneau daté est requis"},
      {annonce, "{" + creneau + R"(,"duree_min":-1})", 400, "un créneau daté est requis"},
      {annonce, "{" + creneau + R"(,"lieu_id":"lieu_pas-un-uuid"})", 404, "lieu introuvable"},
      {annonce, "{" + creneau + R"(,"lieu_id":"lieu_)" + kUUID + "\"}", 404, "lieu introuvable"},
      {annonce, "{" + creneau + R"(,"lieu_id":")" + annonce + "\"}", 404, "lieu introuvable"},
  };
  for (const Cas& c : cas) {
    auto r = ouvrir(c.annonce, c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.annonce << " " << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.annonce << " " << c.corps;
  }
  // Someone else's announcement, even a candidate's.
  candidater(bea(), annonce);
  auto r = bea().nav->Envoyer("POST", "/v0/annonces/" + annonce + "/session", "{" + creneau + "}");
  EXPECT_EQ(r.Statut, 404);
  EXPECT_EQ(r.Corps, erreur("annonce introuvable"));

  // A slot in the past, no place, a duration of 0 shown as null; then never a second session,
  // cancelled or not.
  r = ouvrir(annonce, "{" + creneau + R"(,"duree_min":0,"lieu_id":"","autre":1})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string id = json::value_to<std::string>(Objet(r)["id"]);
  EXPECT_EQ(r.Corps, vue(id, {.statut = "en_composition",
                              .participants = {{Id(ana()), "confirmee"}, {Id(bea()), "pressentie"}},
                              .annonceID = json::value(annonce),
                              .organisateur = pub(ana())}));
  // The first pass meets a live session and cancels it; the second meets the cancelled one and
  // must get the same refusal.
  for (int fois = 0; fois < 2; ++fois) {
    auto encore = ouvrir(annonce, "{" + creneau + "}");
    EXPECT_EQ(encore.Statut, 409);
    EXPECT_EQ(encore.Corps, erreur("une session existe déjà pour cette annonce"));
    ASSERT_EQ(ana().nav->Envoyer("POST", chemin(id, "annuler")).Statut, 200);
  }
  // Foreign identifiers on the session routes.
  for (const std::string& faux : {id.substr(9), "anno_" + id.substr(9), "sessentr_" + kUUID}) {
    auto lu = ana().nav->Envoyer("GET", chemin(faux));
    EXPECT_EQ(lu.Statut, 404) << faux;
    EXPECT_EQ(lu.Corps, erreur("session introuvable")) << faux;
  }
}

// Sets up one participant in each state: Ana and Bea confirmed, Cleo invited, Dora withdrawn. The
// slot is one minute ahead, so a small move of the clock turns a future meeting into a past one.
TEST_P(SessionsHTTP, OnRejoueUneRencontrePasseeOuAnnuleeOuLOnEtaitConfirme) {
  candidater(bea(), annonce);
  candidater(cleo(), annonce);
  candidater(dora(), annonce);
  const std::string origine = ouverte(annonce, kT0 + 1min);
  ASSERT_EQ(bea().nav->Envoyer("POST", chemin(origine, "confirmer")).Statut, 200);
  ASSERT_EQ(dora().nav->Envoyer("POST", chemin(origine, "desister")).Statut, 200);
  const std::string corps = texte({{"creneau", TempsRFC3339(kT0 + 7 * 24h)}, {"duree_min", 60}});

  auto tot = bea().nav->Envoyer("POST", chemin(origine, "rejouer"), corps);
  EXPECT_EQ(tot.Statut, 409);
  EXPECT_EQ(tot.Corps, erreur("cette rencontre n'a pas encore eu lieu — rejoue-la après"));
  Figer(kT0 + 1min);  // at the very slot it has taken place
  auto pressentie = cleo().nav->Envoyer("POST", chemin(origine, "rejouer"), corps);
  EXPECT_EQ(pressentie.Statut, 409);
  EXPECT_EQ(pressentie.Corps, erreur("on ne rejoue qu'une rencontre où l'on était confirmé"));
  // Bea is confirmed and the slot has come, so only the body can be refused. In the last case the
  // fault is the duration of -1: the same slot, kT0, gets as far as the place check in the request
  // that follows.
  for (std::string mauvais : {std::string("pas du json"), std::string("{}"),
                              texte({{"creneau", TempsRFC3339(kT0)}, {"duree_min", -1}})}) {
    auto r = bea().nav->Envoyer("POST", chemin(origine, "rejouer"), mauvais);
    EXPECT_EQ(r.Statut, 400) << mauvais;
    EXPECT_EQ(r.Corps, erreur("un créneau daté est requis")) << mauvais;
  }
  auto sansLieu = bea().nav->Envoyer("POST", chemin(origine, "rejouer"),
                                     texte({{"creneau", TempsRFC3339(kT0)}, {"lieu_id", "lieu_" + kUUID}}));
  EXPECT_EQ(sansLieu.Corps, erreur("lieu introuvable"));

  // A participant other than the organiser replays: the organiser and the invitee are invited, the
  // withdrawn one is not; no announcement, the origin recorded and left unchanged.
  const std::string avant = bea().nav->Envoyer("GET", chemin(origine)).Corps;
  auto r = bea().nav->Envoyer("POST", chemin(origine, "rejouer"), corps);
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string rejouee = json::value_to<std::string>(Objet(r)["id"]);
  // Statuses are not carried over: Bea, who replays, becomes the confirmed organiser, while Ana,
  // confirmed in the origin, is merely invited again.
  EXPECT_EQ(r.Corps, vue(rejouee, {.statut = "en_composition",
                                   .participants = {{Id(bea()), "confirmee"},
                                                    {Id(ana()), "pressentie"},
                                                    {Id(cleo()), "pressentie"}},
                                   .dureeMin = 60,
                                   .organisateur = pub(bea()),
                                   .rejoueeDe = json::value(origine)}));
  EXPECT_EQ(bea().nav->Envoyer("GET", chemin(origine)).Corps, avant);
  EXPECT_EQ(Objet(bea().nav->Envoyer("GET", "/v0/sessions-entrainement"))["sessions"].as_array().size(), 2u);
  // The replay has no announcement, so looking up the session by announcement still finds the
  // origin.
  EXPECT_EQ(depot->SessionParAnnonce(ctx, *DecoderID(Domaine::Annonce, annonce)).value()->ID,
            *DecoderID(Domaine::SessionEntrainement, origine));

  // A cancelled session may be replayed before its slot, by its organiser too.
  auto future = ana().nav->Envoyer("POST", chemin(rejouee, "rejouer"), corps);
  EXPECT_EQ(future.Statut, 409) << future.Corps;  // live, its slot ahead
  ASSERT_EQ(bea().nav->Envoyer("POST", chemin(rejouee, "annuler")).Statut, 200);
  // The slot is a week after kT0 and the clock only a minute, so the cancellation alone allows
  // this replay.
  auto annulee = bea().nav->Envoyer("POST", chemin(rejouee, "rejouer"), corps);
  EXPECT_EQ(annulee.Statut, 201) << annulee.Corps;
  // The link goes to the session just replayed, not back to the first of the chain.
  EXPECT_EQ(Objet(annulee)["rejouee_de"], json::value(rejouee));
  EXPECT_EQ(Objet(annulee)["participants"].as_array().size(), 3u);
}

TEST_P(SessionsHTTP, DesOuverturesLacheesEnsembleNeDonnentQuUneSession) {
  candidater(bea(), annonce);
  constexpr int kFils = 6;
  std::vector<std::unique_ptr<soutien::Navigateur>> navs;
  // One client per thread, all signed in as Ana, so the requests can overlap without sharing a
  // client.
  for (int i = 0; i < kFils; ++i) {
    navs.push_back(std::make_unique<soutien::Navigateur>(ConnecterDirectement(Id(ana()))));
  }
  // Sized beforehand so that each thread writes only its own element and needs no lock; the
  // answers are read once LancerEnsemble has returned.
  std::vector<soutien::ReponseHTTP> reponses(kFils);
  const std::string corps = texte({{"creneau", TempsRFC3339(kT0 + 24h)}});
  soutien::LancerEnsemble(kFils, [&](int i, const Contexte&) {
    reponses[i] = navs[i]->Envoyer("POST", "/v0/annonces/" + annonce + "/session", corps);
  });
  int crees = 0;
  for (const auto& r : reponses) {
    if (r.Statut == 201) {
      ++crees;
      continue;
    }
    EXPECT_EQ(r.Statut, 409) << r.Corps;
    EXPECT_EQ(r.Corps, erreur("une session existe déjà pour cette annonce"));
  }
  // One 201 and five 409 out of six. The store is then asked too, from Ana's side and from Bea's,
  // since a losing attempt must not leave a second session or invitation.
  EXPECT_EQ(crees, 1);
  EXPECT_EQ(depot->SessionsEntrainementDuCompte(ctx, Id(ana())).value().size(), 1u);
  EXPECT_EQ(depot->SessionsEntrainementDuCompte(ctx, Id(bea())).value().size(), 1u);
}

TEST_P(SessionsHTTP, DesConfirmationsLacheesEnsembleSontToutesComptees) {
  for (auto* m : {&bea(), &cleo(), &dora(), &eli()}) { candidater(*m, annonce); }
  const std::string id = ouverte(annonce, kT0 + 24h);
  std::vector<soutien::ReponseHTTP> reponses(4);
  // Index 0 to 3 maps to members 1 to 4, Bea to Eli, each on their own client; Ana is confirmed
  // already by opening.
  soutien::LancerEnsemble(
      4, [&](int i, const Contexte&) { reponses[i] = membres[i + 1].nav->Envoyer("POST", chemin(id, "confirmer")); });
  for (const auto& r : reponses) {
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    EXPECT_EQ(Objet(r)["statut"], "confirmee");
  }
  std::map<std::string, std::string> tous;
  for (const auto& m : membres) { tous[Id(m)] = "confirmee"; }
  // All five must be confirmed with nobody left invited. A confirmation lost to a concurrent one
  // would change a status and both counts.
  EXPECT_EQ(ana().nav->Envoyer("GET", chemin(id)).Corps,
            vue(id, {.statut = "confirmee", .participants = tous, .annonceID = json::value(annonce),
                     .organisateur = pub(ana())}));
  // Five rows for five members: no confirmation added a row of its own.
  EXPECT_EQ(depot->ParticipationsDeLaSession(ctx, *DecoderID(Domaine::SessionEntrainement, id)).value().size(), 5u);
}

// Requests 0 and 2, the confirmations, have no expected answer because it depends on who comes
// first: Bea's gets 404 after her withdrawal, and Cleo's 409 after the cancellation. The
// withdrawal and the cancellation must succeed in any order.
TEST_P(SessionsHTTP, UnDesistementEtUneAnnulationRestentAcquisFaceAuxConfirmationsLacheesAvecEux) {
  for (int tour = 0; tour < 3; ++tour) {
    // An announcement never gets a second session, so each later round needs a new one.
    const std::string a = tour == 0 ? annonce : publier();
    candidater(bea(), a);
    candidater(cleo(), a);
    const std::string id = ouverte(a, kT0 + 24h);
    std::vector<std::unique_ptr<soutien::Navigateur>> navs;
    // The clients pair with verbes by index: Bea confirms, Bea withdraws, Cleo confirms, Ana
    // cancels. Bea has two so that her own requests can overlap.
    for (const auto* m : {&bea(), &bea(), &cleo(), &ana()}) {
      navs.push_back(std::make_unique<soutien::Navigateur>(ConnecterDirectement(Id(*m))));
    }
    const char* verbes[] = {"confirmer", "desister", "confirmer", "annuler"};
    std::vector<soutien::ReponseHTTP> reponses(4);
    soutien::LancerEnsemble(
        4, [&](int i, const Contexte&) { reponses[i] = navs[i]->Envoyer("POST", chemin(id, verbes[i])); });
    EXPECT_EQ(reponses[1].Corps, statutSession(id, "desistee"));
    EXPECT_EQ(reponses[3].Corps, statutSession(id, "annulee"));
    const std::string sid = *DecoderID(Domaine::SessionEntrainement, id);
    // A confirmation finishing late must not write over the final state, so both statuses are read
    // from the store after the requests are done.
    EXPECT_EQ(depot->ParticipationDe(ctx, sid, Id(bea())).value()->Statut, "desistee") << "tour " << tour;
    EXPECT_EQ(depot->SessionEntrainementParID(ctx, sid).value()->Statut, "annulee") << "tour " << tour;
    // Closes this round's announcement, so Ana has no earlier one open when the next round
    // publishes.
    ASSERT_EQ(ana().nav->Envoyer("POST", "/v0/annonces/" + a + "/annuler").Statut, 200);
  }
}

// An acceptance that comes before the opening is invited by the opening; one that comes after is
// invited by the acceptance itself. Released together, the two paths must neither both miss a
// member nor both invite them.
TEST_P(SessionsHTTP, DesAcceptationsLacheesAvecLOuvertureNePerdentPersonne) {
  for (int tour = 0; tour < 3; ++tour) {
    const std::string a = tour == 0 ? annonce : publier();
    std::vector<std::string> candidatures;
    for (auto* m : {&bea(), &cleo(), &dora(), &eli()}) { candidatures.push_back(candidater(*m, a, false)); }
    std::vector<std::unique_ptr<soutien::Navigateur>> navs;
    for (int i = 0; i < 5; ++i) {
      navs.push_back(std::make_unique<soutien::Navigateur>(ConnecterDirectement(Id(ana()))));
    }
    std::vector<soutien::ReponseHTTP> reponses(5);
    const std::string corps = texte({{"creneau", TempsRFC3339(kT0 + 24h)}});
    // Threads 0 to 3 each accept one pending application and thread 4 opens the session, all as
    // Ana.
    soutien::LancerEnsemble(5, [&](int i, const Contexte&) {
      reponses[i] = i == 4 ? navs[i]->Envoyer("POST", "/v0/annonces/" + a + "/session", corps)
                           : navs[i]->Envoyer("POST", "/v0/candidatures/" + candidatures[i] + "/accepter");
    });
    // Acceptances answer 200 and the opening 201, so one bound covers both.
    for (const auto& r : reponses) { EXPECT_LT(r.Statut, 300) << r.Corps; }
    auto s = depot->SessionParAnnonce(ctx, *DecoderID(Domaine::Annonce, a)).value();
    // Fatal because the session is dereferenced next.
    ASSERT_TRUE(s);
    const auto ps = depot->ParticipationsDeLaSession(ctx, s->ID).value();
    EXPECT_EQ(ps.size(), 5u) << "tour " << tour;
    // Starts at 1 to skip Ana, who is there as organiser. Four invitees with one row each fill
    // four of the five rows, so a lost or doubled invitation is reported by member.
    for (std::size_t i = 1; i < membres.size(); ++i) {
      EXPECT_EQ(std::ranges::count(ps, Id(membres[i]), &coeur::Participation::CompteID), 1) << i;
    }
    ASSERT_EQ(ana().nav->Envoyer("POST", "/v0/annonces/" + a + "/annuler").Statut, 200);
  }
}

// Runs the whole suite once per entry of kRacines and names each run after its nom field.
// GoogleTest needs those names to be unique and made of characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Racines, SessionsHTTP, coeur_http::kRacines, [](const auto& i) { return i.param.nom; });

}  // namespace
