/*
 * Carries out the client side of an OpenID Connect code login: it reads the provider's discovery
 * document and RSA keys, builds the authorization address, exchanges the code and verifies the ID
 * token. Ouvrir hands out a client only once both the discovery and a first key read have
 * succeeded. EchangerCode merely extracts the token, and VerifierIDToken must then check it before
 * its claims are used. The key set is replaced whole under mu_, so a verification under way keeps
 * the set it took. style_ remembers which way of authenticating at the token endpoint has worked.
 */
#include "plateforme/client/oidc.hpp"

#include <fmt/core.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <boost/json.hpp>
#include <cmath>
#include <map>

#include "internal/socle/contexte.hpp"
#include "internal/socle/masquage.hpp"
#include "internal/socle/pourcent.hpp"
#include "internal/socle/secrets.hpp"

namespace plateforme {

namespace json = boost::json;

// Keys are held by shared_ptr because ParKid and Seule may point to the same one, and because a
// verification may still use a key after its set has been replaced.
struct ClesJWKS {
  std::map<std::string, std::shared_ptr<EVP_PKEY>> ParKid{};
  std::shared_ptr<EVP_PKEY> Seule{};  // the only key of the set, for a token without kid
};

namespace {

constexpr std::string_view kCheminConnu = "/.well-known/openid-configuration";
// A key set or a configuration document is a few kilobytes; an ID token less.
constexpr std::size_t kPlafondJeton = 64 * 1024;
// Below this size an RSA signature is forgeable by whoever can factor it.
constexpr int kBitsMinimum = 2048;

// These deleters pair each OpenSSL object with its own free function, so every early return below
// releases what was already built.
struct LibererCle {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LibererBN {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct LibererBld {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct LibererParams {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct LibererCtxCle {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct LibererMd {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::optional<json::object> LireObjet(std::string_view texte) {
  // With an error code, malformed JSON is reported through ec instead of an exception. Valid JSON
  // that is not an object counts as unreadable too.
  boost::system::error_code ec;
  json::value v = json::parse(texte, ec);
  if (ec || !v.is_object()) { return std::nullopt; }
  return std::move(v.as_object());
}

// An absent member and one that is not a string both give an empty text. Callers for whom presence
// matters test contains() first.
std::string Texte(const json::object& o, std::string_view cle) {
  const json::value* v = o.if_contains(cle);
  if (!v || !v->is_string()) { return {}; }
  return std::string(v->as_string());
}

// A JSON number as whole seconds; a fraction is cut (exp and iat are NumericDate).
std::optional<std::int64_t> Secondes(const json::value* v) {
  if (!v) { return std::nullopt; }
  if (v->is_int64()) { return v->as_int64(); }
  if (v->is_uint64()) {
    // A larger value would turn negative in the cast, so it is treated as no date at all.
    if (v->as_uint64() > static_cast<std::uint64_t>(INT64_MAX)) { return std::nullopt; }
    return static_cast<std::int64_t>(v->as_uint64());
  }
  // The bound 9e18 lies below 2^63 (about 9.22e18), which keeps the cast defined; 1700000000.9
  // becomes 1700000000.
  if (v->is_double() && std::isfinite(v->as_double()) && std::fabs(v->as_double()) < 9e18) {
    return static_cast<std::int64_t>(v->as_double());
  }
  return std::nullopt;
}

// Builds a public key from the modulus and exponent of a JWK, which are base64url texts of
// big-endian unsigned integers.
std::expected<std::shared_ptr<EVP_PKEY>, std::string> CleRSA(std::string_view n64, std::string_view e64) {
  auto n = DecoderBase64(n64, Base64::URLSansRemplissage);
  auto e = DecoderBase64(e64, Base64::URLSansRemplissage);
  if (!n || !e || n->empty() || e->empty()) { return std::unexpected("n ou e illisible"); }
  std::unique_ptr<BIGNUM, LibererBN> bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()),
                                                  static_cast<int>(n->size()), nullptr));
  std::unique_ptr<BIGNUM, LibererBN> be(BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()),
                                                  static_cast<int>(e->size()), nullptr));
  if (!bn || !be) { return std::unexpected("mémoire insuffisante"); }
  if (BN_num_bits(bn.get()) < kBitsMinimum) { return std::unexpected("clé RSA trop courte"); }
  std::unique_ptr<OSSL_PARAM_BLD, LibererBld> bld(OSSL_PARAM_BLD_new());
  // The builder keeps references to the two numbers and not copies, so bn and be must live until
  // OSSL_PARAM_BLD_to_param has run.
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get())) {
    return std::unexpected("paramètres RSA");
  }
  std::unique_ptr<OSSL_PARAM, LibererParams> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, LibererCtxCle> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) { return std::unexpected("contexte RSA"); }
  EVP_PKEY* brute = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &brute, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0 || !brute) {
    return std::unexpected("clé RSA refusée");
  }
  // From here the shared_ptr owns the raw key, with the deleter that matches it.
  return std::shared_ptr<EVP_PKEY>(brute, LibererCle{});
}

