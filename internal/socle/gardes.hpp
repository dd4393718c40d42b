#pragma once
// The five request guards. The server implements them; every area's registration receives them.
#include "internal/socle/http_fwd.hpp"

class Gardes {
 public:
  virtual ~Gardes() = default;
  virtual Handler Admin(HandlerCompte h) = 0;
  virtual Handler Auth(HandlerCompte h) = 0;
  virtual Handler Conditions(HandlerCompte h) = 0;
  virtual Handler Membre(HandlerCompte h) = 0;
  virtual Handler Session(HandlerCompte h) = 0;
};
