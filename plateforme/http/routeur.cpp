/*
 * Keeps route patterns in a tree, one branch per method and one level per path segment, and
 * answers each request from the pattern it finds there. Handle parses a pattern, compares it with
 * those already registered, refuses duplicates and ambiguous pairs, then adds its nodes; that
 * refusal is what lets the lookup take its first match. Resoudre cleans the path, walks the tree
 * and decides between a route, a redirection, a 405 and a 404; Servir acts on that, and
 * OptionsPour uses the same decision before the body is read. No lock is taken here, so
 * registration must be over before requests are served.
 */
#include "plateforme/http/routeur.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "internal/socle/ecriture.hpp"

namespace plateforme {

namespace {

// Reste and Fin can only end a pattern: Analyser stops at them, and ComparerChemins and Exact
// count segments on that basis.
enum class Genre {
  Litteral,  // one segment, equal to the text once unescaped
  Joker,     // "{name}": any one segment, never the empty one after a trailing slash
  Reste,     // "{name...}" or a trailing "/": the rest of the path, possibly empty
  Fin,       // "{$}": the empty segment after a trailing slash, and nothing else
};

struct Segment {
  Genre genre = Genre::Litteral;
  std::string texte{};  // the literal's unescaped text, or the wildcard's name (empty when anonymous)
};

// How the requests matched by a first pattern stand to those of a second. PlusPrecis: all of them
// are also the second's, which has more. Chevauche: some are shared, and each side has others of
// its own.
enum class Relation { Equivalent, PlusPrecis, PlusGeneral, Disjoint, Chevauche };

// The same relation seen from the second pattern; the other three read alike from both sides.
Relation Inverse(Relation r) {
  if (r == Relation::PlusPrecis) { return Relation::PlusGeneral; }
  if (r == Relation::PlusGeneral) { return Relation::PlusPrecis; }
  return r;
}

// The relation of two patterns from the relations of two of their parts.
Relation Combiner(Relation r1, Relation r2) {
  switch (r1) {
    case Relation::Equivalent: return r2;
    case Relation::Disjoint: return Relation::Disjoint;
    case Relation::Chevauche: return r2 == Relation::Disjoint ? Relation::Disjoint : Relation::Chevauche;
    // Opposite advantages cancel into an overlap. "/a/{x}" against "/{y}/b" is more precise on its
    // first segment and more general on its second: "/a/b" suits both, "/a/c" only the first,
    // "/c/b" only the second.
    case Relation::PlusPrecis:
    case Relation::PlusGeneral:
      if (r2 == Relation::Equivalent) { return r1; }
      if (r2 == Inverse(r1)) { return Relation::Chevauche; }
      return r2;
  }
  return Relation::Chevauche;
}

// The digit's value, 0 to 15 in either case, or -1, which Desechapper takes as a bad escape.
int ValeurHexa(char c) {
  if (c >= '0' && c <= '9') { return c - '0'; }
  if (c >= 'a' && c <= 'f') { return c - 'a' + 10; }
  if (c >= 'A' && c <= 'F') { return c - 'A' + 10; }
  return -1;
}

// Percent-decoding of a path piece; a badly escaped piece is kept as sent.
std::string Desechapper(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      r.push_back(s[i]);
      continue;
    }
    // An escape cut short: "%4" has size 2, so 0 + 2 reaches the end. The whole piece is returned
    // raw, even the escapes already decoded, so "%41%4" stays as it is.
    if (i + 2 >= s.size()) { return std::string(s); }
    int h = ValeurHexa(s[i + 1]), l = ValeurHexa(s[i + 2]);
    if (h < 0 || l < 0) { return std::string(s); }
    // "%2F" gives 2 * 16 + 15 = 47, a slash. Paths are split before they are decoded, so this
    // slash does not start a new segment.
    r.push_back(char(h * 16 + l));
    i += 2;
  }
  return r;
}

