// The bound on the free text one account stores, on both stores: a write that would take the
// account past it fails with ErrTexteDuCompte and stores nothing; a replacement counts its new text
// less the old; a deletion gives its bytes back, to whichever account wrote them; writes sent
// together never pass it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "internal/socle/texte_du_compte.hpp"
#include "tests/support/ensemble.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::RacineDepot;
using Ecrit = std::expected<void, Erreur>;

// Checks the limit on stored text by leaving a new account a known number of free bytes, then
// writing texts of chosen lengths and watching which are refused. The fixture fills the account
// with one large composed session and removes it again; two tables of cases describe the writes
// and the deletions, and their loops apply the same sequence to each case. Most refusals are
// followed by a write that should fit, which shows that the refused one left nothing behind. This
// helper drops the created record and keeps the error, so writes with different results share one
// signature.
template <class T>
Ecrit sansValeur(const std::expected<T, Erreur>& r) {
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

// The first check is fatal because a successful result has no error to read. It returns from this
// helper only, so the calling loop goes on with its case.
void refusee(const Ecrit& r, const std::string& cas) {
  ASSERT_FALSE(r) << cas;
  EXPECT_TRUE(r.error().est(ErrTexteDuCompte)) << cas << " : " << r.error().Message();
}

// The characters used are ASCII, so n characters are exactly n bytes, the unit the limit counts. n
// must not be negative, as the cast would turn it into an enormous length.
std::string texte(std::int64_t n, char c = 'a') { return std::string(static_cast<std::size_t>(n), c); }

// The room a test leaves in a filled account, and the two sizes it writes: one past the room, one
// within it whatever the few bytes a case's records took before.
constexpr std::int64_t kPlace = 1000;
// One byte more than the room, so it is refused even when the case has stored nothing else.
constexpr std::int64_t kTrop = kPlace + 1;
// Leaves 100 bytes of margin for the short titles and names of parent records. Twice this size is
// 1800, well past the room of 1000, so two such texts cannot be kept side by side.
constexpr std::int64_t kTient = 900;

// Keeps track of the one filler in use, so a test that fills several accounts in turn should call
// Vider before the next Rempli, which overwrites the stored identifier.
class TexteDuCompte_ : public RacineDepot {
 protected:
  // A new account with `place` bytes left; Vider lets its filler go, so that a table of cases never
  // holds more than one.
  std::string Rempli(const std::string& email, std::int64_t place = kPlace) {
    // The helper returns the account and the identifier of the composed session that serves as
    // filler; the latter is kept for Vider.
    auto [compte, remplissage] = CompteAuTextePresquePlein(email, place);
    remplissage_ = remplissage;
    return compte;
  }
  // Clearing the identifier makes a second call do nothing instead of deleting the same session
  // again.
  void Vider() {
    if (!remplissage_.empty()) { EXPECT_TRUE(depot->SupprimerSeanceComposee(ctx, remplissage_)); }
    remplissage_.clear();
  }
  // The title is one byte long, and that byte is charged to the account like other text.
  std::string Video(const std::string& compte) {
    return depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "v", .Source = "fichier"}).value().ID;
  }
  // "espace liaison": a space `compte` runs and its ticketing link.
  std::string EspaceEtLiaison(const std::string& compte) {
    // The invitation code is derived from the account, so accounts do not collide, and its "B"
    // keeps it apart from the "E" and "I" codes used in the table of writes.
    const std::string e =
        depot->CreerEspace(ctx, {.AnimateurID = compte, .Type = "cours", .Nom = "S", .CodeInvitation = "B" + compte})
            .value()
            .ID;
    // The two identifiers travel in one string because a case can carry only one. Callers cut at
    // the first space, the space's identifier before it and the link's after it, which relies on
    // the first containing none.
    return e + " " + depot->CreerLiaisonHelloAsso(ctx, {.CompteID = compte, .OrganizationSlug = "asso"}).value().ID;
  }
  // The video reference is the only text of the card, so n is the text it adds. The context is a
  // parameter so that concurrent callers can pass their own.
  Ecrit Carte(const std::string& compte, std::int64_t n, const Contexte& c) {
    return sansValeur(depot->CreerCarte(c, {.CompteID = compte, .VideoRef = texte(n), .Difficulte = 2}));
  }

 private:
  // Empty when no filler is waiting to be removed.
  std::string remplissage_{};
};

