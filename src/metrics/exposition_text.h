#pragma once
// The pieces of Prometheus' text exposition format (0.0.4) the line's metrics are written
// in: a family's # HELP and # TYPE lines, label values escaped, numbers as Prometheus reads
// them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkano {

using MetricLabels = std::vector<std::pair<std::string_view, std::string_view>>;

// A label value as the format takes it: \ " and a line break escaped; bytes that are not
// UTF-8 (a port's name from the command line) become U+FFFD, which the format requires.
std::string EscapedLabelValue(std::string_view value);

// A sample's value, or a bucket's bound: the shortest text that reads back as the same
// double; NaN, +Inf, -Inf as the format spells them.
std::string NumberText(double value);

// "# HELP name help\n# TYPE name type\n".
std::string FamilyHeader(std::string_view name, std::string_view type, std::string_view help);

// "name{a="1",b="2"} value\n" (no braces without labels).
std::string Sample(std::string_view name, const MetricLabels& labels, double value);

}  // namespace velkano