// An HTTP method token. Setting bit 0x20 folds A-Z onto a-z, so one range test covers both cases;
// an empty text is refused, and with it a pattern that starts with a blank.
bool EstJeton(std::string_view s) {
  if (s.empty()) { return false; }
  return std::all_of(s.begin(), s.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z')) { return true; }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool EstIdentifiant(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) { return false; }
  return std::all_of(s.begin(), s.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unread, so a UTF-8 name with accents is accepted without being
    // decoded.
    return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
  });
}

// A path with no "//", "/./" or "/../" and no trailing "/." or "/..": nothing to clean.
bool EstPropre(std::string_view p) {
  if (p.empty() || p[0] != '/') { return false; }
  std::size_t debut = 1;
  while (debut <= p.size()) {
    auto fin = p.find('/', debut);
    bool dernier = fin == std::string_view::npos;
    std::string_view seg = p.substr(debut, dernier ? std::string_view::npos : fin - debut);
    if (seg == "." || seg == "..") { return false; }
    // An empty segment is a doubled slash, except at the very end, where it is the trailing slash
    // of "/a/" or the path "/" itself.
    if (seg.empty() && !dernier) { return false; }
    if (dernier) { break; }
    debut = fin + 1;
  }
  return true;
}

// The canonical form of a path: rooted, "." and ".." resolved, repeated slashes folded, the
// trailing slash kept.
std::string Nettoyer(std::string_view p) {
  // Views into `p`, copied into the result before returning. "/a//b/../" stacks a, then b, then
  // drops b, and comes out as "/a/".
  std::vector<std::string_view> pile;
  std::size_t debut = 0;
  while (debut <= p.size()) {
    auto fin = p.find('/', debut);
    std::string_view seg = p.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
    if (seg == "..") {
      // At the root ".." has nothing to remove and is dropped, so a path cannot climb above "/".
      if (!pile.empty()) { pile.pop_back(); }
    } else if (!seg.empty() && seg != ".") {
      pile.push_back(seg);
    }
    if (fin == std::string_view::npos) { break; }
    debut = fin + 1;
  }
  std::string r;
  for (auto seg : pile) {
    r.push_back('/');
    r.append(seg);
  }
  if (r.empty()) { return "/"; }
  if (!p.empty() && p.back() == '/') { r.push_back('/'); }
  return r;
}

// A path browsers cannot read as another host: "/\\x" and "//x" name the host x. A backslash goes
// encoded, which is the same path to this router, and leading slashes fold into one.
std::string LocationLocale(std::string_view chemin) {
  std::string r;
  for (char c : chemin) {
    if (c == '\\') {
      r += "%5C";
    } else if (c == '/' && r == "/") {
      continue;
    } else {
      r.push_back(c);
    }
  }
  return r;
}

// Covers both kinds of quotes as well, since Servir puts the result inside a quoted href
// attribute.
std::string EchapperHTML(std::string_view s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&#34;"; break;
      case '\'': r += "&#39;"; break;
      default: r.push_back(c);
    }
  }
  return r;
}

void ErreurTexte(Reponse& w, int statut, std::string_view texte) {
  w.DefinirEnTete("Content-Type", "text/plain; charset=utf-8");
  // Keeps a browser from guessing another type, such as HTML, for this plain text.
  w.DefinirEnTete("X-Content-Type-Options", "nosniff");
  w.EcrireStatut(statut);
  w.Ecrire(texte);
  w.Ecrire("\n");
}

}  // namespace

// A registered pattern. motifs_ owns it, and tree nodes and resolutions hold plain pointers to it,
// so it must stay at its address as long as the router serves.
struct Routeur::Motif {
  std::string texte{};
  std::string methode{};  // empty: every method
  std::vector<Segment> segments{};
  Handler h{};
  OptionsRoute options{};

  bool FinitParReste() const { return !segments.empty() && segments.back().genre == Genre::Reste; }
};

// One step of the tree. At the root `litteraux` is keyed by method, with "" for the patterns that
// name none; below it, by unescaped segment text. A node that is merely the start of longer
// patterns has no `motif`.
struct Routeur::Noeud {
  const Motif* motif = nullptr;  // the pattern that ends here
  std::map<std::string, std::unique_ptr<Noeud>, std::less<>> litteraux{};
  std::unique_ptr<Noeud> joker{};
  std::unique_ptr<Noeud> reste{};
  std::unique_ptr<Noeud> fin{};
};