// Keys that are not RSA signature keys for RS256 are skipped, not an error: a provider may
// publish keys of other kinds beside them.
std::expected<ClesJWKS, std::string> LireJWKS(std::string_view texte) {
  auto doc = LireObjet(texte);
  if (!doc) { return std::unexpected("document JWKS illisible"); }
  const json::value* liste = doc->if_contains("keys");
  if (!liste || !liste->is_array()) { return std::unexpected("document JWKS sans liste keys"); }
  ClesJWKS cles;
  std::size_t utiles = 0;
  for (const json::value& v : liste->as_array()) {
    if (!v.is_object()) { continue; }
    const json::object& k = v.as_object();
    if (Texte(k, "kty") != "RSA") { continue; }
    // An absent "use" or "alg" is accepted, since both are optional in a JWK. One that is present
    // must match, and a value that is not a string reads as empty and so rules the key out.
    if (k.contains("use") && Texte(k, "use") != "sig") { continue; }
    if (k.contains("alg") && Texte(k, "alg") != "RS256") { continue; }
    auto cle = CleRSA(Texte(k, "n"), Texte(k, "e"));
    // A key with unreadable numbers or a modulus that is too short is passed over as well, leaving
    // the rest of the set usable.
    if (!cle) { continue; }
    ++utiles;
    cles.Seule = *cle;
    const std::string kid = Texte(k, "kid");
    // When two usable keys share a kid, the later one in the list replaces the earlier.
    if (!kid.empty()) { cles.ParKid[kid] = *cle; }
  }
  // Seule holds the last usable key at this point. With two or more, a token without kid would not
  // say which one signed it, so none is offered.
  if (utiles != 1) { cles.Seule.reset(); }
  if (utiles == 0) { return std::unexpected("aucune clé RSA utilisable dans le JWKS"); }
  return cles;
}

bool SignatureValide(EVP_PKEY* cle, std::string_view signe, std::string_view signature) {
  std::unique_ptr<EVP_MD_CTX, LibererMd> md(EVP_MD_CTX_new());
  // For an RSA key OpenSSL defaults to PKCS#1 v1.5 padding, which together with SHA-256 is what
  // RS256 means.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, cle) <= 0) { return false; }
  // Only 1 means a match: a wrong signature gives 0 and other failures may give a negative value,
  // which a plain truth test would accept.
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(signe.data()), signe.size()) == 1;
}

// The audience may be one string or an array of them. The comparison is exact, and array elements
// that are not strings are passed over.
bool AudienceContient(const json::value* aud, std::string_view client) {
  if (!aud) { return false; }
  if (aud->is_string()) { return aud->as_string() == client; }
  if (!aud->is_array()) { return false; }
  for (const json::value& a : aud->as_array()) {
    if (a.is_string() && a.as_string() == client) { return true; }
  }
  return false;
}

std::string AjouterRequete(std::string_view base, std::string_view requete) {
  std::string s(base);
  // An endpoint that already has a query, such as "x?a=1", is continued with "&"; a plain "x" gets
  // "?".
  s.push_back(s.find('?') == std::string::npos ? '?' : '&');
  s += requete;
  return s;
}

