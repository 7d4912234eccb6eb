#include "cli/report/svg_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/report/iso_time.h"
#include "cli/report/report_table.h"
#include "cli/terminal/printable.h"
#include "shared/slow_adapter.h"

namespace velkano::cli {

namespace {

constexpr double kWidth = 860;           // every chart's width, in CSS pixels
constexpr std::int64_t kMaxBuckets = 24;  // bars a station's hourly chart holds side by side

// A number for SVG coordinates and labels.
std::string N(double value, int decimals = 1) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A round width for about `parts` equal parts of value: 1, 2 or 5 times a power of ten.
double NiceStep(double value, double parts) {
  const double raw = std::max(value / parts, 1e-9);
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (double step : {1.0, 2.0, 5.0})
    if (step * power >= raw) return step * power;
  return 10 * power;
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "middle",
                 const char* cls = "label") {
  return "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" text-anchor=\"" + anchor + "\" class=\"" + cls + "\">" + text +
         "</text>";
}

std::string Rect(double x, double y, double w, double h, const char* cls) {
  return "<rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(std::max(w, 0.0)) + "\" height=\"" +
         N(std::max(h, 0.0)) + "\" class=\"" + cls + "\"/>";
}

std::string Line(double x1, double y1, double x2, double y2, const char* cls) {
  return "<line x1=\"" + N(x1) + "\" y1=\"" + N(y1) + "\" x2=\"" + N(x2) + "\" y2=\"" + N(y2) + "\" class=\"" + cls +
         "\"/>";
}

std::string Open(double height, const std::string& label) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " + N(kWidth, 0) + " " +
         N(height, 0) + "\" width=\"" + N(kWidth, 0) + "\" height=\"" + N(height, 0) + "\" role=\"img\" aria-label=\"" +
         label + "\"><title>" + label + "</title>";
}

// A legend entry: a swatch of the mark's class, then its name.
std::string Legend(double x, double y, const char* cls, const char* name) {
  return Rect(x, y - 9, 12, 12, cls) + Text(x + 17, y + 1, name, "start", "legend");
}

// An axis of phones: whole-number ticks (1, 2 or 5 times a power of ten apart, at most
// about five of them) up to a top at least highest.
struct CountAxis {
  double step = 1, maximum = 1;
};

CountAxis CountAxisFor(double highest) {
  CountAxis axis;
  axis.step = std::max(1.0, NiceStep(std::max(highest, 1.0), 4));
  axis.maximum = axis.step * std::max(1.0, std::ceil(highest / axis.step - 1e-9));
  return axis;
}

// Horizontal grid lines with their whole figures, from 0 to the axis's top over the plot's height.
std::string YAxis(double left, double right, double top, double bottom, const CountAxis& axis) {
  std::string out;
  const int ticks = static_cast<int>(std::lround(axis.maximum / axis.step));
  for (int i = 0; i <= ticks; ++i) {
    const double y = bottom - (bottom - top) * i / ticks;
    out += Line(left, y, right, y, i == 0 ? "axis" : "grid");
    out += Text(left - 5, y + 4, N(axis.step * i, 0), "end", "tick");
  }
  return out;
}

// The box a text of these classes takes, as far as a page can tell without measuring: its
// characters at most 0.62 of the font size wide (sans-serif digits and letters), a line
// the font size high above the baseline and a fifth below.
struct Box {
  double left, top, right, bottom;
};

Box TextBox(double x, double y, const std::string& text, const char* anchor, double fontSize) {
  const double width = static_cast<double>(text.size()) * fontSize * 0.62;
  const double left = std::string_view(anchor) == "start" ? x : std::string_view(anchor) == "end" ? x - width : x - width / 2;
  return {left, y - fontSize, left + width, y + fontSize * 0.25};
}

// A vertical marker line from y1 down to y2 at x, left out where it would cross a text.
std::string MarkerLine(double x, double y1, double y2, const std::vector<Box>& texts, const char* cls) {
  std::vector<std::pair<double, double>> gaps;
  for (const Box& box : texts)
    if (x >= box.left - 3 && x <= box.right + 3 && box.bottom + 2 > y1 && box.top - 2 < y2)
      gaps.emplace_back(box.top - 2, box.bottom + 2);
  std::sort(gaps.begin(), gaps.end());
  std::string out;
  double from = y1;
  for (const auto& [gapTop, gapBottom] : gaps) {
    if (gapTop > from) out += Line(x, from, x, gapTop, cls);
    from = std::max(from, gapBottom);
  }
  if (from < y2) out += Line(x, from, x, y2, cls);
  return out;
}

std::string HourText(const ReportClock& clock, std::int64_t ms) { return clock.TimeText(ms).substr(11, 5); }
std::string DayText(const ReportClock& clock, std::int64_t ms) { return clock.TimeText(ms).substr(0, 10); }

}  // namespace