// The outcome of a lookup: `motif` is set for Route alone, `adresse` for Redirection alone and
// `permises` for MethodeRefusee alone.
struct Routeur::Resolution {
  enum class Issue { Route, Redirection, Introuvable, MethodeRefusee };
  Issue issue = Issue::Introuvable;
  const Motif* motif = nullptr;
  std::string adresse{};  // the redirection's path
  std::string permises{};  // the "Allow" header of a 405
};

namespace {

using Motif = Routeur::Motif;
using Noeud = Routeur::Noeud;

// Parses "[method ]path" or throws std::logic_error. "GET /a/{id}/" gives the method GET and three
// segments: the literal a, the wildcard id and an unnamed rest for the trailing slash.
Motif Analyser(std::string_view texte) {
  auto refus = [&](std::string_view pourquoi) {
    return std::logic_error(fmt::format("motif de route \"{}\" invalide : {}", texte, pourquoi));
  };
  Motif m;
  m.texte = std::string(texte);
  std::string_view reste = texte;
  if (auto blanc = reste.find_first_of(" \t"); blanc != std::string_view::npos) {
    m.methode = std::string(reste.substr(0, blanc));
    reste = reste.substr(blanc);
    while (!reste.empty() && (reste.front() == ' ' || reste.front() == '\t')) { reste.remove_prefix(1); }
    if (!EstJeton(m.methode)) { throw refus("méthode invalide"); }
  }
  if (reste.empty() || reste.front() != '/') { throw refus("le chemin doit commencer par \"/\""); }
  std::set<std::string, std::less<>> noms;
  reste.remove_prefix(1);
  while (true) {
    // Nothing left after a slash: the pattern is "/" or ends in "/", and so takes the whole
    // subtree.
    if (reste.empty()) {
      m.segments.push_back({Genre::Reste, ""});
      break;
    }
    auto barre = reste.find('/');
    bool dernier = barre == std::string_view::npos;
    std::string_view seg = reste.substr(0, barre);
    if (seg.empty()) { throw refus("segment vide"); }
    if (seg.find('{') == std::string_view::npos) {
      // Unescaped as request segments are in Apparier, so that both sides compare in the same
      // form.
      m.segments.push_back({Genre::Litteral, Desechapper(seg)});
    } else {
      // This also refuses a lone "{", so the segment has at least two characters and `size() - 2`
      // below cannot wrap around.
      if (seg.front() != '{' || seg.back() != '}') { throw refus("un joker doit occuper tout son segment"); }
      std::string_view nom = seg.substr(1, seg.size() - 2);
      if (nom == "$") {
        if (!dernier) { throw refus("{$} ne peut être que le dernier segment"); }
        m.segments.push_back({Genre::Fin, ""});
        break;
      }
      bool multiple = nom.ends_with("...");
      if (multiple) { nom.remove_suffix(3); }
      if (multiple && !dernier) { throw refus("un joker \"...\" ne peut être que le dernier segment"); }
      // Refuses "{}" and "{...}" too, whose name is empty here; an unnamed rest is written with a
      // trailing slash.
      if (!EstIdentifiant(nom)) { throw refus("nom de joker invalide"); }
      // Parameters are stored by name, so a second wildcard of the same name would overwrite the
      // first one's value.
      if (!noms.emplace(nom).second) { throw refus("nom de joker répété"); }
      m.segments.push_back({multiple ? Genre::Reste : Genre::Joker, std::string(nom)});
      if (multiple) { break; }
    }
    if (dernier) { break; }
    reste = reste.substr(barre + 1);
  }
  return m;
}

// GET counts as more general than HEAD because Trouver falls back to GET patterns for a HEAD
// request; no method at all is more general than any.
Relation ComparerMethodes(const std::string& m1, const std::string& m2) {
  if (m1 == m2) { return Relation::Equivalent; }
  if (m1.empty()) { return Relation::PlusGeneral; }
  if (m2.empty()) { return Relation::PlusPrecis; }
  if (m1 == "GET" && m2 == "HEAD") { return Relation::PlusGeneral; }
  if (m1 == "HEAD" && m2 == "GET") { return Relation::PlusPrecis; }
  return Relation::Disjoint;
}

// The order of the tests matters: a rest may be empty, so it covers {$} as well and is looked at
// first. A one-segment wildcard does not take the empty segment, so it and {$} share nothing.
Relation ComparerSegments(const Segment& s1, const Segment& s2) {
  if (s1.genre == Genre::Reste && s2.genre == Genre::Reste) { return Relation::Equivalent; }
  if (s1.genre == Genre::Reste) { return Relation::PlusGeneral; }
  if (s2.genre == Genre::Reste) { return Relation::PlusPrecis; }
  if (s1.genre == Genre::Fin || s2.genre == Genre::Fin) {
    return s1.genre == s2.genre ? Relation::Equivalent : Relation::Disjoint;
  }
  if (s1.genre == Genre::Joker && s2.genre == Genre::Joker) { return Relation::Equivalent; }
  if (s1.genre == Genre::Joker) { return Relation::PlusGeneral; }
  if (s2.genre == Genre::Joker) { return Relation::PlusPrecis; }
  return s1.texte == s2.texte ? Relation::Equivalent : Relation::Disjoint;
}

Relation ComparerChemins(const Motif& p1, const Motif& p2) {
  const auto& a = p1.segments;
  const auto& b = p2.segments;
  // Without a rest, a pattern matches one exact number of segments: "/a" has one and "/a/{$}" two,
  // so no path suits both.
  if (a.size() != b.size() && !p1.FinitParReste() && !p2.FinitParReste()) { return Relation::Disjoint; }
  Relation r = Relation::Equivalent;
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    r = Combiner(r, ComparerSegments(a[i], b[i]));
    // One segment that cannot agree settles it, whatever the others say.
    if (r == Relation::Disjoint) { return r; }
  }
  if (a.size() == b.size()) { return r; }
  // Only a shorter pattern ending in a rest wildcard can still meet the longer one.
  if (a.size() < b.size() && p1.FinitParReste()) { return Combiner(r, Relation::PlusGeneral); }
  // "/a/b/c" against "/a/": a is equal, b is more precise than the rest, and c lies inside that
  // rest, so the longer pattern is the more precise.
  if (b.size() < a.size() && p2.FinitParReste()) { return Combiner(r, Relation::PlusPrecis); }
  return Relation::Disjoint;
}