TEST_P(TexteDuCompte_, LeCompteVaJusquALaBorneEtPasUnOctetAuDela) {
  // One free byte makes the limit exact: the next one-byte title must fit and any further byte
  // must not.
  const std::string ana = Rempli("ana@exemple.fr", 1);
  const std::string filmee = Video(ana);  // its one-byte title takes the last byte
  EXPECT_TRUE(Carte(ana, 0, ctx)) << "a record without text still fits";
  refusee(Carte(ana, 1, ctx), "carte");
  refusee(depot->RemplacerMarqueurs(ctx, filmee, {{.T = 0, .A = 0, .B = 1, .Label = "x"}}), "marqueurs");
  refusee(sansValeur(depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "x", .Source = "fichier"})), "vidéo");
  // One card is the one without text; the refused card, marker and video must not appear in the
  // three lists.
  EXPECT_EQ(depot->CartesDuCompte(ctx, ana).value().size(), 1u);
  EXPECT_TRUE(depot->MarqueursDeVideo(ctx, filmee).value().empty());
  EXPECT_EQ(depot->VideosDuCompte(ctx, ana).value().size(), 1u);
  EXPECT_TRUE(Carte(NouveauCompte("bea@exemple.fr", "Béa"), kTient, ctx)) << "another account counts its own";
}

