// The thumbnail's deposit routes through the server's route table over real sockets, on both
// stores: who may replace whom, the states the view shows, the refusals, and the signed address
// every owner's view carries.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "internal/socle/json.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/serveur.hpp"
#include "racine/cablage/stockage_routes.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/stockage_http.hpp"

namespace {

namespace json = boost::json;
using soutien::demande;
using soutien::erreur;
using soutien::ReponseHTTP;
using namespace std::chrono_literals;
using VignettesHTTP = soutien::StockageHTTP;

// Takes a thumbnail through its life over HTTP: a request reserves a key and answers an upload
// address, the test puts an object in the store double where a client would upload, and a
// confirmation inspects that object and answers the owner's view. Request, upload and confirmation
// have to come in that order. Each outcome is checked from several sides: the answer, the row read
// back with Lire, and the objects the store holds or was told to remove. The origin, "choisie" or
// "auto", settles who may replace whom, and this sentence is the refusal an automatic image meets.
constexpr std::string_view kChoisieGagne =
    "cette vidéo porte une image choisie — elle ne se remplace que par un autre choix";

// Reopens the JSON object built by demande: its last character must be the closing brace, which is
// dropped before the extra field is added, so {...} becomes {...,"origine":"auto"}. The origin is
// inserted as it stands and must need no escaping.
std::string demandeVignette(std::string_view type, std::int64_t taille, std::string_view origine) {
  std::string c = demande(type, taille);
  c.pop_back();
  return c + R"(,"origine":")" + std::string(origine) + "\"}";
}

class Vignettes : public VignettesHTTP {
 protected:
  // Request, upload and confirm a thumbnail; the confirmation's answer.
  ReponseHTTP Deposer(const std::string& v, std::string_view origine, std::string type = "image/jpeg",
                      std::int64_t taille = 2048) {
    // A non-fatal check, because GoogleTest's ASSERT macros only compile in functions returning
    // void.
    ReponseHTTP r = Envoyer("POST", "/v0/videos/" + v + "/vignette", demandeVignette(type, taille, origine));
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    // Takes the place of the client's PUT, with the very type and size that were announced, so the
    // confirmation has nothing to object to. The routes take v, while keys and depot calls take
    // uuid(v).
    magasin->Poser(solo::CleVignette(ana, uuid(v), type).value(), taille, type);
    return Envoyer("POST", "/v0/videos/" + v + "/vignette/confirmer");
  }
  // The view as built from the stored row alone, without the signed address that the routes add to
  // it.
  std::string Vue(const std::string& v) { return EncoderJSON(video::Vue(Lire(v))); }
};

TEST_P(Vignettes, LaDemandeRefuseDansLOrdreEtRendUneAdresseDeDepot) {
  const std::string v = Video(ana), youtube = Video(ana, "youtube");
  struct Cas {
    std::string video, corps;
    int statut;
    std::string reponse;
  };
  // Several bodies break two rules at once, and the status tells which is checked first. YouTube
  // with the broken body "{" gives 409, so the source comes before the parsing; a PNG of 262145
  // bytes gives 415, so the type comes before the size. 262145 is one byte over the accepted
  // maximum.
  const std::vector<Cas> cas{
      {youtube, "{", 409, erreur("une vidéo YouTube n'a pas d'image à déposer")},
      {v, "[]", 400, erreur("corps JSON invalide")},
      {v, demande("image/png", 262145), 415, erreur("une vignette est une image (jpeg, webp)")},
      {v, demande("video/mp4", 10), 415, erreur("une vignette est une image (jpeg, webp)")},
      {v, demande("image/jpeg", 0), 400, erreur("taille_octets requis")},
      {v, demande("image/jpeg", 262145), 413, erreur("au-delà de cette taille, ce n'est plus une vignette")},
  };
  for (const Cas& c : cas) {
    ReponseHTTP r = Envoyer("POST", "/v0/videos/" + c.video + "/vignette", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps;
    EXPECT_EQ(r.Corps, c.reponse) << c.corps;
  }
  // None of the six refusals may leave a reservation behind.
  EXPECT_FALSE(Lire(v).Vignette);

  // No tier on thumbnails: three kept copies and no grant do not matter.
  for (int i = 0; i < 3; ++i) { Arrivee(Video(ana), 16 * 1024 * 1024); }
  // The type arrives in mixed case with a parameter and must come out as image/webp in the key,
  // the header and the address. 262144 bytes is exactly the limit and is accepted.
  ReponseHTTP r = Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("Image/WebP; q=1", 262144));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const std::string webp = "u/" + ana + "/" + uuid(v) + "/vignette.webp";
  EXPECT_EQ(r.Corps, R"({"cle":")" + webp + R"(","en_tetes":{"Content-Type":"image/webp"},"expire_dans_s":900,)"
                         R"("methode":"PUT","taille_max_octets":262144,)"
                         R"("type_contenu":"image/webp","url":"https://magasin.test/depot/)" +
                         webp + R"(?type=image/webp\u0026ttl=900"})" "\n");
  // A reserved thumbnail is not shown; it expires like a working copy.
  EXPECT_EQ(json::parse(Vue(v)).at("vignette"), nullptr);
  // The argument is a cut-off on the reservation time: one minute ago excludes the reservation
  // just made, 48 hours ahead includes it.
  EXPECT_TRUE(depot->DepotsReserves(ctx, std::chrono::system_clock::now() - 1min).value().empty());
  const auto expirees = depot->DepotsReserves(ctx, std::chrono::system_clock::now() + 48h).value();
  ASSERT_EQ(expirees.size(), 1u);
  EXPECT_EQ(expirees[0].Objet.Cle, webp);
  EXPECT_EQ(expirees[0].Voie, solo::Voie::Vignette);

  // A JPEG after the reserved WebP: the WebP object goes first.
  r = Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("image/jpeg", 100));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_TRUE(json::parse(r.Corps).at("cle").as_string().ends_with("/vignette.jpg"));
  // The removal happens at the request itself, before any JPEG has been uploaded.
  EXPECT_EQ(magasin->Retirees(), std::vector<std::string>{webp});
}