// Method and path weigh alike. "GET /{x}" against "/a" is more precise by method and more general
// by path, hence an overlap that Handle refuses.
Relation Comparer(const Motif& p1, const Motif& p2) {
  Relation m = ComparerMethodes(p1.methode, p2.methode);
  if (m == Relation::Disjoint) { return m; }
  return Combiner(m, ComparerChemins(p1, p2));
}

// The first segment of a rooted path: its escaped text, what follows it, and whether it is the
// empty segment after a trailing slash.
struct Tete {
  std::string_view segment{};
  std::string_view suite{};
  bool fin = false;
};

// Needs a path that starts with "/". "/a/b" gives "a" and "/b"; "/a/" gives "a" and "/", whose
// next split is the end marker; "/a" leaves nothing. The slash kept in `suite` is what tells "/a/"
// from "/a".
Tete Decouper(std::string_view chemin) {
  if (chemin.size() == 1) { return {{}, {}, true}; }
  auto barre = chemin.find('/', 1);
  if (barre == std::string_view::npos) { return {chemin.substr(1), {}, false}; }
  return {chemin.substr(1, barre - 1), chemin.substr(barre), false};
}

// Literal first, then one-segment wildcard, then the rest wildcard: registration refused every
// pair where this order would not give the most specific pattern.
const Motif* Apparier(const Noeud* n, std::string_view chemin, std::vector<std::string>* valeurs) {
  if (n == nullptr) { return nullptr; }
  // The path ends on this node. With only "/a/" registered, "/a" stops here with no pattern,
  // before the rest is tried, and Resoudre turns that into a redirection.
  if (chemin.empty()) { return n->motif; }
  Tete t = Decouper(chemin);
  if (t.fin) {
    if (const Motif* m = Apparier(n->fin.get(), {}, valeurs)) { return m; }
  } else {
    std::string decode;
    std::string_view seg = t.segment;
    // `decode` backs the view `seg`, so it is declared outside this block; a segment without
    // escapes is looked up without a copy.
    if (seg.find('%') != std::string_view::npos) {
      decode = Desechapper(seg);
      seg = decode;
    }
    if (auto it = n->litteraux.find(seg); it != n->litteraux.end()) {
      // A dead end under the literal is not final. With "/a/b" and "/{x}/c" registered, "/a/c"
      // fails below a and must still try the wildcard.
      if (const Motif* m = Apparier(it->second.get(), t.suite, valeurs)) { return m; }
    }
    if (n->joker) {
      if (valeurs) { valeurs->emplace_back(seg); }
      if (const Motif* m = Apparier(n->joker.get(), t.suite, valeurs)) { return m; }
      // Undoes the capture of a branch that failed, so that `valeurs` keeps one value per wildcard
      // of the pattern finally returned, in order.
      if (valeurs) { valeurs->pop_back(); }
    }
  }
  if (n->reste && n->reste->motif) {
    // The rest without its leading slash, decoded in one go: "/b%2Fc/d" becomes "b/c/d", and "/"
    // gives an empty value.
    if (valeurs) { valeurs->push_back(Desechapper(chemin.substr(1))); }
    return n->reste->motif;
  }
  return nullptr;
}

