#include <fmt/args.h>
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/solo/depot_pg.hpp"
#include "internal/solo/galerie.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/lignes.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// The conditions of one gallery statement and the values they bind, numbered as they are added.
struct requeteGalerie {
  std::vector<std::string> conditions{};
  std::vector<pg::Parametre> args{};

  template <class T>
  std::string arg(const T& valeur) {
    args.push_back(pg::EnParametre(valeur));
    return "$" + std::to_string(args.size());
  }
  // Each value becomes one placeholder; the format names them by position ({0}, {1}), as often as
  // it needs, so one bound value may serve several comparisons.
  template <class... T>
  void ajoute(std::string_view format, const T&... valeurs) {
    fmt::dynamic_format_arg_store<fmt::format_context> places;
    (places.push_back(arg(valeurs)), ...);
    conditions.push_back(fmt::vformat(format, places));
  }
  std::string where() const {
    std::string w;
    for (const std::string& c : conditions) { w += (w.empty() ? " WHERE " : " AND ") + c; }
    return w;
  }
};

// LIKE's wildcards and its escape character stand for themselves: a search matches what was typed.
std::string motifLitteral(std::string_view terme) {
  std::string motif = "%";
  for (char c : terme) {
    if (c == '\\' || c == '%' || c == '_') { motif += '\\'; }
    motif += c;
  }
  motif += '%';
  return motif;
}

constexpr std::string_view kCompteParID = "{}::uuid";

constexpr std::string_view kSurLaFiche = "EXISTS (SELECT 1 FROM qualification_video q WHERE q.video_id = video.id AND ";

requeteGalerie filtreEnSQL(const pg::Expression& compte, const FiltreGalerie& f) {
  requeteGalerie q;
  q.conditions.push_back("video.compte_id = " + compte.Ecrire(q.arg(compte.Valeur())));
  if (f.NonDatees) { q.conditions.emplace_back("video.date_prise IS NULL"); }
  if (!f.RefLocale.empty()) { q.ajoute("video.ref_locale = {0}", f.RefLocale); }
  if (!f.Danse.empty()) {
    // A video without a dance has the empty key, like a filter made of spaces.
    q.ajoute("velkor_danse_canonique(velkor_cle(COALESCE(video.danse, ''))) = velkor_danse_canonique(velkor_cle({0}))",
             f.Danse);
  }
  if (!f.ProfID.empty()) {
    q.ajoute("EXISTS (SELECT 1 FROM video_prof vp WHERE vp.video_id = video.id AND vp.prof_id = {0}::uuid)", f.ProfID);
  }
  if (!f.Niveau.empty()) { q.ajoute(std::string(kSurLaFiche) + "q.niveau = {0})", f.Niveau); }
  if (!f.EvenementID.empty()) { q.ajoute(std::string(kSurLaFiche) + "q.evenement_id = {0}::uuid)", f.EvenementID); }
  if (!f.EspaceID.empty()) { q.ajoute(std::string(kSurLaFiche) + "q.espace_id = {0}::uuid)", f.EspaceID); }
  if (!f.LieuPersoID.empty()) { q.ajoute(std::string(kSurLaFiche) + "q.lieu_perso_id = {0}::uuid)", f.LieuPersoID); }
  if (!f.Etiquette.empty()) {
    q.ajoute(std::string(kSurLaFiche) + "q.etiquettes @> ARRAY[{0}]::text[])", NomNormalise(f.Etiquette));
  }
  if (!f.Recherche.empty()) {
    q.ajoute(
        "(video.titre ILIKE {0} OR COALESCE(video.danse, '') ILIKE {0}"
        " OR EXISTS (SELECT 1 FROM video_prof vp JOIN prof p ON p.id = vp.prof_id"
        " WHERE vp.video_id = video.id AND p.nom ILIKE {0})"
        " OR EXISTS (SELECT 1 FROM qualification_video q LEFT JOIN lieu_perso l ON l.id = q.lieu_perso_id"
        " LEFT JOIN evenement e ON e.id = q.evenement_id WHERE q.video_id = video.id"
        " AND (l.alias ILIKE {0} OR e.nom ILIKE {0} OR EXISTS (SELECT 1 FROM unnest(q.etiquettes) t WHERE t ILIKE "
        "{0})))"
        " OR EXISTS (SELECT 1 FROM marqueur m WHERE m.video_id = video.id AND m.label ILIKE {0}))",
        motifLitteral(f.Recherche));
  }
  return q;
}