// As for a working copy: a new request of the same type keeps the stored image until another
// replaces it, so confirming again without an upload confirms it; another type removes it.
TEST_P(Vignettes, RedemanderLeMemeTypeGardeLImageUnAutreLaRetire) {
  const std::string v = Video(ana);
  ASSERT_EQ(Deposer(v, "choisie", "image/jpeg", 3000).Statut, 200);
  const std::string jpeg = solo::CleVignette(ana, uuid(v), "image/jpeg").value();
  // Announces 10 bytes while the stored image has 3000, so the confirmation below shows which of
  // the two figures is kept.
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette", demandeVignette("image/jpeg", 10, "choisie")).Statut, 200);
  // The same type gives the same key, so the reservation is renewed over the existing object and
  // there is nothing to remove.
  EXPECT_TRUE(magasin->Retirees().empty());
  EXPECT_TRUE(magasin->Contient(jpeg));
  ReponseHTTP r = Envoyer("POST", "/v0/videos/" + v + "/vignette/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // The size comes from the object found in the store, not from the 10 bytes last announced.
  EXPECT_EQ(json::parse(r.Corps).at("vignette").at("taille_octets"), 3000);
  // WebP has a key of its own. The JPEG would no longer be named by the row, so it is removed at
  // this point.
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette", demandeVignette("image/webp", 10, "choisie")).Statut, 200);
  EXPECT_EQ(magasin->Retirees(), std::vector<std::string>{jpeg});
  EXPECT_FALSE(magasin->Contient(jpeg));
}

TEST_P(Vignettes, UneImageChoisieGagneToujoursEtUneAutomatiqueNeRemplitQueLeVide) {
  const std::string v = Video(ana);
  const std::string url = "/v0/videos/" + v + "/vignette";
  // Goes all the way to confirmation: what blocks the next automatic request is an image that has
  // arrived.
  ASSERT_EQ(Deposer(v, "auto").Statut, 200);
  EXPECT_EQ(Lire(v).VignetteOrigine, "auto");
  // An automatic thumbnail has arrived: another automatic one is refused, a chosen one accepted.
  ReponseHTTP r = Envoyer("POST", url, demandeVignette("image/jpeg", 10, "auto"));
  EXPECT_EQ(r.Statut, 409);
  // The refusal speaks of a chosen image even though the one in place is automatic; both
  // situations share the sentence.
  EXPECT_EQ(r.Corps, erreur(kChoisieGagne));
  // Request only, with no upload or confirmation, so the chosen image exists merely as a
  // reservation from here on.
  ASSERT_EQ(Envoyer("POST", url, demandeVignette("image/webp", 10, "choisie")).Statut, 200);
  // A chosen image still on its way holds off every automatic one; any other spelling is "auto".
  const solo::Video lue = Lire(v);
  EXPECT_EQ(lue.VignetteOrigine, "choisie");
  // An unset DeposeLe is what separates a reserved thumbnail from one that has arrived.
  EXPECT_FALSE(lue.Vignette->DeposeLe);
  // "Choisie" with a capital, "manuelle" and a body without the field are all treated like "auto":
  // only the exact lower-case word gets past an image in place.
  for (const std::string& corps :
       {demandeVignette("image/jpeg", 10, "Choisie"), demandeVignette("image/jpeg", 10, "auto"),
        demandeVignette("image/jpeg", 10, "manuelle"), demande("image/jpeg", 10)}) {
    r = Envoyer("POST", url, corps);
    EXPECT_EQ(r.Statut, 409) << corps;
    EXPECT_EQ(r.Corps, erreur(kChoisieGagne)) << corps;
  }
  // The refused requests must not have overwritten the origin of the reservation they ran into.
  EXPECT_EQ(Lire(v).VignetteOrigine, "choisie");
  // Withdrawn, the place is free again, and the origin back to "auto".
  EXPECT_EQ(Envoyer("DELETE", url).Statut, 204);
  EXPECT_EQ(Lire(v).VignetteOrigine, "auto");
  EXPECT_FALSE(Lire(v).Vignette);
  EXPECT_EQ(Envoyer("POST", url, demandeVignette("image/jpeg", 10, "auto")).Statut, 200);
}

TEST_P(Vignettes, LEtatDeLaVignetteSuitCopieRenoncementEtArrivee) {
  const std::string v = Video(ana);
  // Reads the row again at each call, so the same expression follows the state through impossible,
  // attendue, impossible, attendue and prete.
  auto etat = [&] { return json::parse(Vue(v)).at("vignette_etat"); };
  EXPECT_EQ(etat(), "impossible");  // nothing arrived to make one from
  Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 10));
  EXPECT_EQ(etat(), "impossible");  // a reserved copy is no source either
  magasin->Poser(solo::CleObjet(ana, uuid(v), "video/mp4").value(), 10, "video/mp4");
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot/confirmer").Statut, 200);
  // The working copy has now arrived, so there is something to make a thumbnail from, and none
  // yet.
  EXPECT_EQ(etat(), "attendue");
  ASSERT_TRUE(depot->PoserRenoncementVignette(ctx, uuid(v), "codec illisible"));
  EXPECT_EQ(etat(), "impossible");
  // The owner's request lifts the renunciation.
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("image/jpeg", 10)).Statut, 200);
  // The reservation alone does not make the state "prete"; it only clears the renunciation.
  EXPECT_EQ(etat(), "attendue");
  magasin->Poser(solo::CleVignette(ana, uuid(v), "image/jpeg").value(), 10, "image/jpeg");
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette/confirmer").Statut, 200);
  EXPECT_EQ(etat(), "prete");
  // An arrived thumbnail outweighs a renunciation set afterwards.
  ASSERT_TRUE(depot->PoserRenoncementVignette(ctx, uuid(v), "plus tard"));
  EXPECT_EQ(etat(), "prete");
}

