/*
 * Takes in an account's batch of measurements. The body is decoded into request types, checked as
 * a whole, turned into store records, charged to two quotas and only then handed to the store. A
 * batch refused by the checks is charged to neither quota, and a failure after a charge hands back
 * the tickets already taken.
 */
#include "internal/mesures/mesures_handlers.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"

namespace mesures {

namespace {

struct MesureReq {
  std::string Nom{};
  std::int64_t A = 0;
  std::string Seance{};
  boost::json::value Faits{};  // absent: null, stored as such
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("nom", &MesureReq::Nom), Champ("a", &MesureReq::A), Champ("seance", &MesureReq::Seance),
                      Champ("faits", &MesureReq::Faits)};
  }
};

struct EnvoiReq {
  std::vector<MesureReq> Mesures{};
  static constexpr auto ChampsJSON() { return std::tuple{Champ("mesures", &EnvoiReq::Mesures)}; }
};

// The device's times every conversion can carry: 1970-01-01T00:00:00Z to 9999-12-31T23:59:59.999Z.
constexpr std::int64_t kDernierInstant =
    std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::sys_days{std::chrono::year{10000} / 1 / 1}.time_since_epoch())
        .count() -
    1;

// Counts bytes, not characters: 64 plain ASCII letters pass, while 64 \"é\" in UTF-8 make 128
// bytes and are refused.
bool nomValide(const std::string& nom) { return !nom.empty() && nom.size() <= NomMax; }
// Both ends are included: 0 passes and -1 does not; 253402300799999 is the last value accepted.
bool instantRepresentable(std::int64_t a) { return a >= 0 && a <= kDernierInstant; }


// The checks run in this order over the whole batch, so a refused batch stores nothing.
std::optional<Refus> refusDuLot(const EnvoiReq& envoi) {
  if (envoi.Mesures.empty()) { return Refus{400, "aucune mesure"}; }
  // Before any name is looked at.
  if (envoi.Mesures.size() > LotMax) { return Refus{413, "lot trop grand"}; }
  const auto& lot = envoi.Mesures;
  // Each rule has its own pass, so the rule decides the message and not the position: with a bad
  // instant first and a bad name last, the answer speaks of the name.
  if (!std::ranges::all_of(lot, [](const MesureReq& m) { return nomValide(m.Nom); })) {
    return Refus{400, "nom de mesure invalide"};
  }
  if (!std::ranges::all_of(lot, [](const MesureReq& m) { return instantRepresentable(m.A); })) {
    return Refus{400, "instant de mesure hors des années 1970 à 9999"};
  }
  for (const MesureReq& m : lot) {
    if (auto refus = TexteTropLong({{"seance", m.Seance, BorneLibelle}})) { return Refus{400, std::move(*refus)}; }
  }
  return std::nullopt;
}

}  // namespace

Instant Handlers::maintenant() const { return Maintenant ? Maintenant() : std::chrono::system_clock::now(); }

void Handlers::Recevoir(Reponse& w, const Requete& r, const Compte& c) {
  auto envoi = DecoderCorps<EnvoiReq>(r);
  if (!envoi) { return WriteErr(w, 400, "corps illisible"); }
  if (auto refus = refusDuLot(*envoi)) { return WriteRefus(w, *refus); }
  std::vector<Mesure> lot;
  lot.reserve(envoi->Mesures.size());
  for (MesureReq& m : envoi->Mesures) {
    // The strings are moved out, so `envoi` must not be read for them after this loop. The size of
    // the facts is not checked here, since the stores cut them down through FaitsGardes.
    lot.push_back({.Nom = std::move(m.Nom), .A = m.A, .Seance = std::move(m.Seance), .Faits = EncoderJSON(m.Faits)});
  }
  auto ticket = AdmettreAuQuota(r, Quotas, c.ID, QuotaLots);
  if (!ticket) { return WriteRefus(w, ticket.error()); }
  // Weighs as much as the batch has measurements: ten batches of 500 make up the day's 5000. The
  // cast cannot overflow, refusDuLot having capped the size at LotMax.
  auto ticketMesures = AdmettreAuQuota(r, Quotas, c.ID, QuotaMesures, static_cast<int>(lot.size()));
  if (!ticketMesures) {
    // The batch was charged to the hourly quota just above but will not be stored, so that charge
    // is handed back.
    RendreAuQuota(r, Quotas, *ticket);
    return WriteRefus(w, ticketMesures.error());
  }
  // The clock is read once for the whole batch. This reception time, not the device's `A`, is what
  // Purger compares.
  if (auto ok = Depot.Enregistrer(r.Ctx(), c.ID, lot, maintenant()); !ok) {
    RendreAuQuota(r, Quotas, *ticket);
    RendreAuQuota(r, Quotas, *ticketMesures);
    return RepondreEchec(w, r, ok.error(), "mesures non enregistrées");
  }
  WriteVide(w, 204);
}

void EnregistrerRoutesMesures(Multiplexeur& mux, Handlers& h, Gardes& g) {
  // The right-hand CorpsMax is the area's constant, 1 << 20 or 1048576 bytes, given to the route
  // as its own body bound.
  mux.Handle("POST /v0/mesures", g.Auth(std::bind_front(&Handlers::Recevoir, &h)), OptionsRoute{.CorpsMax = CorpsMax});
}

}  // namespace mesures
