#include "foundation/ZMJson.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::LogCapture;
using testing::ScopedLogger;
using json = nlohmann::json;

constexpr char kLinePrefix[] = "     | Chat VRT | ";

std::string line(const std::string& text) { return kLinePrefix + text; }

struct PathRecorder : IZMJsonDiffObserver {
    void onJsonDiff(const std::string& path) override { paths.push_back(path); }
    std::vector<std::string> paths;
};

constexpr char kMembers[] = R"({
    "s": "text", "b": true, "i": -7, "u": 5, "big": 4294967301, "neg64": -4294967301,
    "u64max": 18446744073709551615, "f": 2.5, "nf": -2.9, "n": null, "o": {"x": 1},
    "a": [1, "two"], "is": "42"
})";

struct KeyCase {
    const char* key;
    std::optional<std::string> string;
    bool boolean;
    std::optional<int32_t> int32;
    std::optional<int64_t> int64;
    uint32_t uint32;
    int64_t index;  // with the default -100
    bool present;
    bool object;
};

TEST(ZMJson, GettersByKeyFallBackToTheirDefaults) {
    const KeyCase cases[] = {
        {"s", "text", false, {}, {}, 0, -100, true, false},
        {"b", {}, true, {}, {}, 0, -100, true, false},
        {"i", {}, false, -7, -7, 0, -7, true, false},
        {"u", {}, false, 5, 5, 5, 5, true, false},
        // Integers keep their low 32 bits.
        {"big", {}, false, 5, 4294967301LL, 5, 4294967301LL, true, false},
        {"neg64", {}, false, -5, -4294967301LL, 0, -4294967301LL, true, false},
        {"u64max", {}, false, -1, -1, 0xFFFFFFFFu, -100, true, false},
        // Floating-point numbers count only for the index, truncated toward zero.
        {"f", {}, false, {}, {}, 0, 2, true, false},
        {"nf", {}, false, {}, {}, 0, -2, true, false},
        {"n", {}, false, {}, {}, 0, -100, true, false},
        {"o", {}, false, {}, {}, 0, -100, true, true},
        {"a", {}, false, {}, {}, 0, -100, true, false},
        {"is", "42", false, {}, {}, 0, 42, true, false},
        {"missing", {}, false, {}, {}, 0, -100, false, false},
    };
    ZMJson value(kMembers);
    const std::string before = value.dump();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(value.getOptionalString(c.key), c.string);
        EXPECT_EQ(value.getString(c.key), c.string.value_or(""));
        EXPECT_EQ(value.getBool(c.key), c.boolean);
        EXPECT_EQ(value.getOptionalInt(c.key), c.int32);
        EXPECT_EQ(value.getInt(c.key), c.int32.value_or(0));
        EXPECT_EQ(value.getOptionalInt64(c.key), c.int64);
        EXPECT_EQ(value.getUInt(c.key), c.uint32);
        EXPECT_EQ(value.getIndex(c.key, -100), c.index);
        EXPECT_EQ(value.hasKey(c.key), c.present);
        EXPECT_EQ(value.getObject(c.key) != nullptr, c.object);
    }
    // Reading a missing key adds nothing.
    EXPECT_EQ(value.dump(), before);
    EXPECT_EQ(value.getObject("o")->dump(), R"({"x":1})");
}

TEST(ZMJson, AValueThatIsNotAnObjectHasNoKeys) {
    for (const char* text : {"[1,2]", "\"s\"", "3", "null"}) {
        SCOPED_TRACE(text);
        ZMJson value{json::parse(text)};
        EXPECT_FALSE(value.hasKey("0"));
        EXPECT_EQ(value.getString("s"), "");
        EXPECT_EQ(value.getInt("0"), 0);
        EXPECT_EQ(value.getIndex("0", 9), 9);
        EXPECT_EQ(value.getObject("0"), nullptr);
    }
}

TEST(ZMJson, SignedIntegersAreNotUnsigned) {
    ZMJson value(R"({"parsed": 5})");
    value.setInt("set", 5);
    EXPECT_EQ(value.getUInt("parsed"), 5u);
    EXPECT_EQ(value.getUInt("set"), 0u);
    EXPECT_EQ(value.getInt("set"), 5);
}