TEST_P(Vignettes, UneConfirmationRefuseeRetireLImageEtRendLaPlaceAuxAutomatiques) {
  // objet is what the store holds at confirmation, nullopt when nothing was uploaded; panne makes
  // the store fail to describe it; reservationRestante tells whether the row must still name the
  // thumbnail afterwards.
  struct Cas {
    const char* quoi;
    std::optional<std::pair<std::int64_t, std::string>> objet;
    bool panne;
    int statut;
    std::string reponse;
    bool reservationRestante;
  };
  // The cases fall into two halves. When nothing arrived or the store is down, the image has not
  // been judged and the reservation stays, so confirming again remains possible. When the object
  // itself is wrong, by size or by type, both object and reservation go.
  const std::vector<Cas> cas{
      {"rien d'envoyé", std::nullopt, false, 409, erreur("rien n'est arrivé dans le stockage"), true},
      {"magasin en panne", std::pair{std::int64_t{10}, std::string("image/jpeg")}, true, 502,
       erreur("stockage injoignable"), true},
      {"trop lourde", std::pair{std::int64_t{262145}, std::string("image/jpeg")}, false, 413,
       erreur("image trop lourde pour une vignette — dépôt retiré"), false},
      {"autre type", std::pair{std::int64_t{10}, std::string("image/png")}, false, 415,
       erreur("le fichier déposé n'est pas du type annoncé — dépôt retiré"), false},
  };
  for (const Cas& c : cas) {
    // A new video for each case, since the first two leave a reservation that would disturb the
    // next.
    const std::string v = Video(ana);
    // Confirming before any request has its own refusal, distinct from a request whose upload
    // never came.
    EXPECT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette/confirmer").Corps,
              erreur("aucune vignette n'a été demandée pour cette vidéo"));
    ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette", demandeVignette("image/jpeg", 10, "choisie")).Statut,
              200);
    const std::string cle = solo::CleVignette(ana, uuid(v), "image/jpeg").value();
    // The PNG goes under the .jpg key on purpose: the type is judged by what the store says of the
    // object, not by the key's suffix.
    if (c.objet) { magasin->Poser(cle, c.objet->first, c.objet->second); }
    // The failure covers the confirmation alone and is lifted straight after, before the outcome
    // is checked.
    magasin->descriptionRefusee = c.panne;
    ReponseHTTP r = Envoyer("POST", "/v0/videos/" + v + "/vignette/confirmer");
    magasin->descriptionRefusee = false;
    EXPECT_EQ(r.Statut, c.statut) << c.quoi;
    EXPECT_EQ(r.Corps, c.reponse) << c.quoi;
    const solo::Video lue = Lire(v);
    EXPECT_EQ(lue.Vignette.has_value(), c.reservationRestante) << c.quoi;
    // A refused chosen image no longer holds off the automatic ones.
    EXPECT_EQ(lue.VignetteOrigine, c.reservationRestante ? "choisie" : "auto") << c.quoi;
    // True in one case only, the store that was down: an object was uploaded and the reservation
    // kept. With nothing uploaded there is no object, and in the last two cases it was removed.
    EXPECT_EQ(magasin->Contient(cle), c.objet && c.reservationRestante) << c.quoi;
  }
}