// Strictly after the cursor's video in display order, or strictly before it going backwards. Where
// the rows sit in two ranges of the index (dated, then undated), each range is its own branch: an
// OR of the two would make the scan filter its way from the account's first row to the cursor.
std::vector<std::string> conditionCurseur(requeteGalerie& q, std::string_view tri, const CurseurGalerie& c,
                                          bool arriere) {
  if (tri == "ajout") {
    const std::string t = q.arg(c.CreeLe), id = q.arg(c.ID);
    return {fmt::format("(video.cree_le, video.id) {} ({}::timestamptz, {}::uuid)", arriere ? ">" : "<", t, id)};
  }
  const std::string id = q.arg(c.ID);
  if (c.NonDatee) {
    if (!arriere) { return {"video.date_prise IS NULL AND video.id < " + id + "::uuid"}; }
    return {"video.date_prise IS NULL AND video.id > " + id + "::uuid", "video.date_prise IS NOT NULL"};
  }
  const std::string dateEtID = fmt::format("(video.date_prise, video.id) {} ({}::timestamptz, {}::uuid)",
                                           arriere ? ">" : "<", q.arg(c.DatePrise), id);
  if (arriere) { return {"video.date_prise IS NOT NULL AND " + dateEtID}; }
  return {"video.date_prise IS NOT NULL AND " + dateEtID, "video.date_prise IS NULL"};
}

// The orders of the two indexes (ix_video_ajout, ix_video_prise), read forwards or backwards. The
// undated flag comes first, so where the nulls of date_prise sort within it changes nothing: it
// is left at the index's own place so that the scan needs no sort.
std::string ordre(std::string_view tri, bool arriere, std::string_view date = "video.date_prise",
                  std::string_view id = "video.id", std::string_view cree = "video.cree_le") {
  if (tri == "ajout") {
    return arriere ? fmt::format(" ORDER BY {0}, {1}", cree, id)
                   : fmt::format(" ORDER BY {0} DESC, {1} DESC", cree, id);
  }
  return arriere ? fmt::format(" ORDER BY ({0} IS NULL) DESC, {0}, {1}", date, id)
                 : fmt::format(" ORDER BY ({0} IS NULL), {0} DESC, {1} DESC", date, id);
}

// One page's statement: one index range, or the two ranges of a cursor merged in display order.
// `limite` is the placeholder of the page's LIMIT; the columns are the page's sort keys, by which
// pageQualifiee reads the rest.
std::string requetePage(const requeteGalerie& q, std::string_view tri, bool arriere,
                        const std::vector<std::string>& branches, const std::string& limite,
                        std::string_view colonnes) {
  const std::string lim = " LIMIT " + limite;
  auto branche = [&](const std::string& condition, std::string_view enPlus) {
    std::string sql = "SELECT ";
    sql += colonnes;
    sql += enPlus;
    sql += " FROM video" + q.where();
    if (!condition.empty()) { sql += " AND " + condition; }
    return sql + ordre(tri, arriere) + lim;
  };
  if (branches.size() < 2) { return branche(branches.empty() ? std::string() : branches.front(), ""); }
  // Only the capture-date order has two ranges; the extra columns carry its sort key out of the union.
  std::string sql = "SELECT * FROM (";
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (i > 0) { sql += " UNION ALL "; }
    sql += "(" + branche(branches[i], ", video.date_prise AS tri_date, video.id AS tri_id") + ")";
  }
  return sql + ") u" + ordre(tri, arriere, "u.tri_date", "u.tri_id") + lim;
}