TEST(ZMJson, IndexFromTextLogsWhatItCannotRead) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZMJson value(R"({"n": "42", "lead": "  12abc", "neg": "-3", "x": "x", "huge": "99999999999999999999",
                    "far": 1e300})");
    EXPECT_EQ(value.getIndex("n", 7), 42);
    EXPECT_EQ(value.getIndex("lead", 7), 12);
    EXPECT_EQ(value.getIndex("neg", 7), -3);
    EXPECT_EQ(value.getIndex("x", 7), 7);
    EXPECT_EQ(value.getIndex("huge", 7), 7);
    // Beyond 64 bits a double has no integer to give.
    EXPECT_EQ(value.getIndex("far", 7), 7);
    capture.sync();
    EXPECT_THAT(capture.texts(),
                ElementsAre(line("json invalid_argument getting string index, val=x, exc=stoll"),
                            line("json out_of_range getting string index, val=99999999999999999999, exc=stoll")));
}

TEST(ZMJson, ObjectListHoldsEveryElementInOrder) {
    ZMJson value(R"({"items": [{"a": 1}, 2, "three", null], "o": {}})");
    ZMJson::List list;
    list.push_back(std::make_shared<ZMJson>());
    value.getObjectList("items", list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1]->dump(), R"({"a":1})");
    EXPECT_EQ(list[2]->dump(), "2");
    EXPECT_EQ(list[3]->dump(), R"("three")");
    EXPECT_EQ(list[4]->dump(), "null");
    value.getObjectList("o", list);
    value.getObjectList("missing", list);
    EXPECT_EQ(list.size(), 5u);
    // The elements are copies.
    list[1]->setInt("a", 9);
    EXPECT_EQ(value.dump(), R"({"items":[{"a":1},2,"three",null],"o":{}})");
}

constexpr char kNested[] = R"({"a": [{"b": "x", "n": 7, "f": -3.7, "big": 1e10, "o": {"k": 1}}], "s": "top"})";

TEST(ZMJson, GettersByPointer) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZMJson value(kNested);
    EXPECT_EQ(value.getStringByPointer("/a/0/b"), "x");
    EXPECT_EQ(value.getOptionalStringByPointer("/s"), "top");
    EXPECT_EQ(value.getStringByPointer("/a/0/n"), "");
    EXPECT_EQ(value.getOptionalStringByPointer("/a/0/n"), std::nullopt);
    EXPECT_EQ(value.getIntByPointer("/a/0/n"), 7);
    EXPECT_EQ(value.getIntByPointer("/a/0/f"), -3);
    EXPECT_EQ(value.getIntByPointer("/a/0/big"), std::nullopt);
    EXPECT_EQ(value.getIntByPointer("/a/0/b"), std::nullopt);
    EXPECT_EQ(value.getUInt64ByPointer("/a/0/n"), 7u);
    EXPECT_EQ(value.getUInt64ByPointer("/a/0/f"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(value.getObjectByPointer("/a/0/o")->dump(), R"({"k":1})");
    EXPECT_EQ(value.getObjectByPointer("/a/0/b"), nullptr);
    EXPECT_EQ(value.getObjectByPointer("")->dump(), value.dump());
    // Resolved pointers log nothing, whatever the type found.
    capture.sync();
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(ZMJson, UnresolvedPointersLogAndGiveTheDefault) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZMJson value(kNested);
    EXPECT_EQ(value.getStringByPointer("/missing"), "");
    EXPECT_EQ(value.getOptionalStringByPointer("/a/0/zz"), std::nullopt);
    EXPECT_EQ(value.getIntByPointer("/a/5"), std::nullopt);
    EXPECT_EQ(value.getUInt64ByPointer("/nothere"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(value.getObjectByPointer("/s/x"), nullptr);
    capture.sync();
    const auto texts = capture.texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_THAT(texts[0], StartsWith(line("json out_of_range accessing string by pointer /missing, exc=")));
    EXPECT_THAT(texts[1], StartsWith(line("json out_of_range accessing string by pointer /a/0/zz, exc=")));
    EXPECT_THAT(texts[2], StartsWith(line("json out_of_range accessing int by pointer /a/5, exc=")));
    EXPECT_THAT(texts[3], StartsWith(line("json out_of_range accessing ulonglong by pointer /nothere, exc=")));
    EXPECT_THAT(texts[4], StartsWith(line("json out_of_range accessing object by pointer /s/x, exc=")));
    for (const std::string& text : texts) EXPECT_THAT(text, HasSubstr("[json.exception.out_of_range."));
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.priority, platform::LogPriority::Debug);
}

TEST(ZMJson, MalformedPointersThrow) {
    ZMJson value(kNested);
    EXPECT_THROW(value.getStringByPointer("a/0"), json::parse_error);
    EXPECT_THROW(value.getOptionalStringByPointer("s"), json::parse_error);
    EXPECT_THROW(value.getIntByPointer("/a~2"), json::parse_error);
    EXPECT_THROW(value.getUInt64ByPointer("x"), json::parse_error);
    EXPECT_THROW(value.getObjectByPointer("a"), json::parse_error);
}

TEST(ZMJson, SettersReplaceOrAddMembers) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZMJson value(R"({"a": 1})");
    value.setString("a", "x");
    value.setInt("i", -4);
    value.setNull("n");
    value.setString("", "ignored");
    value.setNull("");
    value.setInt("", 1);
    EXPECT_EQ(value.dump(), R"({"a":"x","i":-4,"n":null})");
    capture.sync();
    EXPECT_THAT(capture.texts(),
                ElementsAre(line("json::set empty key to string"), line("json::set empty key to null"),
                            line("json::set empty key to int")));
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.priority, platform::LogPriority::Error);
}

