#pragma once
// A small blocking HTTP client over libcurl for the server's own outgoing calls (identity
// provider, geocoder, job services): GET, and POST of a form or JSON body. Every call has a connect and a
// total time-out, and no redirect is ever followed: an answer 3xx comes back as it is, so a
// header or body that carries a secret never reaches another host. One handle per call: one
// client serves any number of threads at once.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/erreur.hpp"

namespace plateforme {

using ChampsHttp = std::vector<std::pair<std::string, std::string>>;

struct ParametresHttp {
  std::chrono::milliseconds DelaiConnexion{std::chrono::seconds(5)};
  std::chrono::milliseconds DelaiTotal{std::chrono::seconds(15)};
  // A longer body fails the call instead of filling memory.
  std::size_t PlafondCorps = 1024 * 1024;
};

struct ReponseHttp {
  long Statut = 0;
  ChampsHttp EnTetes{};  // in arrival order, of the final answer only
  std::string Corps{};

  // First value, the name compared without letter case; empty when absent.
  std::string EnTete(std::string_view nom) const;
};

class ClientHttp {
 public:
  explicit ClientHttp(ParametresHttp p = {});

  const ParametresHttp& Parametres() const { return p_; }

  // The context's deadline shortens the total time-out when it is nearer. Any status is a
  // success here: the caller decides what a 4xx means.
  std::expected<ReponseHttp, Erreur> Get(const Contexte& ctx, std::string_view url,
                                         const ChampsHttp& entetes = {}) const;
  // Body application/x-www-form-urlencoded, from `champs` in order.
  std::expected<ReponseHttp, Erreur> PostFormulaire(const Contexte& ctx, std::string_view url, const ChampsHttp& champs,
                                                    const ChampsHttp& entetes = {}) const;
  // Body `json` sent as it is, with Content-Type application/json.
  std::expected<ReponseHttp, Erreur> PostJSON(const Contexte& ctx, std::string_view url, const std::string& json,
                                              const ChampsHttp& entetes = {}) const;
  // Body `corps` sent as it is with PUT, with that Content-Type (an upload to a presigned address).
  std::expected<ReponseHttp, Erreur> Put(const Contexte& ctx, std::string_view url, const std::string& corps,
                                         std::string_view typeCorps, const ChampsHttp& entetes = {}) const;

 private:
  std::expected<ReponseHttp, Erreur> Appeler(const Contexte& ctx, std::string_view url, const std::string* corps,
                                             std::string_view typeCorps, const ChampsHttp& entetes,
                                             std::string_view methode = {}) const;
  ParametresHttp p_;
};

// "a=1&b=x%20y": every byte outside the unreserved set percent-encoded (spaces as %20, which every
// form reader accepts).
std::string EncoderFormulaire(const ChampsHttp& champs);

}  // namespace plateforme