// Each write of counted text, from an account with kPlace bytes left: kTrop bytes are refused,
// kTient fit; then kTient more are refused again after a creation, and fit after a replacement,
// which gives back the text it replaces.
TEST_P(TexteDuCompte_, ChaqueEcritureDeTexteCompteSesOctets) {
  // This account is never filled. It owns the announcements and videos that the tested account
  // applies to or reports, so their text does not use up the room being measured.
  const std::string autre = NouveauCompte("autre@exemple.fr", "Zoé");
  const auto t0 = std::chrono::system_clock::now();
  // The zone is created without naming a creator and is shared by the announcement cases.
  const std::string zone = depot->CreerZone(ctx, {.Nom = "Centre", .Centroide = Coordonnee{45.7, 4.8}}).value().ID;
  int numero = 0;  // distinct codes and order numbers
  // One kind of write: preparer, when present, runs once and its result is passed to each call of
  // ecrire.
  struct Cas {
    std::string nom;
    bool remplace;  // the write replaces the case's text; otherwise each call adds a record
    // Writes `t` for `c`; `p` holds what the case prepared once (a parent record).
    std::function<std::string(const std::string& c)> preparer;
    // Returns the store's own answer unchanged, so the loop can tell a refusal by the limit from
    // another error.
    std::function<Ecrit(const std::string& c, const std::string& p, const std::string& t)> ecrire;
  };
  const std::vector<Cas> cas{
      {"vidéo", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return sansValeur(depot->CreerVideo(ctx, {.CompteID = c, .Titre = t, .Source = "fichier"}));
       }},
      {"vidéo modifiée", true, [&](const std::string& c) { return Video(c); },
       [&](const std::string& c, const std::string& v, const std::string& t) {
         // The title stays as Video made it and only the dance carries the long text, so the
         // second write replaces the first one's bytes.
         return depot->MajVideo(ctx, {.ID = v, .CompteID = c, .Titre = "v", .Danse = t});
       }},
      {"marqueurs", true, [&](const std::string& c) { return Video(c); },
       [&](const std::string&, const std::string& v, const std::string& t) {
         return depot->RemplacerMarqueurs(ctx, v, {{.T = 0, .A = 0, .B = 1, .Label = t}});
       }},
      {"fiche", true, [&](const std::string& c) { return Video(c); },
       [&](const std::string& c, const std::string& v, const std::string& t) {
         return depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = c, .Etiquettes = {t}});
       }},
      {"prof", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         // The long text is the teacher's name, which must be unique within the account; the loop
         // therefore uses another letter for its second write.
         return sansValeur(depot->CreerProf(ctx, {.CompteID = c, .Nom = t}));
       }},
      {"prof renommé", true,
       [&](const std::string& c) { return depot->CreerProf(ctx, {.CompteID = c, .Nom = "P"}).value().ID; },
       [&](const std::string&, const std::string& p, const std::string& t) { return depot->RenommerProf(ctx, p, t); }},
      {"liens de prof", true,
       [&](const std::string& c) { return depot->CreerProf(ctx, {.CompteID = c, .Nom = "P"}).value().ID; },
       [&](const std::string& c, const std::string& p, const std::string& t) {
         return depot->RemplacerLiensProf(ctx, c, p, {{.Plateforme = "youtube", .URL = t}});
       }},
      {"lieu personnel", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return sansValeur(depot->CreerLieuPerso(ctx, {.CompteID = c, .Alias = t}));
       }},
      {"lieu personnel renommé", true,
       [&](const std::string& c) { return depot->CreerLieuPerso(ctx, {.CompteID = c, .Alias = "L"}).value().ID; },
       [&](const std::string&, const std::string& l, const std::string& t) {
         return depot->RenommerLieuPerso(ctx, l, t);
       }},
      {"événement", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return sansValeur(depot->CreerEvenement(ctx, {.CompteID = c, .Nom = t}));
       }},
      {"carte", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return sansValeur(depot->CreerCarte(ctx, {.CompteID = c, .VideoRef = t, .Difficulte = 2}));
       }},
      {"carte relue", true,
       [&](const std::string& c) {
         return depot->CreerCarte(ctx, {.CompteID = c, .VideoRef = "r", .Difficulte = 2}).value().ID;
       },
       [&](const std::string&, const std::string& id, const std::string& t) {
         // The record is read back and only its label changed, so the update keeps the other
         // fields. The first value() opens the result, the second the optional record inside it.
         solo::Carte lue = depot->CarteParID(ctx, id).value().value();
         lue.Label = t;
         return depot->MettreAJourCarte(ctx, lue);
       }},
      {"import de cartes", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         // The text is the video reference, part of what an import matches cards on. A second
         // import with another reference is therefore a new card and not an update.
         return sansValeur(depot->ImporterCartes(
             ctx, c, {{.VideoRef = t, .T = 0, .Difficulte = 2, .Boite = 1, .Statut = "en_cours"}}));
       }},
      {"entraînement", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return sansValeur(depot->CreerEntrainement(
             ctx, {.CompteID = c, .Nom = t, .TailleLot = 5, .Strategie = "mix", .RatioRevision = 80}));
       }},
      {"playlist", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return sansValeur(depot->CreerPlaylist(ctx, {.CompteID = c, .Nom = t, .Ambiance = "rythme_lent"}));
       }},
      {"pistes", true,
       [&](const std::string& c) {
         return depot->CreerPlaylist(ctx, {.CompteID = c, .Nom = "p", .Ambiance = "rythme_lent"}).value().ID;
       },
       [&](const std::string&, const std::string& p, const std::string& t) {
         // The one-byte title is constant, and the track's reference carries the measured text.
         return depot->RemplacerPistes(ctx, p, {{.Titre = "t", .Reference = t, .Ordre = 0}});
       }},
      {"séance composée", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return sansValeur(depot->CreerSeanceComposee(ctx, {.CompteID = c, .Nom = t}));
       }},
      {"séance composée renommée", true,
       [&](const std::string& c) { return depot->CreerSeanceComposee(ctx, {.CompteID = c, .Nom = "s"}).value().ID; },
       [&](const std::string&, const std::string& s, const std::string& t) {
         // Read, change the name, write back: the stored name is replaced, so its old bytes are to
         // be given back.
         solo::SeanceComposee lue = depot->SeanceComposeeParID(ctx, s).value().value();
         lue.Nom = t;
         return depot->MajSeanceComposee(ctx, lue);
       }},
      {"passages", true,
       [&](const std::string& c) { return depot->CreerSeanceComposee(ctx, {.CompteID = c, .Nom = "s"}).value().ID; },
       [&](const std::string&, const std::string& s, const std::string& t) {
         return depot->RemplacerPassagesComposes(ctx, s, {{.VideoRef = "r", .VideoTitre = "c", .Intention = t}});
       }},
      {"profil", true, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return depot->RemplacerProfil(ctx, {.CompteID = c, .Presentation = t, .Materiel = {"enceinte"}});
       }},
      {"espace", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         // The season carries the text. The code takes a new number on each call, refused calls
         // included, so a repeated code cannot be the reason for a refusal.
         return sansValeur(depot->CreerEspace(ctx, {.AnimateurID = c, .Type = "cours", .Nom = "S", .Saison = t,
                                                    .CodeInvitation = fmt::format("E{}", ++numero)}));
       }},
      {"invitations", false,
       [&](const std::string& c) {
         return depot->CreerEspace(ctx, {.AnimateurID = c, .Type = "cours", .Nom = "S", .CodeInvitation = "I" + c})
             .value()
             .ID;
       },
       [&](const std::string&, const std::string& e, const std::string& t) {
         // The measured text stands in the invitee's name. Repeating the call adds an invitation
         // instead of replacing one, so the second must be refused.
         return sansValeur(depot->CreerInvitations(ctx, e, {{t, "Léa", "lea@exemple.fr"}}));
       }},
      {"projections", true, [&](const std::string& c) { return EspaceEtLiaison(c); },
       [&](const std::string&, const std::string& p, const std::string& t) {
         // The prepared string is split here: the link's identifier follows the space character,
         // and the one before it names the target space.
         return depot->RemplacerProjections(ctx, p.substr(p.find(' ') + 1),
                                            {{.FormSlug = "cours", .Tarif = t, .EspaceID = p.substr(0, p.find(' '))}});
       }},
      {"commande payée", false, [&](const std::string& c) { return EspaceEtLiaison(c); },
       [&](const std::string&, const std::string& p, const std::string& t) {
         // Same split as for the projections: space first, link second.
         const std::string espace = p.substr(0, p.find(' ')), liaison = p.substr(p.find(' ') + 1);
         // A fresh order number makes the second call another order, not a repeat of the first, so
         // its text has to be counted as new.
         return sansValeur(
             depot->EnregistrerCommandePayee(ctx, {.LiaisonID = liaison, .OrderID = fmt::format("{}", ++numero)},
                                             {{espace, {t, "Léa", "lea@exemple.fr"}}}));
       }},
      {"lieu", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         return sansValeur(depot->CreerLieu(ctx, {.CreateurID = c, .Type = "studio", .Nom = "Studio", .Quartier = t}));
       }},
      {"zone", false, nullptr,
       [&](const std::string& c, const std::string&, const std::string& t) {
         // Naming the account as creator is what charges the zone's name to it, unlike the shared
         // zone above.
         return sansValeur(depot->CreerZone(ctx, {.Nom = t, .CreePar = c, .Centroide = Coordonnee{45.7, 4.8}}));
       }},
      {"annonce", false, [&](const std::string& c) { return Video(c); },
       [&](const std::string& c, const std::string& v, const std::string& t) {
         // The announcement needs a video of its organiser, a zone and one slot, set 24 hours
         // after the t0 given as the current time. Only the context declaration carries the
         // measured text.
         return sansValeur(depot->CreerAnnonce(ctx,
                                               {.OrganisateurID = c, .VideoID = v, .DeclarationContexte = t,
                                                .Danse = "salsa", .Ambiance = "on_decouvre_ensemble",
                                                .PlacesIndifferent = 1, .ZoneID = zone},
                                               {{.Debut = t0 + 24h, .DureeMin = 60}}, t0));
       }},
      {"annonce modifiée", true,
       [&](const std::string& c) {
         // Prepares an announcement with very short texts, which the margin of 100 bytes absorbs
         // along with its video's title.
         return depot
             ->CreerAnnonce(ctx,
                            {.OrganisateurID = c, .VideoID = Video(c), .DeclarationContexte = "c", .Danse = "salsa",
                             .Ambiance = "on_decouvre_ensemble", .PlacesIndifferent = 1, .ZoneID = zone},
                            {{.Debut = t0 + 24h, .DureeMin = 60}}, t0)
             .value()
             .ID;
       },
       [&](const std::string&, const std::string& a, const std::string& t) {
         // The target level was left unset at creation, so the first update adds the text and the
         // second replaces it.
         coeur::Annonce lue = depot->AnnonceParID(ctx, a).value().value();
         lue.NiveauVise = t;
         return depot->MajAnnonce(ctx, lue);
       }},
      {"candidature", true,
       [&](const std::string&) {
         // The announcement belongs to the other account, because the candidate must be someone
         // else for only the message to be charged here.
         return depot
             ->CreerAnnonce(ctx,
                            {.OrganisateurID = autre, .VideoID = Video(autre), .DeclarationContexte = "c",
                             .Danse = "salsa", .Ambiance = "on_decouvre_ensemble", .PlacesIndifferent = 1,
                             .ZoneID = zone},
                            {{.Debut = t0 + 24h, .DureeMin = 60}}, t0)
             .value()
             .ID;
       },
       [&](const std::string& c, const std::string& a, const std::string& t) {
         // The same candidate applies to the same announcement again. The case is marked as a
         // replacement: the second message takes the place of the first in the count.
         return sansValeur(depot->CreerCandidature(ctx, {.AnnonceID = a, .CandidatID = c, .Message = t}, t0));
       }},
      {"signalement", false,
       [&](const std::string& c) {
         // A report needs a video shared with the person reporting. The string returned holds the
         // video's identifier, a space, then the share's.
         const std::string v = Video(autre);
         return v + " " +
                depot->CreerPartage(ctx, {.ProprietaireID = autre, .BeneficiaireID = c, .VideoID = v,
                                          .Actions = "voir", .Statut = "actif"})
                    .value()
                    .ID;
       },
       [&](const std::string& c, const std::string& p, const std::string& t) {
         // The share is read from after the space and the video from before it, the reverse of the
         // order in which the fields of the string were written.
         return sansValeur(depot->CreerSignalement(ctx, {.PartageID = p.substr(p.find(' ') + 1),
                                                         .VideoID = p.substr(0, p.find(' ')),
                                                         .SignaleurID = c, .Motif = "autre", .Commentaire = t}));
       }},
  };
  int rang = 0;
  for (const Cas& c : cas) {
    // A new address gives each case a new account, so the bytes of one case cannot weigh on the
    // next.
    const std::string compte = Rempli(fmt::format("c{}@exemple.fr", ++rang));
    // Cases built with nullptr hold an empty function, and calling it would throw. The parent is
    // created after the filling, so its few bytes come out of the 1000.
    const std::string parent = c.preparer ? c.preparer(compte) : std::string();
    // This refusal comes first on purpose: if any of its 1001 bytes were kept or counted, the 900
    // written next would no longer fit.
    refusee(c.ecrire(compte, parent, texte(kTrop)), c.nom);
    auto tient = c.ecrire(compte, parent, texte(kTient));
    EXPECT_TRUE(tient) << c.nom << " : " << (tient ? "" : tient.error().Message());
    // For an addition, 900 + 900 = 1800 exceeds the room. For a replacement, 900 - 900 + 900 stays
    // at 900 and fits. The letter changes so that a unique name or a matching card cannot answer
    // in place of the limit.
    auto encore = c.ecrire(compte, parent, texte(kTient, 'b'));
    if (c.remplace) {
      EXPECT_TRUE(encore) << c.nom << " : " << (encore ? "" : encore.error().Message());
    } else {
      refusee(encore, c.nom + " (again)");
    }
    Vider();
  }
}