std::string HtmlText(std::string_view raw) {
  std::string text;
  for (char c : Printable(raw)) {
    switch (c) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      case '"': text += "&quot;"; break;
      default: text += c;
    }
  }
  return text;
}

std::string ChartDefinitions() {
  return "<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\"><defs>"
         "<pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#fff\"/>"
         "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#b34700\" stroke-width=\"3\"/></pattern>"
         "</defs></svg>";
}

namespace {

// The hours from the first to the last in steps of several hours when they are many: at
// most kMaxBuckets columns.
struct HourBuckets {
  std::int64_t firstHour = 0, lastHour = 0, step = 1, count = 1;
  // The bucket an hour (its UTC start in ms) falls in, or -1 outside.
  std::int64_t Of(std::int64_t hourMs) const {
    const std::int64_t hour = hourMs / kHourMs;  // the hours an hour apart, whatever their offset
    return hour < firstHour || hour > lastHour ? -1 : (hour - firstHour) / step;
  }
};

HourBuckets BucketsOf(std::int64_t firstHourMs, std::int64_t lastHourMs) {
  HourBuckets b;
  b.firstHour = firstHourMs / kHourMs;
  b.lastHour = lastHourMs / kHourMs;
  const std::int64_t span = std::max<std::int64_t>(b.lastHour - b.firstHour + 1, 1);
  for (std::int64_t candidate : {1, 2, 3, 4, 6, 8, 12, 24, 48, 72, 168}) {
    b.step = candidate;
    if ((span + b.step - 1) / b.step <= kMaxBuckets) break;
  }
  if ((span + b.step - 1) / b.step > kMaxBuckets) b.step = (span + kMaxBuckets - 1) / kMaxBuckets;
  b.count = (span + b.step - 1) / b.step;
  return b;
}

// The labels under a column of hours: its hour, and its date where the date changes.
std::string HourLabels(double x, double y, std::int64_t bucket, std::int64_t hourMs, std::int64_t stepMs, bool hour,
                       const ReportClock& clock) {
  std::string out;
  if (hour) out += Text(x, y, HourText(clock, hourMs), "middle", "tick");
  if (bucket == 0 || DayText(clock, hourMs) != DayText(clock, hourMs - stepMs))
    out += Text(x, y + 14, DayText(clock, hourMs), "middle", "tick");
  return out;
}

}  // namespace

