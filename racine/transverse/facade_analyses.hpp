#pragma once
// The analysis job service's client: JSON over HTTP under "/v0/jobs" of its base address, with the
// bearer token when one is configured, a 10-second bound on every call and no redirect followed,
// so the token never reaches another host.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/solo/analyses.hpp"
#include "plateforme/client/http_client.hpp"
#include "racine/config.hpp"

class facadeHTTP final : public solo::FacadeAnalyses {
 public:
  facadeHTTP(std::string base, std::string token, plateforme::ParametresHttp p = parametresParDefaut());

  // FacadeAnalyses
  std::expected<solo::JobFacade, Erreur> Creer(const Contexte& ctx, const std::string& videoID,
                                               const std::vector<std::string>& lanes, const std::string& vocabulaire,
                                               const std::string& sourceURL, const std::string& depotURL) override;
  std::expected<std::optional<solo::JobFacade>, Erreur> Consulter(const Contexte& ctx, const std::string& id) override;

  const std::string& Base() const { return base_; }
  static plateforme::ParametresHttp parametresParDefaut();

 private:
  plateforme::ChampsHttp entetes() const;

  std::string base_;
  std::string token_;
  plateforme::ClientHttp client_;
};

// What start-up arms from VELKOR_JOBS_URL and VELKOR_JOBS_TOKEN, and the line it logs (none when
// nothing is configured).
struct AnalysesArmees {
  std::unique_ptr<facadeHTTP> Facade{};
  std::optional<std::string> Ligne{};
};
// Null without VELKOR_JOBS_URL; an error for an address without scheme or host.
std::expected<std::unique_ptr<facadeHTTP>, Erreur> configurerAnalyses(const Environnement& env);
AnalysesArmees armerAnalyses(const Environnement& env);
