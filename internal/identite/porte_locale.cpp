#include "internal/identite/porte_locale.hpp"

#include <argon2.h>
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "internal/socle/secrets.hpp"
#include "internal/socle/utf8.hpp"

namespace identite {

namespace {

constexpr int kVersionArgon = 19;

std::vector<std::string_view> decouper(std::string_view s, char sep) {
  std::vector<std::string_view> morceaux;
  while (true) {
    auto i = s.find(sep);
    morceaux.push_back(s.substr(0, i));
    if (i == std::string_view::npos) { return morceaux; }
    s.remove_prefix(i + 1);
  }
}

// "<nom>=<digits>" at the front of s, the digits read as a number no larger than max; s moves past it.
std::optional<std::uint64_t> lireNombre(std::string_view& s, std::string_view nom, std::uint64_t max) {
  if (!s.starts_with(nom) || s.size() == nom.size() || s[nom.size()] != '=') { return std::nullopt; }
  s.remove_prefix(nom.size() + 1);
  std::uint64_t v = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || fin == s.data() || v > max) { return std::nullopt; }
  s.remove_prefix(static_cast<std::size_t>(fin - s.data()));
  return v;
}

// "m=%d,t=%d,p=%d": memory and passes as unsigned 32-bit numbers, lanes as an unsigned 8-bit one.
std::optional<ParametresArgon> lireParametres(std::string_view s) {
  ParametresArgon p;
  auto m = lireNombre(s, "m", std::numeric_limits<std::uint32_t>::max());
  if (!m || !s.starts_with(',')) { return std::nullopt; }
  s.remove_prefix(1);
  auto t = lireNombre(s, "t", std::numeric_limits<std::uint32_t>::max());
  if (!t || !s.starts_with(',')) { return std::nullopt; }
  s.remove_prefix(1);
  auto l = lireNombre(s, "p", std::numeric_limits<std::uint8_t>::max());
  if (!l || !s.empty()) { return std::nullopt; }
  p.Memoire = static_cast<std::uint32_t>(*m);
  p.Passes = static_cast<std::uint32_t>(*t);
  p.Voies = static_cast<std::uint32_t>(*l);
  return p;
}

}  // namespace

bool EmailPlausible(std::string_view email) {
  for (std::size_t i = 0; i < email.size();) {
    PointDeCode cp = LirePointDeCode(email, i);
    // A comma would make a list of recipients of one header.
    if (!cp.Valide || EspaceUnicode(cp.Valeur) || ControleUnicode(cp.Valeur) || cp.Valeur == ',') { return false; }
    i += cp.Octets;
  }
  const auto arobase = email.find('@');
  if (arobase == std::string_view::npos || arobase == 0 || arobase >= email.size() - 1) { return false; }
  return email.find('.', arobase + 1) != std::string_view::npos;
}

std::expected<std::string, Erreur> Argon2id(std::string_view mdp, std::string_view sel, const ParametresArgon& p) {
  std::string cle(p.LongueurCle, '\0');
  const int r = argon2id_hash_raw(p.Passes, p.Memoire, p.Voies, mdp.data(), mdp.size(), sel.data(), sel.size(),
                                  cle.data(), cle.size());
  if (r != ARGON2_OK) { return std::unexpected(Erreur(fmt::format("argon2id : {}", argon2_error_message(r)))); }
  return cle;
}

Derivations::Derivations(unsigned simultanees, Derivation d)
    : plafond_(simultanees > 0 ? simultanees : std::max(1u, std::thread::hardware_concurrency())),
      derivation_(std::move(d)) {}

std::expected<std::string, Erreur> Derivations::Deriver(std::string_view mdp, std::string_view sel,
                                                        const ParametresArgon& p) {
  {
    std::unique_lock verrou(mu_);
    ++enAttente_;
    libre_.wait(verrou, [this] { return enCours_ < plafond_; });
    --enAttente_;
    ++enCours_;
  }
  // The slot is given back however the derivation ends.
  struct Liberation {
    Derivations& d;
    ~Liberation() {
      {
        std::lock_guard verrou(d.mu_);
        --d.enCours_;
      }
      d.libre_.notify_one();
    }
  } liberation{*this};
  return derivation_(mdp, sel, p);
}

unsigned Derivations::EnCours() const {
  std::lock_guard verrou(mu_);
  return enCours_;
}

unsigned Derivations::EnAttente() const {
  std::lock_guard verrou(mu_);
  return enAttente_;
}

std::expected<std::string, Erreur> HashMdp(Derivations& d, std::string_view mdp) {
  return HashMdpAvecSel(d, mdp, OctetsAleatoires(argonSaltLen));
}

std::expected<std::string, Erreur> HashMdpAvecSel(Derivations& d, std::string_view mdp, std::string_view sel) {
  const ParametresArgon p;
  auto cle = d.Deriver(mdp, sel, p);
  if (!cle) { return std::unexpected(cle.error()); }
  return fmt::format("argon2id$v={}$m={},t={},p={}${}${}", kVersionArgon, p.Memoire, p.Passes, p.Voies,
                     EncoderBase64(sel, Base64::StandardSansRemplissage),
                     EncoderBase64(*cle, Base64::StandardSansRemplissage));
}

bool VerifierMdp(Derivations& d, std::string_view mdp, std::string_view forme) {
  const auto champs = decouper(forme, '$');
  if (champs.size() != 5 || champs[0] != "argon2id") { return false; }
  // champs[1], the version, is not read: the library derives version 19 whatever it says.
  auto p = lireParametres(champs[2]);
  if (!p || p->Passes == 0 || p->Voies == 0) { return false; }
  auto sel = DecoderBase64(champs[3], Base64::StandardSansRemplissage);
  auto attendue = DecoderBase64(champs[4], Base64::StandardSansRemplissage);
  if (!sel || !attendue || attendue->empty()) { return false; }
  p->LongueurCle = attendue->size();
  // Nothing above what HashMdp writes is ever run: a form planted with a huge memory or many
  // passes would otherwise hold a derivation slot (and the memory) for as long as it likes.
  if (p->Memoire > argonMemory || p->Passes > argonTime || p->Voies > argonThreads ||
      p->LongueurCle > argonKeyLen) {
    return false;
  }
  auto cle = d.Deriver(mdp, *sel, *p);
  if (!cle) { return false; }
  return EgalEnTempsConstant(*cle, *attendue);
}

}  // namespace identite