std::string HourlyChart(const std::string& title, const std::map<std::int64_t, HourCount>& byHour,
                        std::int64_t firstHourMs, std::int64_t lastHourMs, const ReportClock& clock) {
  const HourBuckets buckets = BucketsOf(firstHourMs, lastHourMs);
  const std::int64_t step = buckets.step;
  std::vector<double> flashed(buckets.count), failed(buckets.count);
  std::vector<HourCount> counts(buckets.count);
  for (const auto& [hourMs, count] : byHour) {
    const std::int64_t b = buckets.Of(hourMs);
    if (b < 0) continue;
    flashed[b] += count.flashed;
    failed[b] += count.failed;
    counts[b] += count;
  }
  double highest = 0;
  for (std::int64_t b = 0; b < buckets.count; ++b) {
    flashed[b] /= static_cast<double>(step);
    failed[b] /= static_cast<double>(step);
    highest = std::max({highest, flashed[b], failed[b]});
  }
  const int decimals = step == 1 ? 0 : 1;
  const CountAxis axis = CountAxisFor(highest);
  const double maximum = axis.maximum;
  // The bars, their hours and dates below, then the yield's band under them.
  const double left = 50, right = kWidth - 10, top = 34, bottom = 190;
  const double yieldTop = 250, yieldBottom = 320, height = 366;
  const double group = (right - left) / static_cast<double>(buckets.count);
  const double bar = std::min(group * 0.42, 30.0);
  std::string stepText = step == 1 ? "" : " (mean over " + std::to_string(step) + "-hour steps)";
  std::string out = Open(height, "Phones per hour, " + title + stepText);
  out += Text(left, 16, "phones per hour" + stepText, "start", "axis-title");
  out += Legend(right - 160, 16, "flashed", "flashed");
  out += Legend(right - 80, 16, "failed", "failed");
  out += YAxis(left, right, top, bottom, axis);
  // The yield's band: from 0 to 100 %, a point per column with its figure.
  out += Text(left, yieldTop - 8, "yield (flashed of all phones), %", "start", "axis-title");
  for (const double share : {0.0, 0.5, 1.0}) {
    const double y = yieldBottom - (yieldBottom - yieldTop) * share;
    out += Line(left, y, right, y, share == 0 ? "axis" : "grid");
    out += Text(left - 5, y + 4, N(share * 100, 0), "end", "tick");
  }
  std::string points;
  std::vector<Box> figures;  // the bars' figures placed so far
  auto placed = [&figures](double x, double y, const std::string& text, const char* cls) {
    const Box box = TextBox(x, y, text, "middle", 10);
    for (const Box& other : figures)
      if (box.left < other.right + 2 && other.left < box.right + 2 && box.top < other.bottom && other.top < box.bottom)
        return std::string();
    figures.push_back(box);
    return Text(x, y, text, "middle", cls);
  };
  const std::int64_t labelEvery = group >= 34 ? 1 : 2;
  for (std::int64_t b = 0; b < buckets.count; ++b) {
    const double x = left + group * static_cast<double>(b) + (group - 2 * bar) / 2;
    const double hF = (bottom - top) * flashed[b] / maximum, hX = (bottom - top) * failed[b] / maximum;
    out += Rect(x, bottom - hF, bar, hF, "flashed");
    out += Rect(x + bar, bottom - hX, bar, hX, "failed");
    // A bar's figure where it has room: one that would run into another's is left out (the
    // table by hour has every figure).
    if (flashed[b] > 0) out += placed(x + bar / 2, bottom - hF - 3, N(flashed[b], decimals), "value");
    if (failed[b] > 0) out += placed(x + bar * 1.5, bottom - hX - 3, N(failed[b], decimals), "value failed-value");
    const std::int64_t hourMs = (buckets.firstHour + b * step) * kHourMs;
    out += HourLabels(x + bar, bottom + 14, b, hourMs, step * kHourMs, b % labelEvery == 0, clock);
    if (const auto yield = YieldOf(counts[b].flashed, counts[b].Phones())) {
      const double y = yieldBottom - (yieldBottom - yieldTop) * *yield;
      points += (points.empty() ? "" : " ") + N(x + bar) + "," + N(y);
      out += "<circle cx=\"" + N(x + bar) + "\" cy=\"" + N(y) + "\" r=\"2.5\" class=\"yield-point\"/>";
      if (b % labelEvery == 0) out += Text(x + bar, yieldBottom + 14, N(*yield * 100, 0), "middle", "value");
    }
  }
  if (!points.empty()) out += "<polyline points=\"" + points + "\" class=\"yield-line\"/>";
  out += Text(right, height - 4, "hours at " + clock.Title(), "end", "tick");
  return out + "</svg>";
}

