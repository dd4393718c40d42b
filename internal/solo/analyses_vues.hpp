#pragma once
// What the analysis routes show of a trace, and of its job when the service still knows it.
#include <boost/json/fwd.hpp>

#include <optional>

#include "internal/solo/analyses.hpp"

namespace solo {

// The list entry: the trace alone, nothing from the job service.
boost::json::object AnalyseEntree(const Analyse& a);
// The entry with the job's status, update time, results (as received) and error; without a job,
// "inconnu" and the invitation to run it again.
boost::json::object AnalyseVue(const Analyse& a, const std::optional<JobFacade>& job);

}  // namespace solo