// The page's sort keys come first, from the index alone when nothing is filtered; then each video
// and its sheet by their keys, row after row (OFFSET 0 keeps the planner from flattening a lookup
// into a join that hashes a whole table). The range is an index-only scan whatever the account's
// size, so the plan PostgreSQL keeps for the statement suits every account and is made once per
// connection; read with all the video's columns, a plan kept for an average account would sort the
// whole account of a large one, and each run was planned afresh instead. One statement reads one
// state without a transaction around it, and the extra row a page reads to know whether more
// follow brings its sheet and teachers along.
// The teachers of the whole page come on one of its rows: the page's links in one index scan
// (video_id = ANY), kept as they come; then each teacher they name once, by its key, in the
// teachers' order. A page names few teachers many times: looked up per link, each link paid a
// descent of the teachers' index and the sort took every link. A teacher's account is the video's:
// both foreign keys of video_prof carry the one compte_id.
// The rows come in binary format: the server no longer writes each identifier, instant and array
// as text for the reader to parse back.
std::string pageQualifiee(const requeteGalerie& q, std::string_view tri, bool arriere,
                          const std::vector<std::string>& branches, const std::string& limite) {
  const std::string_view cles = tri == "ajout" ? "video.id, video.cree_le" : "video.id, video.date_prise";
  return fmt::format(
      "WITH page AS MATERIALIZED ({2}), "
      "liens AS MATERIALIZED (SELECT video_id, prof_id FROM video_prof WHERE video_id = ANY (ARRAY(SELECT id FROM "
      "page))) "
      "SELECT {0}, {1}, profs.videos, profs.liees, profs.ids, profs.noms, profs.crees FROM page "
      "CROSS JOIN LATERAL (SELECT * FROM video WHERE video.id = page.id OFFSET 0) video "
      "LEFT JOIN LATERAL (SELECT * FROM qualification_video WHERE qualification_video.video_id = page.id OFFSET 0) "
      "qualification_video ON true "
      "LEFT JOIN (SELECT (SELECT array_agg(video_id) FROM liens) AS videos, (SELECT array_agg(prof_id) FROM liens) AS "
      "liees, "
      "array_agg(prof.id) AS ids, array_agg(prof.nom) AS noms, array_agg(prof.cree_le) AS crees FROM ("
      "SELECT prof.id, prof.nom, prof.cree_le FROM (SELECT DISTINCT prof_id FROM liens) nomme "
      "CROSS JOIN LATERAL (SELECT id, nom, cree_le FROM prof WHERE prof.id = nomme.prof_id OFFSET 0) prof{3}) prof) "
      "profs "
      "ON page.id = (SELECT id FROM page LIMIT 1){4}",
      kColonnesVideoEnBinaire, kColonnesFicheEnBinaire, requetePage(q, tri, arriere, branches, limite, cles),
      kOrdreProfs, ordre(tri, arriere, "page.date_prise", "page.id", "page.cree_le"));
}

// The columns after the video's: the sheet's eight (all NULL without a sheet), then on one row of
// the page its teachers: two arrays of the page's links (the video, the teacher), then the
// identifier, name and creation time of each teacher they name, in the teachers' order (NULL on
// the other rows, and where no video of the page has a teacher).
constexpr int kFiche = kNombreColonnesVideo;
constexpr int kLiens = kFiche + 8;

VideoQualifiee videoQualifieeDepuisLigne(const pg::Ligne& l) {
  VideoQualifiee v{.V = VideoDepuisLigne(l)};
  if (!l.EstNul(kFiche)) { v.Quali = QualificationDepuisColonnes(l, kFiche); }
  return v;
}