std::string StationHourMap(const LineTally& tally, std::int64_t firstHourMs, std::int64_t lastHourMs,
                           const ReportClock& clock) {
  const HourBuckets buckets = BucketsOf(firstHourMs, lastHourMs);
  const std::size_t stations = tally.stations.size();
  std::vector<std::vector<HourCount>> cells(stations, std::vector<HourCount>(buckets.count));
  std::uint64_t highest = 1;
  std::size_t s = 0;
  for (const auto& [key, station] : tally.stations) {
    for (const auto& [hourMs, count] : station.byHour)
      if (const std::int64_t b = buckets.Of(hourMs); b >= 0) cells[s][b] += count;
    for (const HourCount& cell : cells[s]) highest = std::max(highest, cell.Phones());
    ++s;
  }
  // Five shades, each a fifth of the busiest cell's phones; the darkest two carry white figures.
  constexpr int kShades = 5;
  auto shade = [highest](std::uint64_t phones) {
    if (phones == 0) return 0;
    return static_cast<int>(std::min<std::uint64_t>(kShades - 1, (phones * (kShades - 1) + highest - 1) / highest));
  };
  const double left = 170, right = kWidth - 10, top = 44, row = 16;
  const double column = (right - left) / static_cast<double>(buckets.count);
  const double bottom = top + row * static_cast<double>(stations), height = bottom + 66;
  const std::string unit = buckets.step == 1 ? "hour" : std::to_string(buckets.step) + " hours";
  std::string out = Open(height, "Phones per station and " + unit);
  out += Text(left, 14, "phones of each station per " + unit + " (the figure in each cell)", "start", "axis-title");
  const bool everyHour = column >= 30;
  for (std::int64_t b = 0; b < buckets.count; ++b) {
    const std::int64_t hourMs = (buckets.firstHour + b * buckets.step) * kHourMs;
    const double x = left + column * (static_cast<double>(b) + 0.5);
    if (b == 0 || DayText(clock, hourMs) != DayText(clock, hourMs - buckets.step * kHourMs))
      out += Text(x, top - 18, DayText(clock, hourMs), b == 0 ? "start" : "middle", "tick");
    if (everyHour || b % 2 == 0) out += Text(x, top - 5, HourText(clock, hourMs), "middle", "tick");
  }
  s = 0;
  for (const auto& [key, station] : tally.stations) {
    const double y = top + row * static_cast<double>(s);
    const std::string name = HtmlText(Clipped(Printable(key.first + " " + key.second), 26));
    out += Text(left - 6, y + 12, name, "end", "label station-name");
    for (std::int64_t b = 0; b < buckets.count; ++b) {
      const HourCount& cell = cells[s][b];
      const int level = shade(cell.Phones());
      const double x = left + column * static_cast<double>(b);
      const std::string cls = "heat heat" + std::to_string(level);
      out += "<g><rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(column) + "\" height=\"" + N(row) +
             "\" class=\"" + cls + "\"><title>" + HtmlText(key.first) + " " + HtmlText(key.second) + ", " +
             HtmlText(clock.TimeText((buckets.firstHour + b * buckets.step) * kHourMs).substr(0, 16)) + ": " +
             std::to_string(cell.Phones()) + " phones, " + std::to_string(cell.flashed) + " flashed, " +
             std::to_string(cell.failed) + " failed</title></rect>";
      out += Text(x + column / 2, y + 12, std::to_string(cell.Phones()), "middle",
                  level >= kShades - 2 ? "cell-value dark" : "cell-value");
      out += "</g>";
    }
    ++s;
  }
  // The legend: each shade and the phones it stands for.
  const double legendY = bottom + 28;
  out += Text(left - 6, legendY + 1, "phones:", "end", "legend");
  double x = left;
  for (int level = 0; level < kShades; ++level) {
    const std::uint64_t from = level == 0 ? 0 : (highest * (level - 1)) / (kShades - 1) + 1;
    const std::uint64_t to = level == 0 ? 0 : (highest * level) / (kShades - 1);
    const std::string range = level == 0 ? "0" : from >= to ? std::to_string(to) : std::to_string(from) + "-" +
                                                                                     std::to_string(to);
    out += Rect(x, legendY - 9, 14, 12, ("heat heat" + std::to_string(level)).c_str());
    out += Text(x + 19, legendY + 1, range, "start", "legend");
    x += 110;
  }
  out += Text(right, height - 4, "hours at " + clock.Title(), "end", "tick");
  return out + "</svg>";
}

