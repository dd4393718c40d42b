#pragma once
// Route groups built during registration live exactly as long as the routes that call into them.
#include <memory>
#include <utility>

#include "internal/socle/http.hpp"

// Passes every registration on, each handler holding a share of the group it calls into.
class multiplexeurQuiRetient final : public Multiplexeur {
 public:
  multiplexeurQuiRetient(Multiplexeur& mux, std::shared_ptr<const void> retenu)
      : mux_(mux), retenu_(std::move(retenu)) {}
  void Handle(std::string_view motif, Handler h, OptionsRoute options) override;

 private:
  Multiplexeur& mux_;
  std::shared_ptr<const void> retenu_;
};
