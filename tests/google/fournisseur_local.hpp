#pragma once
// The local OpenID Connect provider (tests/pairs/oidc.js) and its control surface, shared by the
// tests of this folder.
#include <boost/json.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "tests/support/client_http.hpp"
#include "tests/support/pair_node.hpp"

class FournisseurLocal {
 public:
  static std::expected<std::unique_ptr<FournisseurLocal>, std::string> Demarrer() {
    auto p = PairNode::Demarrer("oidc.js", {"0"});
    if (!p) { return std::unexpected(p.error()); }
    return std::unique_ptr<FournisseurLocal>(new FournisseurLocal(std::move(*p)));
  }

  unsigned short Port() const { return static_cast<unsigned short>(pair_->Port()); }
  std::string Emetteur() const { return "http://127.0.0.1:" + std::to_string(Port()); }
  std::string Decouverte() const { return Emetteur() + "/.well-known/openid-configuration"; }

  // POST of a JSON body to /__controle/<quoi>; the answer's body as JSON (null on failure).
  boost::json::value Controler(std::string_view quoi, const boost::json::value& corps = boost::json::object{}) const {
    soutien::ClientHTTP c(Port());
    auto r = c.Envoyer("POST", "/__controle/" + std::string(quoi), {{"Content-Type", "application/json"}},
                       boost::json::serialize(corps));
    if (!r || r->Statut != 200) { return nullptr; }
    return boost::json::parse(r->Corps);
  }
  // What the last token request carried: {"basic": {id, secret} | null, "corps": {...}, "piege": n}.
  boost::json::value Derniere() const {
    soutien::ClientHTTP c(Port());
    auto r = c.Envoyer("GET", "/__controle/derniere");
    if (!r || r->Statut != 200) { return nullptr; }
    return boost::json::parse(r->Corps);
  }

 private:
  explicit FournisseurLocal(std::unique_ptr<PairNode> p) : pair_(std::move(p)) {}
  std::unique_ptr<PairNode> pair_;
};