// What a deletion takes away gives its bytes back to the account that wrote them, the applicant's
// message included when the announcement goes with its organiser.
TEST_P(TexteDuCompte_, UneSuppressionRendSesOctetsAQuiLesAEcrits) {
  const auto t0 = std::chrono::system_clock::now();
  // One deletion under test. The record returned by ecrire may belong to another account than the
  // one whose bytes are followed, as in the last case.
  struct Cas {
    std::string nom;
    // Writes kTient bytes for `c` and returns what `supprimer` takes away.
    std::function<std::string(const std::string& c)> ecrire;
    std::function<Ecrit(const std::string& cible)> supprimer;
  };
  const std::vector<Cas> cas{
      {"vidéo et ses marqueurs",
       [&](const std::string& c) {
         // The text is shared between the title and a marker, 450 bytes each. Giving back only the
         // title's half would leave about 550 free, too few for the card written afterwards.
         const std::string v =
             depot->CreerVideo(ctx, {.CompteID = c, .Titre = texte(kTient / 2), .Source = "fichier"}).value().ID;
         EXPECT_TRUE(depot->RemplacerMarqueurs(ctx, v, {{.T = 0, .A = 0, .B = 1, .Label = texte(kTient / 2)}}));
         return v;
       },
       [&](const std::string& v) { return depot->SupprimerVideo(ctx, v); }},
      {"séance composée et ses passages",
       [&](const std::string& c) {
         // The session's one-byte name and the passage's intention make up the 900 bytes; deleting
         // the session must give back both.
         const std::string s = depot->CreerSeanceComposee(ctx, {.CompteID = c, .Nom = "s"}).value().ID;
         EXPECT_TRUE(depot->RemplacerPassagesComposes(ctx, s, {{.VideoRef = "r", .VideoTitre = "c",
                                                                .Intention = texte(kTient - 1)}}));
         return s;
       },
       [&](const std::string& s) { return depot->SupprimerSeanceComposee(ctx, s); }},
      {"prof et ses liens",
       [&](const std::string& c) {
         const std::string p = depot->CreerProf(ctx, {.CompteID = c, .Nom = "P"}).value().ID;
         // The teacher's one-byte name and the 899 bytes of the link's address add up to 900.
         EXPECT_TRUE(depot->RemplacerLiensProf(ctx, c, p, {{.Plateforme = "youtube", .URL = texte(kTient - 1)}}));
         return p;
       },
       [&](const std::string& p) { return depot->SupprimerProf(ctx, p); }},
      {"liaison et ses projections",
       [&](const std::string& c) {
         // Five bytes are taken off for the form's name "cours". Only the link is deleted; the
         // space stays, and its short text fits in the margin.
         const std::string p = EspaceEtLiaison(c), l = p.substr(p.find(' ') + 1);
         EXPECT_TRUE(depot->RemplacerProjections(
             ctx, l, {{.FormSlug = "cours", .Tarif = texte(kTient - 5), .EspaceID = p.substr(0, p.find(' '))}}));
         return l;
       },
       [&](const std::string& l) { return depot->SupprimerLiaisonHelloAsso(ctx, l); }},
      {"candidature, avec le compte de l'organisateur",
       [&](const std::string& c) {
         // The announcement belongs to a second account, also named after the tested one to keep
         // addresses distinct.
         const std::string organisateur = NouveauCompte("orga" + c + "@exemple.fr", "Orga");
         const std::string zone =
             depot->CreerZone(ctx, {.Nom = "Zone " + c, .Centroide = Coordonnee{45.7, 4.8}}).value().ID;
         const std::string a =
             depot
                 ->CreerAnnonce(ctx,
                                {.OrganisateurID = organisateur, .VideoID = Video(organisateur),
                                 .DeclarationContexte = "c", .Danse = "salsa", .Ambiance = "on_decouvre_ensemble",
                                 .PlacesIndifferent = 1, .ZoneID = zone},
                                {{.Debut = t0 + 24h, .DureeMin = 60}}, t0)
                 .value()
                 .ID;
         EXPECT_TRUE(depot->CreerCandidature(ctx, {.AnnonceID = a, .CandidatID = c, .Message = texte(kTient)}, t0));
         // The target is the organiser, not the candidate: deleting that account removes the
         // announcement and the application with it, and the message's bytes must return to the
         // candidate.
         return organisateur;
       },
       [&](const std::string& organisateur) { return depot->SupprimerCompte(ctx, organisateur); }},
  };
  int rang = 0;
  for (const Cas& c : cas) {
    const std::string compte = Rempli(fmt::format("s{}@exemple.fr", ++rang));
    const std::string cible = c.ecrire(compte);
    // About 100 bytes remain at this point, so 900 more must be refused. Without this step, text
    // that was never counted would pass the check after the deletion.
    refusee(Carte(compte, kTient, ctx), c.nom + " (before)");
    auto supprime = c.supprimer(cible);
    // Fatal, because the last write says nothing about returned bytes unless the deletion took
    // place.
    ASSERT_TRUE(supprime) << c.nom << " : " << supprime.error().Message();
    // The same card that was refused before must fit now, the deletion being the only change in
    // between.
    auto apres = Carte(compte, kTient, ctx);
    EXPECT_TRUE(apres) << c.nom << " : " << (apres ? "" : apres.error().Message());
    Vider();
  }
}

