#pragma once
// How many of this process's handler places one account holds at once. A client that opens many
// connections of one account must not take every worker from the others: past the bound its next
// request is refused at once, before its handler runs. Per process, as the workers are.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

inline constexpr int kPlacesParCompte = 16;

class PlacesParCompte {
 public:
  explicit PlacesParCompte(int parCompte = kPlacesParCompte) : parCompte_(parCompte) {}
  PlacesParCompte(const PlacesParCompte&) = delete;
  PlacesParCompte& operator=(const PlacesParCompte&) = delete;

  // One place held until it is destroyed, whichever way the handler leaves.
  class Place {
   public:
    Place(Place&& autre) noexcept;
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

   private:
    friend class PlacesParCompte;
    Place(PlacesParCompte& places, std::string compteID) : places_(&places), compteID_(std::move(compteID)) {}
    PlacesParCompte* places_;
    std::string compteID_;
  };

  // A place for the account, or nothing when it already holds all of its own.
  std::optional<Place> Prendre(const std::string& compteID);
  // The places the account holds now (tests).
  int Tenues(const std::string& compteID);

 private:
  void rendre(const std::string& compteID);

  const int parCompte_;
  std::mutex mu_;
  std::unordered_map<std::string, int> tenues_;  // only accounts holding at least one place
};
