// Micro-benchmarks of the two pieces every request crosses: the JSON writer, on a gallery-sized
// page, and the router, on the whole route table as start-up builds it over a memory server.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/galerie_handlers.hpp"
#include "internal/video/video.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// A video as the gallery shows them once qualified: a deposited copy and thumbnail, a capture date,
// pixel sizes, every text filled.
video::Video VideoComplete(int i) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 3 / 14)) +
                 std::chrono::seconds(i * 3607) + 123456us;
  video::Video v;
  v.ID = NouvelUUID();
  v.CompteID = NouvelUUID();
  v.Titre = "Cours du jeudi — passe " + std::to_string(i) + " <tour & sortie>";
  v.Source = "fichier";
  v.ReferenceExterne = "IMG_" + std::to_string(4000 + i) + ".MOV";
  v.DureeS = 93.5 + i;
  v.CreeLe = t;
  v.Objet = video::ObjetVideo{.Cle = "u/" + v.CompteID + "/" + v.ID + "/travail.mp4",
                              .TypeContenu = "video/mp4", .TailleOctets = 48'000'000 + i, .DeposeLe = t + 40s};
  v.Vignette = video::ObjetVideo{.Cle = "u/" + v.CompteID + "/" + v.ID + "/vignette.jpg",
                                 .TypeContenu = "image/jpeg", .TailleOctets = 38'000 + i, .DeposeLe = t + 50s};
  v.VignetteOrigine = "auto";
  v.LargeurPx = 1080;
  v.HauteurPx = 1920;
  v.Moderation = "neutre";
  v.RefLocale = "ph://" + NouvelUUID();
  v.Danse = "west coast swing";
  v.DatePriseDeduite = t - 24h;
  v.DatePriseSource = "metadonnees";
  v.DatePrise = v.DatePriseDeduite;
  return v;
}

// The sheet's view as the gallery writes it under "qualification": level, three notebook
// references, tags, two teachers and the sheet's time.
json::object FicheComplete(int i) {
  json::array profs;
  for (const char* nom : {"Camille", "Dominique"}) {
    profs.push_back(json::object{{"cree_le", "2026-01-02T10:00:00Z"}, {"id", EncoderID(Domaine::Prof, NouvelUUID())},
                                 {"nom", nom}});
  }
  return {{"cours_id", nullptr},
          {"etiquettes", json::array{"sugar push", "whip", "musicalité"}},
          {"evenement_id", EncoderID(Domaine::Evenement, NouvelUUID())},
          {"lieu_perso_id", EncoderID(Domaine::LieuPerso, NouvelUUID())},
          {"maj_le", "2026-03-15T09:30:00.25Z"},
          {"niveau", i % 2 ? "intermediaire" : "avance"},
          {"profs", std::move(profs)}};
}

json::object PageDeGalerie() {
  json::array videos;
  for (int i = 0; i < 20; ++i) {
    json::object vue = video::Vue(VideoComplete(i));
    vue["qualification"] = FicheComplete(i);
    TrierCles(vue);
    videos.push_back(std::move(vue));
  }
  return {{"curseur_arriere", nullptr},
          {"curseur_avant", "YXwyMDI2LTAzLTE0VDEwOjAwOjAwWnx2aWRfMDAwMDAwMDAtMDAwMC00MDAwLTgwMDAtMDAwMDAwMDAwMDAw"},
          {"tri_applique", "ajout"},
          {"videos", std::move(videos)}};
}

void WriteJSONPageDeGalerie(benchmark::State& state) {
  const json::value page = PageDeGalerie();
  std::size_t octets = 0;
  for (auto _ : state) {
    Reponse w;
    WriteJSON(w, 200, page);
    octets = w.Corps().size();
    benchmark::DoNotOptimize(w.Corps().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * octets));
  state.counters["octets"] = static_cast<double>(octets);
}
BENCHMARK(WriteJSONPageDeGalerie);