const Noeud* Branche(const Noeud& racine, std::string_view methode) {
  auto it = racine.litteraux.find(methode);
  return it == racine.litteraux.end() ? nullptr : it->second.get();
}

// Tries the request's own method, then GET for a HEAD, then the patterns without a method. The
// first match can be kept because Handle refuses a pair where a later branch would hold the more
// precise path.
const Motif* Trouver(const Noeud& racine, std::string_view methode, std::string_view chemin,
                     std::vector<std::string>* valeurs) {
  auto essai = [&](std::string_view m) -> const Motif* {
    if (valeurs) { valeurs->clear(); }
    return Apparier(Branche(racine, m), chemin, valeurs);
  };
  if (!methode.empty()) {
    if (const Motif* m = essai(methode)) { return m; }
  }
  if (methode == "HEAD") {
    if (const Motif* m = essai("GET")) { return m; }
  }
  return essai("");
}

// A match is exact unless a rest wildcard took a non-empty rest.
bool Exact(const Motif* m, std::string_view chemin) {
  if (m == nullptr) { return false; }
  if (!m->FinitParReste()) { return true; }
  if (chemin.empty() || chemin.back() != '/') { return false; }
  // The pattern "/a/" has two segments, a and the rest. The path "/a/" has two slashes, so the
  // rest is empty and the match exact; "/a/b/" has three.
  return m->segments.size() == static_cast<std::size_t>(std::count(chemin.begin(), chemin.end(), '/'));
}

void MethodesPour(const Noeud& racine, std::string_view chemin, std::set<std::string, std::less<>>& methodes) {
  for (const auto& [m, n] : racine.litteraux) {
    // The branch without a method has no name to list in an Allow header.
    if (!m.empty() && Apparier(n.get(), chemin, nullptr)) { methodes.insert(m); }
  }
}

}  // namespace

Routeur::Routeur() : racine_(std::make_unique<Noeud>()) {}
// Defined where Noeud is a complete type, which deleting the tree needs.
Routeur::~Routeur() = default;