TEST(ZMJson, SettersTurnNullIntoAnObjectAndThrowOnOtherValues) {
    ZMJson null{json()};
    null.setInt("k", 1);
    EXPECT_EQ(null.dump(), R"({"k":1})");

    for (const char* text : {"[]", "\"s\"", "1", "true"}) {
        SCOPED_TRACE(text);
        ZMJson value{json::parse(text)};
        EXPECT_THROW(value.setString("k", "v"), json::type_error);
        EXPECT_THROW(value.setNull("k"), json::type_error);
        EXPECT_THROW(value.setInt("k", 1), json::type_error);
        EXPECT_EQ(value.dump(), text);
    }
}

TEST(ZMJson, ParseErrorsGiveAnEmptyObject) {
    LogCapture capture;
    ScopedLogger logger(0);
    EXPECT_EQ(ZMJson("{bad").dump(), "{}");
    ZMJson value(R"({"a": 1})");
    value.parse("");
    EXPECT_EQ(value.dump(), "{}");
    // A number beyond a double is reported by the parser as out of range, not as a syntax error.
    EXPECT_EQ(ZMJson::parseText(R"({"a": 1e999})"), json::object());
    value.parse(R"([1, "x"])");
    EXPECT_EQ(value.dump(), R"([1,"x"])");
    capture.sync();
    const auto texts = capture.texts();
    ASSERT_EQ(texts.size(), 3u);
    for (const std::string& text : texts) EXPECT_THAT(text, StartsWith(line("json::parse exception [json.exception.")));
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.priority, platform::LogPriority::Error);
}

TEST(ZMJson, DumpIsCompactAndSorted) {
    EXPECT_EQ(ZMJson().dump(), "{}");
    EXPECT_EQ(ZMJson(R"({ "b" : [1, 2],  "a": "\u00e9\u4e2d" })").dump(),
              "{\"a\":\"\xC3\xA9\xE4\xB8\xAD\",\"b\":[1,2]}");
}

TEST(ZMJson, DumpOfInvalidUtf8Throws) {
    ZMJson value;
    value.setString("k", "\xFF");
    EXPECT_THROW(value.dump(), json::type_error);
}

struct DiffCase {
    const char* held;
    const char* next;
    std::vector<std::string> paths;
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.held << " -> " << c.next; }

class ZMJsonUpdate : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ZMJsonUpdate, ReportsReplacedAndAddedPaths) {
    const DiffCase& c = GetParam();
    ZMJson value{json::parse(c.held)};
    PathRecorder recorder;
    value.update(recorder, c.next);
    EXPECT_EQ(recorder.paths, c.paths);
    EXPECT_EQ(value.dump(), ZMJson::parseText(c.next).dump());
}

INSTANTIATE_TEST_SUITE_P(
    Diffs, ZMJsonUpdate,
    ::testing::Values(
        DiffCase{R"({"a":1})", R"({"a":2,"b":3})", {"/a", "/b"}},
        // Removals are not reported.
        DiffCase{R"({"a":1})", "{}", {}},
        DiffCase{R"({"a":1,"b":2})", R"({"b":3})", {"/b"}},
        DiffCase{R"({"a":1})", "[1]", {""}},
        DiffCase{R"({"a":1})", R"({"a":1})", {}},
        // Nothing to compare with: the value is only stored.
        DiffCase{"{}", R"({"a":1})", {}},
        DiffCase{"[]", R"({"a":1})", {}},
        DiffCase{"null", R"({"a":1})", {}},
        // Keys in paths are escaped.
        DiffCase{R"({"a/b":1,"c~d":1})", R"({"a/b":2,"c~d":2,"e~/":0})", {"/a~1b", "/c~0d", "/e~0~1"}},
        DiffCase{R"({"a":{"x":1,"y":2}})", R"({"a":{"x":1,"y":3,"z":4}})", {"/a/y", "/a/z"}},
        DiffCase{R"({"l":[1,2,3]})", R"({"l":[1,5]})", {"/l/1"}},
        // Elements added at the end carry the library's "-" path.
        DiffCase{R"({"l":[1]})", R"({"l":[1,2,3]})", {"/l/-", "/l/-"}},
        DiffCase{R"({"a":1})", "not json", {}}));