// Twelve cards of a quarter of the room each, released together from their own threads (and
// connections): three fit, whatever the interleaving.
TEST_P(TexteDuCompte_, DesEcrituresEnsembleNeDepassentJamaisLaBorne) {
  // Gives 4 * 250 - 1 = 999 free bytes. Three cards of 250 take 750, and a fourth would need 1000,
  // one byte too many.
  const std::string ana = Rempli("ana@exemple.fr", 4 * (kPlace / 4) - 1);
  std::atomic<int> admises{0}, refusees{0};
  soutien::LancerEnsemble(12, [&](int, const Contexte& c) {
    // The thread's own context is passed on. The cards are identical, yet each creation adds a
    // record, so they compete for the room alone.
    auto r = Carte(ana, kPlace / 4, c);
    if (r) {
      ++admises;
    } else if (r.error().est(ErrTexteDuCompte)) {
      // Another kind of error goes uncounted, and the totals of 3 and 9 would then no longer come
      // to 12.
      ++refusees;
    }
  });
  EXPECT_EQ(admises.load(), 3);
  EXPECT_EQ(refusees.load(), 9);
  // The stored cards are counted as well, since the answers given to the threads do not prove what
  // was kept.
  EXPECT_EQ(depot->CartesDuCompte(ctx, ana).value().size(), 3u);
}

// Each test runs on the in-memory store and on PostgreSQL, so both must count the same bytes for
// the same writes.
INSTANTIATE_TEST_SUITE_P(Racines, TexteDuCompte_, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
