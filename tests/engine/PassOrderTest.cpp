// The order in which a pass fetches its entries and the newest timestamp it records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EngineTestSupport.h"

namespace {

constexpr int64_t MiB = 1024 * 1024;

class PassOrderTest : public ::testing::Test {
protected:
  // Publishes name.txt with a listed size of its own choosing: the size decides big or not.
  void Add(const std::string& name, int64_t listedSize, double timestamp) {
    ListEntry e = PublishFile(folder.Server(), name + ".txt", "content of " + name, timestamp);
    e.size = listedSize;
    list.Add(e);
  }
  PassResult Pass() {
    list.WriteTo(folder.Server());
    return folder.Run({server.BaseUrl(), "sys\\game.bin"});
  }
  // GET targets and POST names in the order the server received them.
  std::vector<std::string> Fetched() const {
    std::vector<std::string> order;
    for (const auto& r : server.Requests()) {
      if (r.path == "files.xml") continue;
      if (r.method == "GET") order.push_back(r.target);
      for (const auto& name : r.names) order.push_back(name);
    }
    return order;
  }

  PassFolder folder;
  TestServer server{folder.Server()};
  FileListBuilder list;
};

TEST_F(PassOrderTest, BigEntriesMoveToTheFrontByExchange) {
  Add("a", 5 * MiB, 1.0);
  Add("b", 10 * MiB, 1.0);
  Add("c", 1024, 1.0);
  Add("d", 20 * MiB, 1.0);
  const PassResult r = Pass();
  EXPECT_EQ(r.exitCode, 0) << r.Text();
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/b.txt.bz2", "/d.txt.bz2", "c.txt.bz2", "a.txt.bz2"}));
}

TEST_F(PassOrderTest, NewestTimestampStartsFromTheFirstFetchedEntry) {
  struct Case {
    const char* name;
    double first;   // timestamp of the big entry, fetched first
    double second;  // timestamp of the small entry behind it
    bool written;
    double stored;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"later entry newer", 1.0, 4.0, true, 4.0},
      {"first entry newer", 4.0, 1.0, true, 4.0},
      {"first is NaN", nan, 4.0, false, 0.0},
      {"all negative", -2.0, -1.0, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(folder.Game(), ignored);
    fs::create_directories(folder.Game());
    fs::remove(folder.DataDat(), ignored);
    list = FileListBuilder();
    Add("small", 10, c.second);
    Add("zbig", 10 * MiB, c.first);
    const PassResult r = Pass();
    EXPECT_EQ(r.exitCode, 0) << r.Text();
    ASSERT_EQ(fs::exists(folder.DataDat()), c.written) << r.Text();
    EXPECT_TRUE(r.Has(EndLine(c.stored))) << r.Text();
    if (c.written) {
      const std::string bytes = ReadFile(folder.DataDat());
      ASSERT_EQ(bytes.size(), 8u);
      double value = 0;
      std::memcpy(&value, bytes.data(), 8);
      EXPECT_EQ(value, c.stored);
    }
  }
}

}  // namespace