TEST(ZMJson, DiffReturnsThePatchOrAnEmptyObject) {
    ZMJson value;
    EXPECT_EQ(value.diff(R"({"a":1})"), json::object());
    EXPECT_EQ(value.diff(R"({"b":2})"),
              json::parse(R"([{"op":"remove","path":"/a"},{"op":"add","path":"/b","value":2}])"));
    EXPECT_EQ(value.dump(), R"({"b":2})");
}

TEST(ZMJson, UpdateFormsPassTheirIndexOrKey) {
    struct ByIdx : IZMJsonDiffByIdxObserver {
        void onJsonDiff(const std::string& path, int64_t index) override { calls.emplace_back(path, index); }
        std::vector<std::pair<std::string, int64_t>> calls;
    } byIdx;
    struct ByKey : IZMJsonDiffByKeyObserver {
        void onJsonDiff(const std::string& path, const std::string& key) override { calls.emplace_back(path, key); }
        std::vector<std::pair<std::string, std::string>> calls;
    } byKey;

    ZMJson item(R"({"a":1})");
    item.update(byIdx, R"({"a":2,"b":1})", int64_t{1} << 40);
    EXPECT_THAT(byIdx.calls, ElementsAre(std::make_pair(std::string("/a"), int64_t{1} << 40),
                                         std::make_pair(std::string("/b"), int64_t{1} << 40)));
    item.update(byKey, R"({"a":3,"b":1})", "key1");
    EXPECT_THAT(byKey.calls, ElementsAre(std::make_pair(std::string("/a"), std::string("key1"))));
}

TEST(ZMJson, ObserversMayReadTheValueTheyAreToldAbout) {
    struct Reader : IZMJsonDiffObserver {
        void onJsonDiff(const std::string& path) override {
            seen.push_back(path + "=" + std::to_string(source->getIntByPointer(path).value_or(-1)));
        }
        ZMJson* source = nullptr;
        std::vector<std::string> seen;
    } reader;
    ZMJson value(R"({"a":1})");
    reader.source = &value;
    value.update(reader, R"({"a":2,"b":3})");
    EXPECT_THAT(reader.seen, ElementsAre("/a=2", "/b=3"));
}

// Writers replace the whole value and readers check that they always see one
// writer's value whole: "a" and "b" always equal and the list as long as they say.
TEST(ZMJson, ConcurrentReadersAndWritersStayConsistent) {
    constexpr int kRounds = 300;
    auto document = [](int n) {
        json list = json::array();
        for (int i = 0; i < n % 7; ++i) list.push_back(i);
        return json{{"a", n}, {"b", n}, {"list", list}}.dump();
    };
    ZMJson value(document(0));
    std::atomic<int> inconsistent{0};
    std::atomic<bool> writersDone{false};

    struct Counter : IZMJsonDiffObserver {
        void onJsonDiff(const std::string&) override { ++calls; }
        int calls = 0;
    };

    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            Counter counter;
            for (int i = 0; i < kRounds; ++i) {
                const int n = w * kRounds + i;
                switch (i % 3) {
                    case 0: value.update(counter, document(n)); break;
                    case 1: value.parse(document(n)); break;
                    default: value.diff(document(n)); break;
                }
            }
        });
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!writersDone) {
                const json seen = json::parse(value.dump());
                if (seen["a"] != seen["b"] || seen["list"].size() != seen["a"].get<size_t>() % 7) ++inconsistent;
                ZMJson::List items;
                value.getObjectList("list", items);
                (void)value.getInt("a");
                (void)value.getIndex("b", 0);
                (void)value.getUInt64ByPointer("/list/0");
            }
        });
    }
    std::thread setter([&] {
        for (int i = 0; i < kRounds; ++i) value.setInt("extra", i);
    });
    for (auto& thread : writers) thread.join();
    setter.join();
    writersDone = true;
    for (auto& thread : readers) thread.join();
    EXPECT_EQ(inconsistent, 0);
}

}  // namespace
}  // namespace qrx