// The provider's own words on a refused exchange, kept short; never the request's secrets, which a
// provider may echo (blotted before the cut, so none leaves a first part behind).
std::string MotifRefus(const ReponseHttp& r, std::initializer_list<std::string_view> secrets) {
  auto doc = LireObjet(r.Corps);
  // A body that is not a JSON object, or has no textual "error", leaves the reason empty, and the
  // message then gives the status alone.
  std::string motif = doc ? MasquerSecrets(Texte(*doc, "error"), secrets) : std::string();
  if (motif.size() > 100) { motif.resize(100); }
  return motif.empty() ? fmt::format("statut {}", r.Statut) : fmt::format("statut {} ({})", r.Statut, motif);
}

// Tells a refusal of the client's authentication from a refusal of the code. A 400 with
// "invalid_grant" gives false, so EchangerCode does not retry in that case.
bool RefusDuClient(const ReponseHttp& r) {
  if (r.Statut == 401) { return true; }
  if (r.Statut != 400) { return false; }
  auto doc = LireObjet(r.Corps);
  const std::string motif = doc ? Texte(*doc, "error") : std::string();
  return motif == "invalid_client" || motif == "unauthorized_client";
}

std::expected<ReponseHttp, Erreur> Demander(const ClientHttp& http, const Contexte& ctx, const DecouverteOIDC& d,
                                            const ReglagesOIDC& r, std::string_view code, StyleAuthJeton style) {
  ChampsHttp champs{{"grant_type", "authorization_code"}, {"code", std::string(code)}};
  // Left out when none is configured, as AdresseAutorisation does, so both requests agree on this
  // parameter.
  if (!r.Redirection.empty()) { champs.emplace_back("redirect_uri", r.Redirection); }
  ChampsHttp entetes{{"Accept", "application/json"}};
  if (style == StyleAuthJeton::Corps) {
    champs.emplace_back("client_id", r.ClientID);
    champs.emplace_back("client_secret", r.Secret);
  } else {
    // Each half form-encoded before the pair is joined, so a ":" in the identifier survives.
    const std::string paire = EncoderComposant(r.ClientID) + ":" + EncoderComposant(r.Secret);
    entetes.emplace_back("Authorization", "Basic " + EncoderBase64(paire));
  }
  return http.PostFormulaire(ctx, d.PointJeton, champs, entetes);
}

// The header style wins when the provider announces both. An empty list, or one with only other
// methods, gives Inconnu and leaves the choice to EchangerCode's first trial.
StyleAuthJeton StyleAnnonce(const std::vector<std::string>& methodes) {
  bool enTete = false, corps = false;
  for (const std::string& m : methodes) {
    enTete = enTete || m == "client_secret_basic";
    corps = corps || m == "client_secret_post";
  }
  if (enTete) { return StyleAuthJeton::EnTete; }
  if (corps) { return StyleAuthJeton::Corps; }
  return StyleAuthJeton::Inconnu;
}

}  // namespace

