/*
 * Plays both halves of an OAuth-protected API on one local server: /authorize hands out a code,
 * the token endpoint trades it for an access and a refresh token, and the orders endpoint accepts
 * only access tokens still in the live set. Every request passes through servir, which logs it,
 * applies the scripted failure mode of its endpoint, and otherwise routes it to jeton or
 * commandes. All of that runs under mu_, which the scripting and reading methods also take, so a
 * test can change or inspect the state between and during calls.
 */
#include "tests/support/helloasso_de_test.hpp"

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/secrets.hpp"

namespace soutien {

std::map<std::string, std::string> ParametresDAdresse(std::string_view adresse) {
  std::map<std::string, std::string> m;
  auto u = boost::urls::parse_uri_reference(adresse);
  if (!u) { return m; }
  // emplace leaves an existing entry alone, which is why a repeated name keeps its first value. An
  // address that does not parse has already returned an empty map.
  for (auto p : u->params()) { m.emplace(std::string(p.key), std::string(p.value)); }
  return m;
}

namespace {

std::map<std::string, std::string> champs(std::string_view requete) {
  // A form body and a query string share one syntax, so prefixing "/?" lets the address parser
  // decode either.
  return ParametresDAdresse("/?" + std::string(requete));
}

void ecrireJSON(Reponse& w, int statut, const std::string& corps) {
  w.DefinirEnTete("Content-Type", "application/json");
  w.EcrireStatut(statut);
  w.Ecrire(corps);
}

}  // namespace

HelloAssoDeTest::HelloAssoDeTest(std::string clientID, std::string secret, std::string slug)
    : client_(std::move(clientID)), secret_(std::move(secret)), slug_(std::move(slug)) {
  serveur_ = std::make_unique<ServeurDeTest>([this](Reponse& w, const Requete& r) { servir(w, r); });
}

HelloAssoDeTest::~HelloAssoDeTest() {
  // Wakes handlers held by Bloquer or by an endless page's delay, so none is still sleeping while
  // the server is torn down.
  Liberer();
  serveur_.reset();
}

std::string HelloAssoDeTest::Base() const { return fmt::format("http://127.0.0.1:{}", serveur_->Port()); }

std::string HelloAssoDeTest::Autoriser(const std::string& adresse) {
  auto u = boost::urls::parse_uri(adresse);
  if (!u) { return {}; }
  auto c = serveur_->Client();
  // Only the path and query are kept and sent to this server, whatever host the address names. A
  // refusal fails the test here; an address that does not parse just gives an empty string.
  std::string cible(u->encoded_target());
  auto r = c.Envoyer("GET", cible);
  if (!r || r->Statut != 302) {
    ADD_FAILURE() << "autorisation refusée : " << cible << " → " << (r ? r->Corps : r.error());
    return {};
  }
  return r->EnTete("Location");
}

void HelloAssoDeTest::RepondreJeton(Mode m, int statut, std::string corps) {
  std::lock_guard v(mu_);
  modeJeton_ = m;
  statutJeton_ = statut;
  corpsJeton_ = std::move(corps);
}

void HelloAssoDeTest::RepondreCommandes(Mode m, int statut, std::string corps) {
  std::lock_guard v(mu_);
  modeCommandes_ = m;
  statutCommandes_ = statut;
  corpsCommandes_ = std::move(corps);
}

void HelloAssoDeTest::Liberer() {
  {
    std::lock_guard v(mu_);
    fini_ = true;
  }
  libere_.notify_all();
}

void HelloAssoDeTest::DefinirCommandes(std::vector<std::string> commandes, std::size_t parPage) {
  std::lock_guard v(mu_);
  commandes_ = std::move(commandes);
  parPage_ = parPage;
}

void HelloAssoDeTest::PagesSansFin(std::string commande, std::chrono::milliseconds attente, std::size_t remplissage) {
  std::lock_guard v(mu_);
  sansFin_ = true;
  commandeSansFin_ = std::move(commande);
  attenteSansFin_ = attente;
  remplissage_ = remplissage;
}

void HelloAssoDeTest::RevoquerJetons() {
  std::lock_guard v(mu_);
  // Refresh tokens stay valid, so a client can recover from the resulting 401 by refreshing.
  // JetonsEmis still lists the revoked ones.
  acces_.clear();
}

std::vector<AppelHelloAsso> HelloAssoDeTest::Appels() const {
  std::lock_guard v(mu_);
  return appels_;
}

std::vector<std::string> HelloAssoDeTest::JetonsEmis() const {
  std::lock_guard v(mu_);
  return emis_;
}

int HelloAssoDeTest::AppelsCommandes() const {
  std::lock_guard v(mu_);
  int n = 0;
  // Counts refused and failed calls too, since servir logs a request before judging it.
  for (const AppelHelloAsso& a : appels_) { n += a.Cible.find("/orders") != std::string::npos ? 1 : 0; }
  return n;
}

void HelloAssoDeTest::servir(Reponse& w, const Requete& r) {
  std::unique_lock v(mu_);
  appels_.push_back({r.Methode, r.Cible, std::string(r.EnTete("Authorization")), r.Corps});
  const bool estJeton = r.Chemin == "/oauth2/token";
  const bool estCommandes = r.Chemin.find("/orders") != std::string::npos;
  // Paths other than these two endpoints are always Normal, so /authorize keeps working while the
  // others are scripted to fail.
  const Mode m = estJeton ? modeJeton_ : estCommandes ? modeCommandes_ : Mode::Normal;
  const int statut = estJeton ? statutJeton_ : statutCommandes_;
  // A copy, because the waits below let go of the lock and a test may replace the scripted body
  // meanwhile.
  const std::string corps = estJeton ? corpsJeton_ : corpsCommandes_;
  switch (m) {
    case Mode::Bloquer:
      // Bounded, so a forgotten release never hangs the suite.
      libere_.wait_for(v, std::chrono::seconds(20), [this] { return fini_; });
      return WriteErr(w, 503, "libéré");
    case Mode::Statut:
      return ecrireJSON(w, statut, corps.empty() ? R"({"error":"échec demandé"})" : corps);
    case Mode::CorpsBrut:
      return ecrireJSON(w, 200, corps);
    case Mode::Redirection:
      // To the same endpoint answering normally: only a client that follows redirects would get there.
      (estJeton ? modeJeton_ : modeCommandes_) = Mode::Normal;
      // 307 makes a following client repeat the same method and body, so a redirected POST would
      // arrive intact.
      return WriteRedirection(w, 307, Base() + r.Cible);
    case Mode::Echo: {
      // Only the client secret, so the whole echo stays within what a log line keeps of a body.
      const std::string_view corpsRecu = r.Corps;
      std::string_view encode;
      if (auto d = corpsRecu.find("client_secret="); d != std::string_view::npos) {
        // 14 is the length of "client_secret=". In "client_secret=a%2Fb&code=x" the name starts at
        // 0 and the '&' is at 19, so 19 - 0 - 14 = 5 characters are taken: "a%2Fb". With no '&'
        // after it, the value runs to the end.
        encode = corpsRecu.substr(d + 14, corpsRecu.find('&', d) == std::string_view::npos
                                              ? std::string_view::npos
                                              : corpsRecu.find('&', d) - d - 14);
      }
      const std::string clair = champs(r.Corps)["client_secret"];
      // The secret appears in three spellings: as sent, decoded, and JSON-escaped. A test can thus
      // check that a client masks each of them.
      return ecrireJSON(w, statut,
                        fmt::format("{} | {} | {}", encode, clair,
                                    boost::json::serialize(boost::json::object{{"client_secret", clair}})));
    }
    case Mode::Normal:
      break;
  }
  if (r.Methode == "GET" && r.Chemin == "/authorize") {
    auto q = champs(r.ChaineRequete);
    // Reading a missing parameter through [] gives an empty string, which fails its check like a
    // wrong value. 43 is the length of a 32-byte SHA-256 digest in base64 without padding.
    if (q["client_id"] != client_ || q["code_challenge_method"] != "S256" || q["response_type"] != "code" ||
        q["code_challenge"].size() != 43 || q["redirect_uri"].empty()) {
      return WriteErr(w, 400, "demande d'autorisation refusée");
    }
    const std::string code = fmt::format("code-{}", ++compteur_);
    // The challenge and redirect address are kept with the code because jeton must compare them
    // with what the exchange presents.
    codes_[code] = Code{q["code_challenge"], q["redirect_uri"]};
    std::string retour = q["redirect_uri"];
    // A redirect address that already has a query gets "&code=" instead of a second '?'.
    retour += retour.find('?') == std::string::npos ? '?' : '&';
    retour += "code=" + code + "&state=" + q["state"];
    return WriteRedirection(w, 302, retour);
  }
  if (r.Methode == "POST" && estJeton) { return jeton(w, r); }
  // Tested before the ordinary orders route, so endless pages skip its checks of path, token and
  // parameters.
  if (r.Methode == "GET" && estCommandes && sansFin_) {
    // The wait lets go of the lock, so the test reads the calls meanwhile.
    libere_.wait_for(v, attenteSansFin_, [this] { return fini_; });
    return ecrireJSON(
        w, 200,
        fmt::format(R"({{"data":[{}],"pagination":{{"continuationToken":"suite-{}"}},"remplissage":"{}"}})",
                    commandeSansFin_, ++pageSansFin_, std::string(remplissage_, 'x')));
  }
  if (r.Methode == "GET" && estCommandes) { return commandes(w, r); }
  WriteErr(w, 404, "route");
}

// Called with mu_ already held by servir. The counter is shared with authorization codes, so after
// "code-1" the first pair is numbered 2: "acces-2-" and "rafraichi-2-", each followed by a fresh
// secret.
void HelloAssoDeTest::emettre(Reponse& w) {
  ++compteur_;
  const std::string acces = fmt::format("acces-{}-{}", compteur_, NouveauSecret());
  const std::string rafraichi = fmt::format("rafraichi-{}-{}", compteur_, NouveauSecret());
  acces_.insert(acces);
  rafraichis_.insert(rafraichi);
  emis_.push_back(acces);
  emis_.push_back(rafraichi);
  boost::json::object o{{"access_token", acces},   {"refresh_token", rafraichi}, {"token_type", "bearer"},
                        {"expires_in", 1800},      {"organization_slug", slug_}};
  ecrireJSON(w, 200, boost::json::serialize(o));
}

void HelloAssoDeTest::jeton(Reponse& w, const Requete& r) {
  if (r.EnTete("Content-Type") != "application/x-www-form-urlencoded") { return ecrireJSON(w, 415, "{}"); }
  auto f = champs(r.Corps);
  if (f["client_id"] != client_ || f["client_secret"] != secret_) {
    return ecrireJSON(w, 401, R"({"error":"invalid_client"})");
  }
  if (f["grant_type"] == "refresh_token") {
    // Erasing is both the check and the use: a refresh token works once, and a second try finds
    // nothing and gets invalid_grant. The new pair from emettre replaces it.
    if (rafraichis_.erase(f["refresh_token"]) == 0) { return ecrireJSON(w, 400, R"({"error":"invalid_grant"})"); }
    return emettre(w);
  }
  if (f["grant_type"] != "authorization_code") { return ecrireJSON(w, 400, R"({"error":"unsupported_grant_type"})"); }
  auto it = codes_.find(f["code"]);
  if (it == codes_.end()) { return ecrireJSON(w, 400, R"({"error":"invalid_grant"})"); }
  const Code c = it->second;
  codes_.erase(it);  // single use, whatever follows
  // The PKCE proof: hashing and encoding the verifier must reproduce the challenge stored at
  // /authorize. Since the code is already erased, a failed attempt cannot be retried with it.
  if (c.Redirection != f["redirect_uri"] ||
      EncoderBase64(Sha256(f["code_verifier"]), Base64::URLSansRemplissage) != c.Defi) {
    return ecrireJSON(w, 400, R"({"error":"invalid_grant"})");
  }
  emettre(w);
}

void HelloAssoDeTest::commandes(Reponse& w, const Requete& r) {
  const std::string attendu = "/v5/organizations/" + slug_ + "/orders";
  if (r.Chemin != attendu) { return WriteErr(w, 404, "organisation"); }
  const std::string_view auth = r.EnTete("Authorization");
  // Skips the 7 characters of "Bearer " and looks the rest up in the live set, so a revoked token
  // gets the same 401 as an unknown one.
  if (!auth.starts_with("Bearer ") || !acces_.contains(std::string(auth.substr(7)))) {
    return ecrireJSON(w, 401, R"({"message":"unauthorized"})");
  }
  auto q = champs(r.ChaineRequete);
  if (q["withDetails"] != "true" || q["pageSize"] != "100") { return WriteErr(w, 400, "paramètres"); }
  // Without a continuation token the first page, number 0, is served; "suite-2" asks for page 2.
  std::size_t page = 0;
  if (auto t = q.find("continuationToken"); t != q.end()) {
    if (!t->second.starts_with("suite-")) { return WriteErr(w, 400, "jeton de suite"); }
    page = std::stoul(t->second.substr(6));
  }
  std::string data;
  // With 5 orders and 2 per page, page 0 holds indexes 0 and 1, page 2 holds only index 4, and
  // page 3 is empty.
  for (std::size_t i = page * parPage_; i < commandes_.size() && i < (page + 1) * parPage_; ++i) {
    if (!data.empty()) { data += ','; }
    data += commandes_[i];
  }
  // Even an empty page carries a next token, so a client has to stop on empty data rather than on
  // a missing token.
  ecrireJSON(w, 200,
             fmt::format(R"({{"data":[{}],"pagination":{{"pageSize":{},"continuationToken":"suite-{}"}}}})", data,
                         parPage_, page + 1));
}

}  // namespace soutien
