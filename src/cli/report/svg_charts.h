#pragma once
// The report page's charts as inline SVG: every mark carries its figure as text, and the
// series differ in pattern as well as colour, so that they read in print and for
// colour-blind readers.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/report/line_tally.h"
#include "cli/report/report_figures.h"

namespace velkano::cli {

// The patterns and markers the charts share; once in the page, before any chart.
std::string ChartDefinitions();

// Phones per hour (of the line), flashed and failed, and the yield of each hour in a band
// below, over the hours from firstHourMs to
// lastHourMs (the UTC starts of hours on the report's clock, as the tally keys them), in
// steps of several hours when the span is long.
std::string HourlyChart(const std::string& title, const std::map<std::int64_t, HourCount>& byHour,
                        std::int64_t firstHourMs, std::int64_t lastHourMs, const ReportClock& clock);

// Each station's phones per hour (or per step of hours over a long span) as a grid: a row per
// station, a column per hour, each cell shaded by its phones and carrying the figure as
// text and its counts in a <title>, with a legend of the shades.
std::string StationHourMap(const LineTally& tally, std::int64_t firstHourMs, std::int64_t lastHourMs,
                           const ReportClock& clock);

// One labelled horizontal bar per (name, count).
std::string CountBars(const std::string& title, const std::vector<std::pair<std::string, std::uint64_t>>& bars);

// How many flashed phones took how long, with the median and 95th percentile marked.
std::string SecondsHistogram(std::span<const std::uint32_t> sortedSecondsMs, const StationFigures& figures);

// Each station's round-trip median (its p95 beside it) against the slow-adapter line.
std::string RoundTripChart(const std::vector<StationFigures>& stations);

// Text for HTML and SVG: printable, with & < > " escaped.
std::string HtmlText(std::string_view text);

}  // namespace velkano::cli
