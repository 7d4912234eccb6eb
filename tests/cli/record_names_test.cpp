// The pack and the model a record names, as the report's reader takes them: a number or a
// text, anything else (null, a fraction, an object, a text too long) not known; never a
// reason to refuse the line. The names must not leak from one line into the next.
#include <gtest/gtest.h>

#include <string>

#include "cli/report/record_parser.h"

namespace velkano::cli {
namespace {

std::string Line(const std::string& pack, const std::string& model) {
  return R"({"time":"2026-12-13T08:00:00.000Z","port":"COM3","result":"flashed","seconds":9.1,"model":)" + model +
         R"(,"pack":)" + pack + "}";
}

TEST(RecordParser, PackAndModelReadAsNamesOrNotKnown) {
  const std::string longName = "\"" + std::string(kMaxKindNameBytes + 1, 'x') + "\"";
  const std::string longest = std::string(kMaxKindNameBytes, 'x');
  struct Case {
    const char* what;
    std::string pack, model;
    std::string packName, modelName;
  } cases[] = {
      {"a pack number, a model", "3", R"("VELKANO 6110")", "3", "VELKANO 6110"},
      {"a pack by name, escapes unescaped", R"("a,\"b\"<i>")", R"("<b>6150\n</b>")", "a,\"b\"<i>", "<b>6150\n</b>"},
      {"nulls: before the lookup, before the model was read", "null", "null", "", ""},
      {"a fraction and a number are no names", "3.5", "6110", "", ""},
      {"pack 0 and a negative pack are none", "0", "true", "", ""},
      {"", "-2", R"({"name":"x"})", "", ""},
      {"empty texts", R"("")", R"("")", "", ""},
      {"too long", longName, longName, "", ""},
      {"as long as may be", "\"" + longest + "\"", "\"" + longest + "\"", longest, longest},
      {"a big number as written", "123456789012345678901234567890", "[1]", "123456789012345678901234567890", ""},
  };
  RecordParser parser;
  LogRecord record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + (" " + c.pack + " " + c.model));
    // A known pair first, so that a name not cleared would show.
    std::string reason;
    ASSERT_TRUE(parser.Parse(Line("7", R"("KNOWN")"), record, reason)) << reason;
    ASSERT_TRUE(parser.Parse(Line(c.pack, c.model), record, reason)) << reason;
    EXPECT_EQ(record.pack, c.packName);
    EXPECT_EQ(record.model, c.modelName);
  }
}

}  // namespace
}  // namespace velkano::cli