TEST_P(Vignettes, LaVueDuProprietairePorteLAdresseSigneeDeLaVignetteArrivee) {
  const std::string v = Video(ana);
  ReponseHTTP r = Deposer(v, "choisie", "image/webp", 3000);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const solo::Video lue = Lire(v);
  const std::string cle = solo::CleVignette(ana, uuid(v), "image/webp").value();
  // The expected answer is the bare view plus two fields, so the test also proves that signing
  // alters nothing else in it.
  json::object attendue = video::Vue(lue);
  attendue["vignette"].as_object()["expire_dans_s"] = 3600;
  attendue["vignette"].as_object()["url"] = "https://magasin.test/lecture/" + cle + "?ttl=3600";
  // Boost.JSON appends new keys at the end of an object, while the answer is compared as text with
  // its keys sorted; without this the comparison would fail on order alone.
  TrierCles(attendue["vignette"].as_object());
  EXPECT_EQ(r.Corps, EncoderJSON(attendue) + "\n");
  EXPECT_EQ(json::parse(r.Corps).at("vignette").at("taille_octets"), 3000);

  // The working copy's confirmation answers the same owner's view.
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 10)).Statut, 200);
  magasin->Poser(solo::CleObjet(ana, uuid(v), "video/mp4").value(), 10, "video/mp4");
  r = Envoyer("POST", "/v0/videos/" + v + "/depot/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // The request concerned the video file, yet its answer carries the thumbnail's signed address,
  // because both confirmations return the owner's view.
  EXPECT_EQ(json::parse(r.Corps).at("vignette").at("url").as_string(),
            "https://magasin.test/lecture/" + cle + "?ttl=3600");

  // The listings' adapter: the address when it can be signed, the bare view otherwise.
  adressesDeVignettes adresses(s);
  json::object vue = video::Vue(Lire(v));
  // Completes vue in place; the caller builds the bare view first and keeps it as it was if no
  // address can be made.
  adresses.PoserAdresseDeVignette(ctx, Lire(v), vue);
  EXPECT_EQ(vue.at("vignette").at("expire_dans_s"), 3600);
  magasin->signatureRefusee = true;
  {
    CaptureJournal journal;
    vue = video::Vue(Lire(v));
    adresses.PoserAdresseDeVignette(ctx, Lire(v), vue);
    // Equality with the bare view means that a failed signature adds neither the address nor its
    // lifetime.
    EXPECT_EQ(vue, video::Vue(Lire(v)));
    const std::vector<std::string> lignes = journal.Lignes();
    // Searched for among the lines rather than compared with the whole journal, so other entries
    // do not break the test.
    EXPECT_NE(std::find(lignes.begin(), lignes.end(), "⚠ vignette " + cle + " non signée : signature impossible"),
              lignes.end());
  }
  // With no store at all the adapter must leave the address out, as it does for a refused
  // signature.
  s.stockage.reset();
  vue = video::Vue(Lire(v));
  adresses.PoserAdresseDeVignette(ctx, Lire(v), vue);
  EXPECT_FALSE(vue.at("vignette").as_object().contains("url"));
}

