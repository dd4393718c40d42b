#pragma once
// Declarations of the HTTP types that handler headers take by reference, without their definitions.
#include <functional>

class Requete;
class Reponse;
struct Compte;
struct Contexte;
class Multiplexeur;
class Gardes;

// A plain route handler: it answers through the response writer, exactly once.
using Handler = std::function<void(Reponse&, const Requete&)>;
// A handler behind a guard: it also receives the account the guard resolved for this request.
using HandlerCompte = std::function<void(Reponse&, const Requete&, const Compte&)>;