// Each video's teachers, in the teachers' order: each teacher in turn goes to the videos it is linked to.
void profsDesLiens(const pg::Ligne& l, std::vector<VideoQualifiee>& videos) {
  const std::vector<std::string> liees = l.TableauTexte(kLiens), profs = l.TableauTexte(kLiens + 1),
                                 ids = l.TableauTexte(kLiens + 2), noms = l.TableauTexte(kLiens + 3);
  const std::vector<Instant> crees = l.TableauInstants(kLiens + 4);
  if (profs.size() != liees.size() || noms.size() != ids.size() || crees.size() != ids.size()) {
    throw std::logic_error("galerie : tableaux des profs de longueurs inégales");
  }
  std::unordered_map<std::string_view, VideoQualifiee*> parID;
  for (VideoQualifiee& v : videos) { parID.emplace(v.V.ID, &v); }
  std::unordered_multimap<std::string_view, VideoQualifiee*> videosDuProf;
  for (std::size_t i = 0; i < liees.size(); ++i) {
    auto it = parID.find(liees[i]);
    if (it == parID.end()) { throw std::logic_error("galerie : prof lié à une vidéo hors de la page : " + liees[i]); }
    videosDuProf.emplace(profs[i], it->second);
  }
  std::size_t places = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto [debut, fin] = videosDuProf.equal_range(ids[i]);
    for (auto it = debut; it != fin; ++it, ++places) {
      VideoQualifiee& v = *it->second;
      v.Profs.push_back({.ID = ids[i], .CompteID = v.V.CompteID, .Nom = noms[i], .CreeLe = crees[i]});
      if (v.Quali) { v.Quali->ProfIDs.push_back(ids[i]); }
    }
  }
  if (places != liees.size()) { throw std::logic_error("galerie : lien vers un prof absent de la page"); }
}

}  // namespace

std::expected<InstructionPage, Erreur> InstructionPageGalerie(const FiltreGalerie& f, const pg::Expression& compte) {
  InstructionPage page;
  const std::string tri = TriApplique(f);
  const bool arriere = f.Sens == "arriere";
  if (arriere && f.Curseur.empty()) {  // before the first page there is nothing
    page.Rien = true;
    return page;
  }
  requeteGalerie q = filtreEnSQL(compte, f);
  std::vector<std::string> branches;
  if (!f.Curseur.empty()) {
    auto c = DecoderCurseur(tri, f.Curseur);
    if (!c) { return std::unexpected(c.error()); }
    branches = conditionCurseur(q, tri, *c, arriere);
  }
  // The limit is written in the text, not bound: as a parameter, the plan PostgreSQL caches cannot
  // know the page is small and looks dearer than a fresh one, so each run would be planned again.
  // It is the server's own bounded number, never the client's text.
  page.Sql = pageQualifiee(q, tri, arriere, branches, std::to_string(LimiteEffective(f) + 1));
  page.Args = std::move(q.args);
  return page;
}

PageGalerie PageGalerieDesLignes(const FiltreGalerie& f, const pg::Lignes& lignes) {
  PageGalerie page;
  page.TriApplique = TriApplique(f);
  const int limite = LimiteEffective(f);
  page.Videos.reserve(lignes.size());
  for (const pg::Ligne& l : lignes) { page.Videos.push_back(videoQualifieeDepuisLigne(l)); }
  for (const pg::Ligne& l : lignes) {
    if (!l.EstNul(kLiens)) { profsDesLiens(l, page.Videos); }
  }
  const bool plus = page.Videos.size() > static_cast<std::size_t>(limite);
  if (plus) { page.Videos.pop_back(); }
  if (f.Sens == "arriere") { std::reverse(page.Videos.begin(), page.Videos.end()); }
  CurseursDeLaPage(page, plus, f);
  return page;
}

std::expected<PageGalerie, Erreur> CarnetsPg::VideosQualifiees(const Contexte& ctx, const std::string& compteID,
                                                               const FiltreGalerie& f) {
  auto instruction = InstructionPageGalerie(f, pg::Expression(kCompteParID, pg::EnParametre(compteID)));
  if (!instruction) { return std::unexpected(instruction.error()); }
  if (instruction->Rien) { return PageGalerieDesLignes(f, pg::Lignes()); }
  auto lues = pool_.RequeteEnBinaire(ctx, instruction->Sql, instruction->Args);
  if (!lues) { return std::unexpected(lues.error()); }
  return PageGalerieDesLignes(f, *lues);
}

}  // namespace solo
