// The sample return of the sample web service is a plausible one: its
// tables carry the members the converters read and add up as the forms do.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "report/tax_reques.h"
#include "support/temp_dir.h"

namespace {

// Checks the stored JSON tables of the sample return straight from disk, with no service running.
// Table parses one file, Cents turns amounts into whole cents, and Main looks up an amount on the
// main table by its line number. The first test fixes row counts and required members; the second
// relies on that shape and checks the arithmetic within a table and between tables. Read failures
// in that order: jsoncpp reads an absent member as zero, so a missing name can also show up in the
// second test as a wrong sum.
Json::Value Table(const std::string& code) {
  const std::string path = std::string(QUORVANE_SOURCE_DIR) +
                           "/tools/sandbox/returns/SAMPLE-2026-11/" + code +
                           ".json";
  Json::Value v;
  EXPECT_TRUE(ParseReplyJson(ReadFileBytes(path), &v)) << path;
  return v;
}

// Amounts in cents, so that sums compare exactly.
long long Cents(const Json::Value& v) {
  // Rounding is needed because a product of doubles can fall just short: 0.29 * 100 gives
  // 28.999999999999996, which a plain cast would cut to 28.
  return std::llround(v.asDouble() * 100);
}

// Main table line `hc`, member `m`.
long long Main(const Json::Value& main, int hc, const char* m = "byLbxm") {
  // Lines are found by the number they carry in `hc`, not by their position in the array.
  for (const Json::Value& line : main["zzs102000s"]) {
    if (line["hc"].asInt() == hc) return Cents(line[m]);
  }
  // A missing line fails the test without ending it, so the 0 returned can cause further
  // mismatches in the same run.
  ADD_FAILURE() << "no line " << hc;
  return 0;
}

// Stops at the first missing name, so a row reports one gap per run. A member that is present but
// null passes. Callers can ignore the result because the failure is already recorded here.
bool HasMembers(const Json::Value& row,
                std::initializer_list<const char*> members) {
  for (const char* m : members) {
    if (!row.isMember(m)) {
      ADD_FAILURE() << "missing " << m;
      return false;
    }
  }
  return true;
}

TEST(SampleReturnTest, TablesHaveTheRowsAndMembersTheConvertersRead) {
  const Json::Value main = Table("zzs102000");
  // The size is asserted first because a loop over an empty table would pass without checking a
  // single row.
  ASSERT_EQ(main["zzs102000s"].size(), 41u);
  for (const Json::Value& line : main["zzs102000s"]) {
    HasMembers(line, {"hc", "byLbxm", "bnLbxm", "byJzjtxm", "bnJzjtxm"});
  }
  const Json::Value s1 = Table("zzs102010");
  ASSERT_EQ(s1.size(), 19u);
  for (const Json::Value& row : s1) {
    HasMembers(row, {"zyfpXse", "zyfpXxse", "qtfpXse", "qtfpXxse", "wkjfpXse",
                     "wkjfpXxse", "nsjctzXse", "nsjctzXxse", "hjXse", "hjXxse",
                     "hjJshj", "sjcke", "kchHsxse", "kchXxse"});
  }
  const Json::Value s2 = Table("zzs102020");
  ASSERT_EQ(s2.size(), 38u);
  for (const Json::Value& row : s2) {
    HasMembers(row, {"fs", "je", "se"});
    // A quoted "3" or a fraction such as 3.5 fails here.
    EXPECT_TRUE(row["fs"].isInt());
  }
  const Json::Value s3 = Table("zzs102030");
  ASSERT_EQ(s3.size(), 8u);
  for (const Json::Value& row : s3)
    HasMembers(row, {"qcye", "qmye", "hj", "bqykje", "bqsjje", "bqfse"});
  const Json::Value s4 = Table("zzs102040");
  ASSERT_EQ(s4.size(), 8u);
  for (Json::ArrayIndex i = 0; i < s4.size(); ++i) {
    // The first five rows carry one `bqydje`; the last three have `bqtje` and `bqkdje` in its
    // place.
    if (i < 5) {
      HasMembers(s4[i], {"qcye", "bqfse", "qmye", "bqydje", "bqsjdje"});
    } else {
      HasMembers(s4[i],
                 {"qcye", "bqfse", "qmye", "bqtje", "bqkdje", "bqsjdje"});
    }
  }
  const Json::Value s5 = Table("zzs102050");
  ASSERT_EQ(s5["zzs102050s"].size(), 3u);
  for (const Json::Value& row : s5["zzs102050s"]) {
    HasMembers(row,
               {"zzsse", "sl", "bqynse", "jme", "bqyjse", "bqyptse", "bqdmje",
                "zzsxejmje", "zzsmdse", "ldtsbqkce", "jmxzdm", "jyjmxzdm"});
  }
  HasMembers(s5["zzs102050Jbxx"], {"xztze", "sqkdmje", "xqkdmje", "dqxzkcldtse",
                                   "sqjcldtse", "jzxqldtse", "dmzc"});
  const Json::Value reduction = Table("zzs101020");
  // Row 0 is the total row and is not checked for these members, so two rows are the least that
  // let the loop run.
  ASSERT_GE(reduction.size(), 2u);
  for (Json::ArrayIndex i = 1; i < reduction.size(); ++i) {
    HasMembers(reduction[i], {"hc", "jmxzDm", "jsxmQcye", "jsxmBqfse",
                              "jsxmBqydjse", "jsxmBqsjdjse", "jsxmQmye"});
    // The first hyphen must come right after ten characters.
    EXPECT_EQ(reduction[i]["jmxzDm"].asString().find('-'), 10u);
  }
  const Json::Value exemption = Table("zzs101021");
  // Rows 1 and 2 need only `msxmXxs`; the full set of members is required from row 3 on, hence at
  // least four rows.
  ASSERT_GE(exemption.size(), 4u);
  for (Json::ArrayIndex i = 1; i < exemption.size(); ++i)
    HasMembers(exemption[i], {"msxmXxs"});
  for (Json::ArrayIndex i = 3; i < exemption.size(); ++i) {
    HasMembers(exemption[i], {"hc", "jmxzDm", "msxmBqsjkcje", "msxmKchmsxse",
                              "msxmMsxse", "msxmMse"});
  }
}

TEST(SampleReturnTest, AmountsAddUpAsTheFormsDo) {
  const Json::Value main = Table("zzs102000");
  const Json::Value s1 = Table("zzs102010");
  const Json::Value s2 = Table("zzs102020");
  const Json::Value s4 = Table("zzs102040");
  const Json::Value s5 = Table("zzs102050");
  const Json::Value reduction = Table("zzs101020");
  const Json::Value exemption = Table("zzs101021");

  for (const char* column : {"byLbxm", "bnLbxm"}) {
    SCOPED_TRACE(column);
    auto L = [&](int hc) { return Main(main, hc, column); };
    EXPECT_EQ(L(1), L(2) + L(3) + L(4));
    EXPECT_EQ(L(8), L(9) + L(10));
    EXPECT_EQ(L(17), L(12) + L(13) - L(14) - L(15) + L(16));
    EXPECT_EQ(L(18), std::min(L(17), L(11)));
    EXPECT_EQ(L(19), L(11) - L(18));
    EXPECT_EQ(L(24), L(19) + L(21) - L(23));
    EXPECT_EQ(L(27), L(28) + L(29) + L(30) + L(31));
    EXPECT_EQ(L(32), L(24) + L(25) + L(26) - L(27));
    EXPECT_EQ(L(34), L(24) - L(28) - L(29));
    EXPECT_EQ(L(11), std::llround(L(1) * 0.13));
    EXPECT_EQ(L(39), std::llround(L(34) * 0.07));
    EXPECT_EQ(L(40), std::llround(L(34) * 0.03));
    EXPECT_EQ(L(41), std::llround(L(34) * 0.02));
  }
  EXPECT_EQ(Main(main, 2), 123456789);  // 1234567.89
  EXPECT_EQ(Main(main, 20), Main(main, 17) - Main(main, 18));

  // Schedule 1: rows add across, and feed main lines 1, 5, 8 and 11.
  long long general_sales = 0, general_tax = 0;
  for (Json::ArrayIndex i = 0; i < s1.size(); ++i) {
    const Json::Value& r = s1[i];
    EXPECT_EQ(Cents(r["hjXse"]), Cents(r["zyfpXse"]) + Cents(r["qtfpXse"]) +
                                     Cents(r["wkjfpXse"]) +
                                     Cents(r["nsjctzXse"]));
    EXPECT_EQ(Cents(r["hjXxse"]), Cents(r["zyfpXxse"]) + Cents(r["qtfpXxse"]) +
                                      Cents(r["wkjfpXxse"]) +
                                      Cents(r["nsjctzXxse"]));
    if (Cents(r["hjXxse"]) != 0) {
      EXPECT_EQ(Cents(r["hjJshj"]), Cents(r["hjXse"]) + Cents(r["hjXxse"]));
    }
    if (i < 5) {
      general_sales += Cents(r["hjXse"]);
      general_tax += Cents(r["hjXxse"]);
    }
  }
  EXPECT_EQ(general_sales, Main(main, 1));
  EXPECT_EQ(general_tax, Main(main, 11));
  EXPECT_EQ(Cents(s1[0]["zyfpXxse"]),
            std::llround(Cents(s1[0]["zyfpXse"]) * 0.13));
  EXPECT_EQ(Cents(s1[10]["hjXse"]), Main(main, 5));  // 3% levy rate
  EXPECT_EQ(Cents(s1[10]["hjXxse"]), Main(main, 21));
  EXPECT_EQ(Cents(s1[17]["hjXse"]), Main(main, 8));  // exempt goods

  // Schedule 2: line 12 = 1 + 4 + 11 feeds main line 12, line 13 main line 14.
  for (const char* m : {"fs", "je", "se"}) {
    EXPECT_EQ(Cents(s2[12][m]),
              Cents(s2[0][m]) + Cents(s2[3][m]) + Cents(s2[11][m]))
        << m;
    EXPECT_EQ(Cents(s2[0][m]), Cents(s2[1][m]) + Cents(s2[2][m])) << m;
  }
  EXPECT_EQ(Cents(s2[12]["se"]), Main(main, 12));
  EXPECT_EQ(Cents(s2[13]["se"]), Main(main, 14));
  EXPECT_EQ(Cents(s2[1]["je"]), 99999999);  // 999999.99

  // Reductions: the total row and main line 23; schedule 4 line 1 is one of
  // them.
  long long reduced = 0;
  for (Json::ArrayIndex i = 1; i < reduction.size(); ++i)
    reduced += Cents(reduction[i]["jsxmBqsjdjse"]);
  EXPECT_EQ(reduced, Cents(reduction[0]["jsxmBqsjdjse"]));
  EXPECT_EQ(reduced, Main(main, 23));
  EXPECT_EQ(Cents(s4[0]["bqsjdje"]), Cents(reduction[1]["jsxmBqsjdjse"]));

  // Exemptions: main line 8 and the input tax transferred out.
  EXPECT_EQ(Cents(exemption[3]["msxmXxs"]), Main(main, 8));
  EXPECT_EQ(Cents(exemption[3]["msxmMsxse"]), Main(main, 14));

  // Surcharges: on the VAT payable, in the order education, local
  // education, city construction (main lines 40, 41, 39).
  const int lines[] = {40, 41, 39};
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    const Json::Value& r = s5["zzs102050s"][i];
    EXPECT_EQ(Cents(r["zzsse"]), Main(main, 34));
    EXPECT_EQ(Cents(r["bqynse"]),
              std::llround(Cents(r["zzsse"]) * r["sl"].asDouble()));
    EXPECT_EQ(Cents(r["bqynse"]), Main(main, lines[i]));
    EXPECT_EQ(Cents(r["bqyptse"]),
              Cents(r["bqynse"]) - Cents(r["jme"]) - Cents(r["bqyjse"]));
  }
}

}  // namespace