// Compares the new pattern with each one registered before touching the tree, so a refusal, thrown
// as std::logic_error, leaves the router as it was.
void Routeur::Handle(std::string_view texte, Handler h, OptionsRoute options) {
  auto m = std::make_unique<Motif>(Analyser(texte));
  for (const auto& autre : motifs_) {
    Relation r = Comparer(*m, *autre);
    if (r == Relation::Equivalent) {
      throw std::logic_error(
          fmt::format("motif de route \"{}\" : déjà enregistré sous la forme \"{}\"", m->texte, autre->texte));
    }
    if (r == Relation::Chevauche) {
      throw std::logic_error(fmt::format(
          "motifs de route en conflit : \"{}\" et \"{}\" peuvent servir les mêmes requêtes sans que l'un soit "
          "plus précis que l'autre",
          m->texte, autre->texte));
    }
  }
  m->h = std::move(h);
  m->options = options;
  // The method's branch, made on its first pattern; an empty method gets the "" branch.
  Noeud* n = racine_->litteraux.try_emplace(m->methode, std::make_unique<Noeud>()).first->second.get();
  for (const Segment& s : m->segments) {
    // The address of the child's slot, so that finding or creating it is the same for the four
    // kinds. Wildcard names are not part of the tree: "/{x}/a" and "/{y}/b" share their first
    // node.
    std::unique_ptr<Noeud>* enfant = nullptr;
    switch (s.genre) {
      case Genre::Litteral: enfant = &n->litteraux[s.texte]; break;
      case Genre::Joker: enfant = &n->joker; break;
      case Genre::Reste: enfant = &n->reste; break;
      case Genre::Fin: enfant = &n->fin; break;
    }
    if (!*enfant) { *enfant = std::make_unique<Noeud>(); }
    n = enfant->get();
  }
  // This cannot replace another pattern: two that end on the same node are Equivalent and were
  // refused above. The pointer outlives the move below, as only its owner changes place.
  n->motif = m.get();
  motifs_.push_back(std::move(m));
}

Routeur::Resolution Routeur::Resoudre(std::string_view methode, std::string_view chemin_brut,
                                      std::vector<std::string>* valeurs) const {
  Resolution res;
  // Declared outside the branch because `chemin` may point into it until the end.
  std::string nettoye;
  std::string_view chemin = chemin_brut;
  if (!EstPropre(chemin_brut)) {
    nettoye = Nettoyer(chemin_brut);
    chemin = nettoye;
  }
  const Motif* m = Trouver(*racine_, methode, chemin, valeurs);
  // "/x" where only the subtree "/x/" is known: send the client to the subtree.
  if (!Exact(m, chemin) && !chemin.ends_with('/')) {
    std::string avecBarre = std::string(chemin) + "/";
    // Passes no `valeurs`, so those captured for `m` survive if this fails. With "/" and "/x/"
    // registered, "/x" first matches "/" through its rest, which is not exact, and goes to "/x/"
    // instead.
    if (Exact(Trouver(*racine_, methode, avecBarre, nullptr), avecBarre)) {
      res.issue = Resolution::Issue::Redirection;
      res.adresse = std::move(avecBarre);
      return res;
    }
  }
  // Comes after the slash test so that one redirection mends both: "/a//x" goes straight to
  // "/a/x/". A path that needed cleaning is redirected even when no route matches it.
  if (chemin != chemin_brut) {
    res.issue = Resolution::Issue::Redirection;
    res.adresse = std::string(chemin);
    return res;
  }
  if (m) {
    res.issue = Resolution::Issue::Route;
    res.motif = m;
    return res;
  }
  std::set<std::string, std::less<>> methodes;
  MethodesPour(*racine_, chemin, methodes);
  // The form with a slash counts too: a path whose subtree exists for another method gets a 405
  // rather than a 404.
  if (!chemin.ends_with('/')) { MethodesPour(*racine_, std::string(chemin) + "/", methodes); }
  if (methodes.empty()) { return res; }
  // A GET pattern also serves HEAD. The set is sorted, so GET and POST patterns give "GET, HEAD,
  // POST".
  if (methodes.contains("GET")) { methodes.insert("HEAD"); }
  res.issue = Resolution::Issue::MethodeRefusee;
  for (const auto& x : methodes) {
    if (!res.permises.empty()) { res.permises += ", "; }
    res.permises += x;
  }
  return res;
}

