#pragma once

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace vellumbra::admin::testing {

// A strict reader of the Prometheus text exposition format 0.0.4: every
// sample belongs to a family announced by HELP and TYPE before it, names and
// labels follow the format's grammar, values are numbers, each family is
// announced once, and histogram buckets rise to a +Inf bucket equal to the
// count. Failures are reported as test failures naming the line.
class PrometheusText {
public:
    explicit PrometheusText(const std::string& text) {
        static const std::regex HELP(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+)");
        static const std::regex TYPE(
            R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
        static const std::regex SAMPLE(
            R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*",?)*)\})? (\S+))");
        std::istringstream lines(text);
        std::string line;
        std::string helped;
        int number = 0;
        EXPECT_TRUE(text.empty() || text.back() == '\n') << "the text ends without a newline";
        while (std::getline(lines, line)) {
            ++number;
            std::smatch m;
            if (std::regex_match(line, m, HELP)) {
                helped = m[1];
            } else if (std::regex_match(line, m, TYPE)) {
                EXPECT_EQ(m[1].str(), helped) << "line " << number << ": TYPE without its HELP";
                EXPECT_TRUE(_types.emplace(m[1], m[2]).second)
                    << "line " << number << ": " << m[1] << " announced twice";
            } else if (std::regex_match(line, m, SAMPLE)) {
                std::string name = m[1];
                std::string family = FamilyOf(name);
                EXPECT_TRUE(_types.count(family))
                    << "line " << number << ": sample of an unannounced family: " << line;
                std::size_t used = 0;
                double value = 0;
                try {
                    value = m[4] == "+Inf" ? 1e308 : std::stod(m[4], &used);
                    used = m[4] == "+Inf" ? m[4].length() : used;
                } catch (...) {
                }
                EXPECT_EQ(used, m[4].length()) << "line " << number << ": not a number: " << line;
                std::string key = m[2].matched ? name + "{" + m[3].str() + "}" : name;
                EXPECT_TRUE(_samples.emplace(key, value).second)
                    << "line " << number << ": duplicate sample " << key;
                if (_types[family] == "histogram" && name == family + "_bucket") {
                    double& last = _lastBucket[family];
                    EXPECT_GE(value, last) << "line " << number << ": buckets must rise";
                    last = value;
                }
            } else {
                ADD_FAILURE() << "line " << number << " is not in the format: " << line;
            }
        }
        for (const auto& [family, type] : _types) {
            if (type == "histogram") {
                EXPECT_EQ(Value(family + "_bucket{le=\"+Inf\"}"), Value(family + "_count"))
                    << family << ": the +Inf bucket differs from the count";
            }
        }
    }

    // The sample's value; a failure and -1 when there is none. key is the
    // name with its labels as written, e.g. name{kind="Hello"}.
    double Value(const std::string& key) const {
        auto it = _samples.find(key);
        if (it == _samples.end()) {
            ADD_FAILURE() << "no sample " << key;
            return -1;
        }
        return it->second;
    }
    std::string Type(const std::string& family) const {
        auto it = _types.find(family);
        return it == _types.end() ? "" : it->second;
    }

private:
    std::string FamilyOf(const std::string& name) const {
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            std::string s = suffix;
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
                std::string base = name.substr(0, name.size() - s.size());
                auto it = _types.find(base);
                if (it != _types.end() && it->second == "histogram") {
                    return base;
                }
            }
        }
        return name;
    }

    std::map<std::string, std::string> _types;
    std::map<std::string, double> _samples;
    std::map<std::string, double> _lastBucket;
};

}  // namespace vellumbra::admin::testing