std::string CountBars(const std::string& title, const std::vector<std::pair<std::string, std::uint64_t>>& bars) {
  const double row = 24, left = 230, right = kWidth - 70, top = 8;
  const double height = top + row * static_cast<double>(bars.size()) + 8;
  std::uint64_t highest = 1;
  for (const auto& [name, n] : bars) highest = std::max(highest, n);
  std::string out = Open(height, title);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double y = top + row * static_cast<double>(i);
    const double w = (right - left) * static_cast<double>(bars[i].second) / static_cast<double>(highest);
    out += Text(left - 8, y + 16, bars[i].first, "end", "label");
    out += Rect(left, y + 4, w, row - 8, "failed");
    out += Text(left + w + 6, y + 16, std::to_string(bars[i].second), "start", "value");
  }
  return out + "</svg>";
}

std::string SecondsHistogram(std::span<const std::uint32_t> sorted, const StationFigures& figures) {
  const double left = 50, right = kWidth - 10, top = 60, bottom = 220, height = 260;
  std::string out = Open(height, "Seconds per flashed phone");
  if (sorted.empty()) return out + Text(kWidth / 2, height / 2, "no flashed phone") + "</svg>";
  // Bins of a round width in ms, about 20 of them over the phones' range.
  const std::uint32_t lowest = sorted.front(), highestMs = sorted.back();
  const double width = std::max(NiceStep(highestMs - lowest, 20), 10.0);
  const double start = std::floor(lowest / width) * width;
  const std::size_t bins = static_cast<std::size_t>((highestMs - start) / width) + 1;
  std::vector<std::uint64_t> counts(bins);
  for (std::uint32_t ms : sorted) ++counts[std::min(bins - 1, static_cast<std::size_t>((ms - start) / width))];
  const CountAxis axis = CountAxisFor(static_cast<double>(*std::max_element(counts.begin(), counts.end())));
  const double maximum = axis.maximum;
  out += Text(left, 16, "flashed phones", "start", "axis-title");
  out += YAxis(left, right, top, bottom, axis);
  std::vector<Box> texts;  // what the marker lines must not cross
  const double binWidth = (right - left) / static_cast<double>(bins);
  const int secondsDecimals = width >= 1000 ? 0 : width >= 100 ? 1 : 2;
  const std::size_t labelEvery = binWidth >= 40 ? 1 : binWidth >= 20 ? 2 : 5;
  for (std::size_t b = 0; b < bins; ++b) {
    const double x = left + binWidth * static_cast<double>(b);
    const double h = (bottom - top) * static_cast<double>(counts[b]) / maximum;
    out += Rect(x + 1, bottom - h, binWidth - 2, h, "flashed");
    if (counts[b] > 0) {
      out += Text(x + binWidth / 2, bottom - h - 3, std::to_string(counts[b]), "middle", "value");
      texts.push_back(TextBox(x + binWidth / 2, bottom - h - 3, std::to_string(counts[b]), "middle", 10));
    }
    if (b % labelEvery == 0)
      out += Text(x, bottom + 14, N((start + width * static_cast<double>(b)) / 1000, secondsDecimals), "middle", "tick");
  }
  out += Text(right, bottom + 30, "seconds", "end", "tick");
  // The markers' labels first (each kept inside the chart: to the left of its line near the
  // right edge), then their lines, which leave out every text they would cross.
  struct Marker {
    double x, labelY;
    const char* cls;
  };
  std::vector<Marker> markers;
  auto marker = [&](double seconds, const char* name, double labelY, const char* cls) {
    const double x = left + (right - left) * (seconds * 1000 - start) / (width * static_cast<double>(bins));
    const std::string label = std::string(name) + " " + N(seconds, 2) + " s";
    const bool fits = TextBox(x + 4, labelY, label, "start", 11).right <= kWidth - 4;
    out += Text(fits ? x + 4 : x - 4, labelY, label, fits ? "start" : "end", "marker-label");
    texts.push_back(TextBox(fits ? x + 4 : x - 4, labelY, label, fits ? "start" : "end", 11));
    markers.push_back({x, labelY, cls});
  };
  if (figures.secondsMedian) marker(*figures.secondsMedian, "median", top - 30, "median-line");
  if (figures.secondsP95) marker(*figures.secondsP95, "p95", top - 16, "p95-line");
  for (const Marker& m : markers) {
    std::vector<Box> others;
    for (const Box& box : texts)  // its own label stands beside it, above where it starts
      if (!(box.bottom <= m.labelY + 4 && box.top >= m.labelY - 12)) others.push_back(box);
    out += MarkerLine(m.x, m.labelY + 4, bottom, others, m.cls);
  }
  return out + "</svg>";
}