std::expected<DecouverteOIDC, Erreur> DecouvrirOIDC(const ClientHttp& http, const Contexte& ctx,
                                                    std::string_view adresse) {
  auto r = http.Get(ctx, adresse, {{"Accept", "application/json"}});
  if (!r) { return std::unexpected(r.error().Enveloppee("découverte OIDC : ")); }
  if (r->Statut != 200) { return std::unexpected(Erreur(fmt::format("découverte OIDC : statut {}", r->Statut))); }
  auto doc = LireObjet(r->Corps);
  if (!doc) { return std::unexpected(Erreur("découverte OIDC : document illisible")); }
  DecouverteOIDC d;
  d.Emetteur = Texte(*doc, "issuer");
  d.PointAutorisation = Texte(*doc, "authorization_endpoint");
  d.PointJeton = Texte(*doc, "token_endpoint");
  d.PointAutorisationAppareil = Texte(*doc, "device_authorization_endpoint");
  d.AdresseJWKS = Texte(*doc, "jwks_uri");
  if (d.Emetteur.empty() || d.PointAutorisation.empty() || d.PointJeton.empty() || d.AdresseJWKS.empty()) {
    return std::unexpected(
        Erreur("découverte OIDC : issuer, authorization_endpoint, token_endpoint ou jwks_uri manquant"));
  }
  // The expected issuer can be derived only from an address ending in the well-known path: "X"
  // followed by that path must announce "X". An issuer "X/" is accepted as well, because its final
  // slash is removed before the comparison.
  if (adresse.ends_with(kCheminConnu)) {
    std::string_view attendu = adresse.substr(0, adresse.size() - kCheminConnu.size());
    std::string_view emetteur = d.Emetteur;
    if (emetteur.ends_with('/') && !attendu.ends_with('/')) { emetteur.remove_suffix(1); }
    if (emetteur != attendu) {
      return std::unexpected(
          Erreur(fmt::format("découverte OIDC : émetteur {} inattendu pour {}", d.Emetteur, adresse)));
    }
  }
  // Optional: when it is missing or not an array, the list stays empty and StyleAnnonce answers
  // Inconnu.
  if (const json::value* m = doc->if_contains("token_endpoint_auth_methods_supported"); m && m->is_array()) {
    for (const json::value& v : m->as_array()) {
      if (v.is_string()) { d.MethodesAuthJeton.emplace_back(v.as_string()); }
    }
  }
  return d;
}

// style_ is computed from d_ and not from the parameter, which has been moved from. This relies on
// d_ being declared before style_ in the class, since members are initialised in declaration
// order.
ClientOIDC::ClientOIDC(ClientHttp http, DecouverteOIDC d, ReglagesOIDC r)
    : http_(http), d_(std::move(d)), r_(std::move(r)), style_(StyleAnnonce(d_.MethodesAuthJeton)) {}

ClientOIDC::~ClientOIDC() = default;

std::expected<std::unique_ptr<ClientOIDC>, Erreur> ClientOIDC::Ouvrir(ClientHttp http, const Contexte& ctx,
                                                                      std::string_view adresseDecouverte,
                                                                      ReglagesOIDC r) {
  auto d = DecouvrirOIDC(http, ctx, adresseDecouverte);
  if (!d) { return std::unexpected(d.error()); }
  std::unique_ptr<ClientOIDC> c(new ClientOIDC(http, std::move(*d), std::move(r)));
  // Keys are read before the client is handed out, so an unreachable or unusable key set shows up
  // at opening and not at the first login.
  if (auto lu = c->LireCles(ctx); !lu) { return std::unexpected(lu.error()); }
  return c;
}

// The download and the parsing run without the lock, which covers only the swap, so a slow
// provider does not hold up other verifications. On failure cles_ and luesLe_ keep their earlier
// values and known kids go on verifying.
std::expected<void, Erreur> ClientOIDC::LireCles(const Contexte& ctx) const {
  auto r = http_.Get(ctx, d_.AdresseJWKS, {{"Accept", "application/json"}});
  if (!r) { return std::unexpected(r.error().Enveloppee("clés OIDC : ")); }
  if (r->Statut != 200) { return std::unexpected(Erreur(fmt::format("clés OIDC : statut {}", r->Statut))); }
  auto cles = LireJWKS(r->Corps);
  if (!cles) { return std::unexpected(Erreur("clés OIDC : " + cles.error())); }
  std::lock_guard verrou(mu_);
  cles_ = std::make_shared<const ClesJWKS>(std::move(*cles));
  luesLe_ = std::chrono::steady_clock::now();
  return {};
}

// Returns a shared reference taken under the lock; the set it points to is const and stays alive
// even if LireCles installs another meanwhile.
std::shared_ptr<const ClesJWKS> ClientOIDC::Cles() const {
  std::lock_guard verrou(mu_);
  return cles_;
}