// A gallery entry as the store gives it: the record, its sheet and two teachers.
solo::VideoQualifiee EntreeComplete(int i) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 3 / 15)) + 9h;
  solo::VideoQualifiee q{.V = VideoComplete(i)};
  q.Quali = solo::Qualification{.Niveau = i % 2 ? "intermediaire" : "avance",
                                .LieuPersoID = NouvelUUID(),
                                .EvenementID = NouvelUUID(),
                                .Etiquettes = {"sugar push", "whip", "musicalité"},
                                .MajLe = t + 250ms};
  for (const char* nom : {"Camille", "Dominique"}) { q.Profs.push_back({.ID = NouvelUUID(), .Nom = nom, .CreeLe = t}); }
  return q;
}

// What the gallery handler spends besides the store: the page written from the records, as text.
void VuesEtWriteJSONPageDeGalerie(benchmark::State& state) {
  std::vector<solo::VideoQualifiee> lues;  // drawn once: identifiers come from the random source
  for (int i = 0; i < 20; ++i) { lues.push_back(EntreeComplete(i)); }
  for (auto _ : state) {
    std::string corps;
    EcrivainJSON e(corps);
    e.Objet();
    e.Cle("curseur_arriere");
    e.Nul();
    e.Cle("curseur_avant");
    e.Nul();
    e.Cle("tri_applique");
    e.Chaine("ajout");
    e.Cle("videos");
    e.Tableau();
    for (const solo::VideoQualifiee& q : lues) { solo::EcrireVideoQualifiee(e, q, nullptr); }
    e.FinTableau();
    e.FinObjet();
    Reponse w;
    WriteJSONTexte(w, 200, std::move(corps));
    benchmark::DoNotOptimize(w.Corps().data());
  }
}
BENCHMARK(VuesEtWriteJSONPageDeGalerie);

// The route table of a memory server, built once for every router benchmark.
struct TableComplete {
  std::unique_ptr<Depot> depot = NewDepotMemoire();
  Serveur s;
  plateforme::Routeur mux;
  Handler racine;
  TableComplete() {
    s.poserDepot(*depot);
    racine = routes(s, mux);
  }
};

TableComplete& Table() {
  static TableComplete t;
  return t;
}

struct Cas {
  const char* nom;
  const char* methode;
  std::string chemin;
};

const std::vector<Cas>& CasDuRouteur() {
  static const std::vector<Cas> cas = {
      {"sonde", "GET", "/healthz"},
      {"connexion", "POST", "/v0/auth/connexion"},
      {"galerie", "GET", "/v0/videos"},
      {"marqueurs", "GET", "/v0/videos/" + EncoderID(Domaine::Video, NouvelUUID()) + "/marqueurs"},
      {"qualification", "PUT", "/v0/videos/" + EncoderID(Domaine::Video, NouvelUUID()) + "/qualification"},
      {"admin", "POST", "/v0/admin/comptes/" + EncoderID(Domaine::Compte, NouvelUUID()) + "/suspendre"},
      {"inconnu", "GET", "/v0/nulle/part/ici"},
  };
  return cas;
}

// Matching alone: the route a method and raw path lead to (what the listener asks before a body).
void RouteurResolution(benchmark::State& state) {
  const Cas& c = CasDuRouteur()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.nom);
  const plateforme::Routeur& mux = Table().mux;
  for (auto _ : state) { benchmark::DoNotOptimize(mux.OptionsPour(c.methode, c.chemin)); }
}
BENCHMARK(RouteurResolution)->DenseRange(0, 6);

// A whole answer through the wrapped table, without sockets: the probe, and a guarded route refused
// without a session (the router, the wrappers, the guard's cookie look-up and the error writer).
void RouteurReponse(benchmark::State& state) {
  const Cas& c = CasDuRouteur()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.nom);
  const Handler& racine = Table().racine;
  for (auto _ : state) {
    Requete r;
    r.Methode = c.methode;
    r.Chemin = r.CheminBrut = r.Cible = c.chemin;
    r.EnTetesRecus = {{"Host", "127.0.0.1"}, {"User-Agent", "wrk"}};
    Reponse w;
    racine(w, r);
    benchmark::DoNotOptimize(w.Corps().data());
  }
}
BENCHMARK(RouteurReponse)->Arg(0)->Arg(3)->Arg(6);

}  // namespace

BENCHMARK_MAIN();