// Replaces the request's parameters, which can be written through a const Requete, and moves the
// values out of `valeurs`.
void Routeur::RemplirParametres(const Motif& motif, std::vector<std::string>& valeurs, const Requete& r) {
  r.Parametres.clear();
  std::size_t i = 0;
  for (const Segment& s : motif.segments) {
    if (s.genre != Genre::Joker && s.genre != Genre::Reste) { continue; }
    if (i < valeurs.size() && !s.texte.empty()) { r.Parametres[s.texte] = std::move(valeurs[i]); }
    // An unnamed rest captured a value as well, so the index advances without storing it.
    // "/u/{id}/" on "/u/7/x" holds "7" and "x" and keeps id alone.
    ++i;
  }
}

void Routeur::Servir(Reponse& w, const Requete& r) const {
  // The raw path is preferred, since an escaped slash in it can still be told from a separator.
  std::string_view brut = !r.CheminBrut.empty() ? std::string_view(r.CheminBrut) : std::string_view(r.Chemin);
  if (brut == "*") {  // "OPTIONS *" asks about the server, which no route describes
    w.DefinirEnTete("Connection", "close");
    return WriteVide(w, 400);
  }
  std::vector<std::string> valeurs;
  Resolution res = Resoudre(r.Methode, brut, &valeurs);
  switch (res.issue) {
    case Resolution::Issue::Route: {
      RemplirParametres(*res.motif, valeurs, r);
      res.motif->h(w, r);
      return;
    }
    case Resolution::Issue::Redirection: {
      std::string adresse = LocationLocale(res.adresse);
      // Added after LocationLocale, so that the query goes back exactly as it came.
      if (!r.ChaineRequete.empty()) { adresse += "?" + r.ChaineRequete; }
      w.DefinirEnTete("Location", adresse);
      // HEAD gets the header a GET would, without the body written below.
      if (r.Methode == "GET" || r.Methode == "HEAD") { w.DefinirEnTete("Content-Type", "text/html; charset=utf-8"); }
      w.EcrireStatut(301);
      if (r.Methode == "GET") { w.Ecrire("<a href=\"" + EchapperHTML(adresse) + "\">Moved Permanently</a>.\n\n"); }
      return;
    }
    case Resolution::Issue::MethodeRefusee:
      w.DefinirEnTete("Allow", res.permises);
      return ErreurTexte(w, 405, "Method Not Allowed");
    case Resolution::Issue::Introuvable: return ErreurTexte(w, 404, "404 page not found");
  }
}

Handler Routeur::CommeHandler() const {
  // Holds the router by address: it must outlive the handler and stay where it is.
  return [this](Reponse& w, const Requete& r) { Servir(w, r); };
}

std::size_t Routeur::CorpsMax(std::string_view methode, std::string_view chemin_brut) const {
  return OptionsPour(methode, chemin_brut).CorpsMax;
}

OptionsRoute Routeur::OptionsPour(std::string_view methode, std::string_view chemin_brut) const {
  Resolution res = Resoudre(methode, chemin_brut, nullptr);
  // No handler will run for this request, so no route's options apply and the defaults stand.
  if (res.issue != Resolution::Issue::Route) { return OptionsRoute{}; }
  // A copy, so that wrapping the check below leaves the registered one untouched. A route without
  // a check keeps it empty.
  OptionsRoute o = res.motif->options;
  if (o.AvantLeCorps) {
    // The check sees the wildcards as the handler will.
    o.AvantLeCorps = [this, verifier = std::move(o.AvantLeCorps)](Reponse& w, const Requete& r) {
      std::vector<std::string> valeurs;
      Resolution vue = Resoudre(r.Methode, r.CheminBrut, &valeurs);
      // Servir clears and fills the parameters again later, so filling them here leaves nothing
      // twice.
      if (vue.issue == Resolution::Issue::Route) { RemplirParametres(*vue.motif, valeurs, r); }
      verifier(w, r);
    };
  }
  return o;
}

// The patterns as they were written, in the order of their registration.
std::vector<std::string> Routeur::Motifs() const {
  std::vector<std::string> textes;
  textes.reserve(motifs_.size());
  for (const auto& m : motifs_) { textes.push_back(m->texte); }
  return textes;
}

}  // namespace plateforme