TEST_P(Vignettes, LeRetraitSansVignetteNAppellePasLeMagasinEtUnRefusNeChangeRien) {
  const std::string v = Video(ana);
  // Withdrawing what is not there succeeds, so a client may repeat the call.
  EXPECT_EQ(Envoyer("DELETE", "/v0/videos/" + v + "/vignette").Statut, 204);
  EXPECT_TRUE(magasin->Retirees().empty());
  ASSERT_EQ(Deposer(v, "choisie").Statut, 200);
  const std::string cle = solo::CleVignette(ana, uuid(v), "image/jpeg").value();
  // The store will refuse to remove this key, which shows the order the route keeps: the row is
  // cleared only once the object is gone.
  magasin->refusees = {cle};
  ReponseHTTP r = Envoyer("DELETE", "/v0/videos/" + v + "/vignette");
  EXPECT_EQ(r.Statut, 502);
  EXPECT_EQ(r.Corps, erreur("stockage injoignable"));
  // Row and origin are intact after the refusal, so the key is still known and the same DELETE can
  // be sent again, as it is below.
  EXPECT_TRUE(Lire(v).Vignette);
  EXPECT_EQ(Lire(v).VignetteOrigine, "choisie");
  magasin->refusees.clear();
  EXPECT_EQ(Envoyer("DELETE", "/v0/videos/" + v + "/vignette").Statut, 204);
  EXPECT_FALSE(Lire(v).Vignette);
  EXPECT_EQ(Lire(v).VignetteOrigine, "auto");
  EXPECT_FALSE(magasin->Contient(cle));
}

// Each open thumbnail reservation may hold bytes no usage counts: an account holds at most twenty
// at once. The route's own refusals come first; its own video asked for again, or a confirmed
// one, frees the way.
TEST_P(Vignettes, AuPlusVingtVignettesEnAttenteParCompte) {
  std::vector<std::string> videos;
  // Fills the account to its limit with requests that are never confirmed, each on its own video
  // because a video holds one thumbnail reservation at most.
  for (int i = 0; i < solo::VignettesEnAttenteMax; ++i) {
    videos.push_back(Video(ana));
    ReponseHTTP r = Envoyer("POST", "/v0/videos/" + videos.back() + "/vignette", demande("image/jpeg", 100));
    ASSERT_EQ(r.Statut, 200) << i << r.Corps;
  }
  const std::string v = Video(ana);
  // The message spells out 20 while the loop follows VignettesEnAttenteMax, so changing that
  // constant means changing the sentence too.
  const std::string au_dela = soutien::erreurCode(
      "vignettes_en_attente", "ton compte attend déjà 20 vignettes — confirme-les ou attends qu'elles expirent");
  // With the account already full, a wrong type still gives 415 and an excessive size 413; only a
  // request valid in itself reaches the limit and its 507.
  ReponseHTTP r = Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("image/png", 100));
  EXPECT_EQ(r.Statut, 415);
  r = Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("image/jpeg", 262145));
  EXPECT_EQ(r.Statut, 413);
  r = Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("image/jpeg", 100));
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(r.Corps, au_dela);
  // The request over the limit leaves no reservation and removes nothing from the store.
  EXPECT_FALSE(Lire(v).Vignette);
  EXPECT_TRUE(magasin->Retirees().empty());
  // Another account counts apart; one of the twenty asked for again replaces its own.
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + Video(bea) + "/vignette", demande("image/jpeg", 100), navBea.get()).Statut,
            200);
  // The account is still full, but this video already holds one of the twenty places, so switching
  // it to WebP leaves the count at 20.
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + videos[0] + "/vignette", demande("image/webp", 100)).Statut, 200);
  magasin->Poser(solo::CleVignette(ana, uuid(videos[0]), "image/webp").value(), 100, "image/webp");
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + videos[0] + "/vignette/confirmer").Statut, 200);
  // The confirmation brought the count from 20 down to 19, so v gets the free place.
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("image/jpeg", 100)).Statut, 200);
  // That reservation made it 20 again, so one more video is refused: confirming one thumbnail
  // frees exactly one place.
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + Video(ana) + "/vignette", demande("image/jpeg", 100)).Statut, 507);
}

// Each parameter pairs a root's name, used here as the test's suffix, with the way to build its
// depot, so every case above runs on both stores.
INSTANTIATE_TEST_SUITE_P(Racines, Vignettes,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