std::string ClientOIDC::AdresseAutorisation(std::string_view etat, std::string_view nonce) const {
  // Scopes are joined by spaces and encoded afterwards: "openid" and "email" end up as
  // scope=openid%20email.
  std::string portees;
  for (const std::string& p : r_.Portees) {
    if (!portees.empty()) { portees.push_back(' '); }
    portees += p;
  }
  ChampsHttp champs{{"response_type", "code"}, {"client_id", r_.ClientID}};
  if (!r_.Redirection.empty()) { champs.emplace_back("redirect_uri", r_.Redirection); }
  champs.emplace_back("scope", portees);
  champs.emplace_back("state", std::string(etat));
  champs.emplace_back("nonce", std::string(nonce));
  return AjouterRequete(d_.PointAutorisation, EncoderFormulaire(champs));
}

std::expected<JetonsOIDC, Erreur> ClientOIDC::EchangerCode(const Contexte& ctx, std::string_view code) const {
  // Read once, so that another thread storing a style in the middle of this call cannot change the
  // decisions below.
  const StyleAuthJeton connu = style_.load();
  const StyleAuthJeton premier = connu == StyleAuthJeton::Inconnu ? StyleAuthJeton::EnTete : connu;
  auto r = Demander(http_, ctx, d_, r_, code, premier);
  if (!r) { return std::unexpected(r.error().Enveloppee("échange du code : ")); }
  StyleAuthJeton utilise = premier;
  // With no known style the header is tried first, and the same code is sent once more in body
  // style only if the client itself was refused. Any other refusal goes straight to the error
  // below.
  if (connu == StyleAuthJeton::Inconnu && RefusDuClient(*r)) {
    utilise = StyleAuthJeton::Corps;
    r = Demander(http_, ctx, d_, r_, code, utilise);
    if (!r) { return std::unexpected(r.error().Enveloppee("échange du code : ")); }
  }
  if (r->Statut != 200) {
    // The provider may echo the Authorization header instead of the bare secret, so its encoded
    // form is rebuilt here and masked along with the secret and the code.
    const std::string basic = EncoderBase64(EncoderComposant(r_.ClientID) + ":" + EncoderComposant(r_.Secret));
    return std::unexpected(Erreur("échange du code : " + MotifRefus(*r, {r_.Secret, code, basic})));
  }
  auto doc = LireObjet(r->Corps);
  if (!doc) { return std::unexpected(Erreur("échange du code : réponse illisible")); }
  // Stored only after a 200 with a readable object, so a failed trial leaves the style unknown and
  // the next exchange tries again.
  if (connu == StyleAuthJeton::Inconnu) { style_.store(utilise); }
  JetonsOIDC j;
  // A missing id_token is not an error here: IDToken stays empty, and VerifierIDToken refuses an
  // empty text because it has no dots.
  if (const json::value* v = doc->if_contains("id_token"); v && v->is_string()) {
    j.IDToken = std::string(v->as_string());
  }
  return j;
}

