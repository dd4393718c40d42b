#pragma once
// Reading the environment. Start-up reads every variable once through an `Environnement`, so tests
// can give their own values instead of the process's.
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

// Value of a variable, empty when unset.
using Environnement = std::function<std::string(std::string_view nom)>;
Environnement environnementDuProcessus();

// The Secure attribute of every cookie: on unless the variable spells false.
bool cookieSecureDepuisEnv(const Environnement& env);
// Normalised administrator e-mails from a comma-separated list; empty pieces are dropped.
std::set<std::string, std::less<>> adminEmailsDepuisEnv(std::string_view brut);
// The dance harvest is on only for exactly "1".
bool moissonDansesDepuisEnv(const Environnement& env);
// A bound of the listener: a decimal count from 1 up; anything else (unset, zero, a sign, letters,
// beyond 2^32) keeps the default, so a typo never leaves the server unbounded or closed to all.
std::size_t borneDepuisEnv(std::string_view brut, std::size_t defaut);
