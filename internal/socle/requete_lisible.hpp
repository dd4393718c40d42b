#pragma once
// Whether a request's query may reach a handler at all. Defined in http.cpp, beside the walk of the
// query that ParametreRequete reads, so that both see the same pairs.
class Requete;

// True when every value a handler could read from the query decodes to UTF-8 text without U+0000.
// The stores see any other value differently (PostgreSQL cuts it at the NUL or refuses its bytes,
// memory compares it as it is), so it must never reach one.
bool ValeursDeRequeteLisibles(const Requete& r);