std::expected<ClaimsOIDC, Erreur> ClientOIDC::VerifierIDToken(const Contexte& ctx, std::string_view jeton) const {
  auto refus = [](std::string_view pourquoi) {
    return std::unexpected(Erreur(fmt::format("ID token : {}", pourquoi)));
  };
  // Checked before any decoding, so that an oversized token costs no further work.
  if (jeton.size() > kPlafondJeton) { return refus("trop long"); }
  // Exactly two dots are required. In "a.b.c" p1 is 1 and p2 is 3; with no dot p2 takes npos from
  // p1, and a third dot is refused.
  const auto p1 = jeton.find('.');
  const auto p2 = p1 == std::string_view::npos ? p1 : jeton.find('.', p1 + 1);
  if (p2 == std::string_view::npos || jeton.find('.', p2 + 1) != std::string_view::npos) {
    return refus("pas un JWS compact");
  }
  auto entete = DecoderBase64(jeton.substr(0, p1), Base64::URLSansRemplissage);
  auto charge = DecoderBase64(jeton.substr(p1 + 1, p2 - p1 - 1), Base64::URLSansRemplissage);
  auto signature = DecoderBase64(jeton.substr(p2 + 1), Base64::URLSansRemplissage);
  if (!entete || !charge || !signature) { return refus("base64url illisible"); }
  auto tete = LireObjet(*entete);
  if (!tete) { return refus("en-tête illisible"); }
  // Only the provider's asymmetric algorithm: "none" would need no key, and HS256 would take the
  // public key for a shared secret.
  if (Texte(*tete, "alg") != "RS256") { return refus("algorithme refusé"); }
  // "crit" lists extensions that a verifier must understand or else reject the token; none is
  // implemented here, so its mere presence is a refusal.
  if (tete->contains("crit")) { return refus("extension critique inconnue"); }
  const std::string kid = Texte(*tete, "kid");

  auto cles = Cles();
  // A named kid is looked up only under that name, without falling back on Seule. A token without
  // kid can use only the single key of the set.
  auto trouver = [&kid](const ClesJWKS& c) -> std::shared_ptr<EVP_PKEY> {
    if (kid.empty()) { return c.Seule; }
    auto it = c.ParKid.find(kid);
    return it == c.ParKid.end() ? nullptr : it->second;
  };
  std::shared_ptr<EVP_PKEY> cle = cles ? trouver(*cles) : nullptr;
  if (!cle && !kid.empty()) {
    // The provider rotates its keys: a new kid is read once more, not on every unknown token.
    bool relire = false;
    {
      // The lock is confined to this block because LireCles takes mu_ itself. The steady clock
      // keeps the interval unaffected by changes to the system time.
      std::lock_guard verrou(mu_);
      relire = std::chrono::steady_clock::now() - luesLe_ >= r_.IntervalleRelectureCles;
    }
    if (relire) {
      if (auto lu = LireCles(ctx); !lu) { return std::unexpected(lu.error()); }
      // The earlier snapshot still points to the old set, so the new one has to be fetched before
      // searching again.
      cles = Cles();
      cle = cles ? trouver(*cles) : nullptr;
    }
  }
  if (!cle) { return refus("clé inconnue"); }
  // The signature covers the encoded text as received, "a.b" out of "a.b.c", and not the decoded
  // bytes. No claim is parsed until it has matched.
  if (!SignatureValide(cle.get(), jeton.substr(0, p2), *signature)) { return refus("signature invalide"); }

  auto claims = LireObjet(*charge);
  if (!claims) { return refus("charge illisible"); }
  const std::string iss = Texte(*claims, "iss");
  // An empty issuer never matches, even if the configured list held an empty entry.
  bool emetteurConnu = !iss.empty() && iss == d_.Emetteur;
  for (const std::string& autre : r_.AutresEmetteurs) {
    emetteurConnu = emetteurConnu || (!iss.empty() && iss == autre);
  }
  if (!emetteurConnu) { return refus("émetteur inattendu"); }
  if (!AudienceContient(claims->if_contains("aud"), r_.ClientID)) { return refus("audience inattendue"); }
  // When present, azp must name this client, even if the audience already contains it.
  if (claims->contains("azp") && Texte(*claims, "azp") != r_.ClientID) { return refus("azp inattendu"); }

  const std::int64_t maintenant =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t tolerance = r_.Tolerance.count();
  auto exp = Secondes(claims->if_contains("exp"));
  if (!exp) { return refus("exp manquant"); }
  // The tolerance absorbs clock differences: with exp at 1000 and a tolerance of 60, the token
  // passes at 1059 and is refused at 1060.
  if (maintenant >= *exp + tolerance) { return refus("expiré"); }
  // iat must be present as a usable number; its value is not compared with the current time.
  if (!Secondes(claims->if_contains("iat"))) { return refus("iat manquant"); }
  if (claims->contains("nbf")) {
    auto nbf = Secondes(claims->if_contains("nbf"));
    // nbf is optional, but one that cannot be read is a refusal. With nbf at 1000 and a tolerance
    // of 60, the token is accepted from 940 on.
    if (!nbf || maintenant + tolerance < *nbf) { return refus("pas encore valide"); }
  }

  ClaimsOIDC c;
  // An absent sub or nonce comes back empty. Comparing the nonce with the one given to
  // AdresseAutorisation is left to the caller.
  c.Sujet = Texte(*claims, "sub");
  c.Nonce = Texte(*claims, "nonce");
  // The payload's JSON text is returned whole, so callers can read claims that have no field of
  // their own.
  c.Charge = std::string(*charge);
  return c;
}

}  // namespace plateforme
