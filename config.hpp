#pragma once
// Reading the environment. Start-up reads every variable once through an `Environnement`, so tests
// can give their own values instead of the process's.
#include <functional>
#include <set>
#include <string>
#include <string_view>

// Value of a variable, empty when unset.
using Environnement = std::function<std::string(std::string_view nom)>;
Environnement EnvironnementDuProcessus();

// The Secure attribute of every cookie: on unless the variable spells false.
bool cookieSecureDepuisEnv(const Environnement& env);
// Normalised administrator e-mails from a comma-separated list; empty pieces are dropped.
std::set<std::string, std::less<>> adminEmailsDepuisEnv(std::string_view brut);
// The dance harvest is on only for exactly "1".
bool moissonDansesDepuisEnv(const Environnement& env);