std::string RoundTripChart(const std::vector<StationFigures>& stations) {
  const double row = 26, left = 260, right = kWidth - 190, top = 26;
  const double height = top + row * static_cast<double>(stations.size()) + 10;
  double highest = kSlowAdapterMedianMs;
  for (const StationFigures& f : stations)
    if (f.rttMedianMs) highest = std::max(highest, *f.rttMedianMs);
  const double maximum = highest * 1.1;
  std::string out = Open(height, "Round-trip median per station against the slow-adapter line");
  const double lineX = left + (right - left) * kSlowAdapterMedianMs / maximum;
  std::vector<Box> texts;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const StationFigures& f = stations[i];
    const double y = top + row * static_cast<double>(i);
    out += Text(left - 8, y + 17, HtmlText(f.host) + " " + HtmlText(f.port), "end", "label");
    if (!f.rttMedianMs) {
      out += Text(left + 4, y + 17, "no round trips recorded", "start", "tick");
      texts.push_back(TextBox(left + 4, y + 17, "no round trips recorded", "start", 10));
      continue;
    }
    const double w = (right - left) * *f.rttMedianMs / maximum;
    out += Rect(left, y + 5, w, row - 10, f.slowAdapter ? "failed" : "flashed");
    const std::string label = N(*f.rttMedianMs, 2) + " ms" + (f.rttP95Ms ? " (p95 " + N(*f.rttP95Ms, 2) + ")" : "") +
                              (f.slowAdapter ? " slow adapter" : "");
    // Beside its bar, unless that crosses the line: then past the line.
    double x = left + w + 6;
    if (const Box box = TextBox(x, y + 17, label, "start", 10); box.left <= lineX + 3 && box.right >= lineX - 3)
      x = std::max(x, lineX + 6);
    out += Text(x, y + 17, label, "start", f.slowAdapter ? "value failed-value" : "value");
    texts.push_back(TextBox(x, y + 17, label, "start", 10));
  }
  out += MarkerLine(lineX, top - 8, height - 4, texts, "limit-line");
  out += Text(lineX, 14, N(kSlowAdapterMedianMs, 0) + " ms: above it, a slow adapter", "middle", "marker-label");
  return out + "</svg>";
}

}  // namespace velkano::cli
