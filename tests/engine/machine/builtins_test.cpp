// Installed builtin libraries: numbering across libraries, refusals that
// leave everything unchanged, the group rule, hook lookup order, class
// names, the heap blocks of builtins, and the bottom-area parts (list,
// copied records, named blocks) surviving installations and relocation.
#include "engine/machine/builtins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/values/heap.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using testing::ContextBlock;

// Builds small record tables in test memory, installs them into a live context and checks what
// numbering, lookup, hook calls, class names and the group rule then report. Rec and Table make
// the tables. Without record copying the context points straight at them, so each table must
// outlive the context's use of it. Libraries are listed newest first, so an installation shifts
// the numbers and library indices of the older ones. Later tests put named blocks, copied records
// and stack values into the same data area, then install more libraries or move the context and
// look everything up again.
BuiltinRecord Rec(const char* name, int32_t kind = 0, HookHandler hook = nullptr,
                  void* userData = nullptr) {
  BuiltinRecord r{};
  r.handler.hook = hook;
  r.userData = userData;
  r.kind = kind;
  std::strncpy(r.name, name, kBuiltinNameBytes);
  return r;
}

// A table in test memory, ended by an empty name.
std::vector<BuiltinRecord> Table(std::initializer_list<BuiltinRecord> records) {
  // The zeroed record pushed last has an empty name, which is what marks the end, so a table holds
  // one record more than the library count reports.
  std::vector<BuiltinRecord> t(records);
  t.push_back(BuiltinRecord{});
  return t;
}

// Reads the name by its measured length because a name that fills the field has no terminator.
// Null becomes a text, so a failed lookup shows up as a mismatch and not as a crash.
std::string NameOf(const BuiltinRecord* r) {
  return r ? std::string(r->name, BuiltinNameLength(r)) : std::string("(null)");
}

class BuiltinsTest : public testing::ContextTest {};

TEST_F(BuiltinsTest, NumbersRunAcrossLibrariesNewestFirst) {
  auto a = Table({Rec("a1"), Rec("a2"), Rec("a3")});
  auto b = Table({Rec("b1"), Rec("b2")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, a.data()), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, b.data()), kOk);
  EXPECT_EQ(InstalledBuiltinCount(ctx), 5);
  // The context keeps the caller's own pointer here, not a copy of the records.
  EXPECT_EQ(ctx->libraries[0].records, b.data());
  EXPECT_EQ(ctx->libraries[0].count, 2);
  const char* expected[] = {"b1", "b2", "a1", "a2", "a3"};
  for (int32_t n = 0; n < 5; ++n) EXPECT_EQ(NameOf(BuiltinRecordByNumber(ctx, n)), expected[n]);
  EXPECT_EQ(BuiltinRecordByNumber(ctx, 5), nullptr);
  EXPECT_EQ(BuiltinRecordByNumber(ctx, -1), nullptr);
  int32_t number = -1;
  EXPECT_EQ(FindBuiltinRecord(ctx, "a1", nullptr, 0, &number), &a[0]);
  EXPECT_EQ(number, 2);  // |B|
  int32_t lib = -1, index = -1;
  // Number 3 lies past the two records of b, so it is index 3 - 2 = 1 of library 1, which is "a2".
  ASSERT_TRUE(LocateBuiltin(ctx, 3, &lib, &index));
  EXPECT_EQ(lib, 1);
  EXPECT_EQ(index, 1);
}

// Each context installs tables of the given sizes, oldest first; every
// number, one past the last and a negative one are located after each
// installation as a walk of the list places them. Contexts of the same
// sizes, of sizes that begin alike and of sizes in another order live side
// by side.
TEST(BuiltinsNumbering, EveryNumberIsPlacedAsTheListOrdersItAfterEachInstallation) {
  const std::vector<std::vector<int32_t>> installs = {
      {3, 1, 4}, {3, 1, 4}, {3, 1}, {4, 1, 3}, {1}, {2, 2, 2, 2, 2}, {7, 1, 1, 5}};
  std::vector<std::unique_ptr<ContextBlock>> blocks;
  // The context holds pointers to the records. When an inner list grows it moves its tables, and a
  // moved vector keeps its buffer, so those pointers stay valid.
  std::vector<std::vector<std::vector<BuiltinRecord>>> tables(installs.size());
  for (size_t c = 0; c < installs.size(); ++c) {
    blocks.push_back(std::make_unique<ContextBlock>(256 * 1024));
    ASSERT_EQ(blocks.back()->status, kOk);
  }
  auto check = [](InterpreterContext* ctx, const std::vector<int32_t>& newestFirst) {
    // Runs on across the libraries and is never reset, so after the loops it equals the total
    // count and serves as the first number that must be refused.
    int32_t number = 0;
    for (size_t lib = 0; lib < newestFirst.size(); ++lib) {
      for (int32_t k = 0; k < newestFirst[lib]; ++k, ++number) {
        int32_t library = -1, index = -1;
        ASSERT_TRUE(LocateBuiltin(ctx, number, &library, &index)) << number;
        EXPECT_EQ(library, static_cast<int32_t>(lib)) << number;
        EXPECT_EQ(index, k) << number;
        EXPECT_EQ(BuiltinRecordByNumber(ctx, number), ctx->libraries[lib].records + k);
      }
    }
    // Both outputs may be null when the caller only wants to know whether the number exists.
    EXPECT_FALSE(LocateBuiltin(ctx, number, nullptr, nullptr));
    EXPECT_FALSE(LocateBuiltin(ctx, -1, nullptr, nullptr));
    EXPECT_EQ(InstalledBuiltinCount(ctx), number);
  };
  // Installations alternate between the contexts, one round at a time.
  for (size_t round = 0; round < 5; ++round) {
    // Going through all contexts within a round means that anything remembered from one context's
    // list would give wrong places in the next, for example between {3, 1, 4} and {4, 1, 3}.
    for (size_t c = 0; c < installs.size(); ++c) {
      if (round >= installs[c].size()) continue;
      std::vector<BuiltinRecord> t;
      for (int32_t k = 0; k < installs[c][round]; ++k) t.push_back(Rec("r"));
      t.push_back(BuiltinRecord{});
      tables[c].push_back(std::move(t));
      InterpreterContext* ctx = blocks[c]->ctx;
      ASSERT_EQ(InstallBuiltinLibrary(ctx, tables[c].back().data()), kOk);
      // Takes the sizes installed so far in reverse. For {3, 1, 4} in round 1 the reversed list is
      // 4, 1, 3 and its last two entries give {1, 3}: the newest library has one record, the older
      // one three.
      const std::vector<int32_t> newestFirst(installs[c].rend() - static_cast<long>(round) - 1,
                                             installs[c].rend());
      check(ctx, newestFirst);
    }
  }
}

TEST_F(BuiltinsTest, RefusedInstallationsChangeNothing) {
  // 127 and -127 are the outermost kinds accepted; 128 and -128 in the next tables are just beyond
  // them.
  auto good = Table({Rec("ok", 127), Rec("neg", -127)});
  // The bad kind is in the second record, so the whole table has to be checked before anything in
  // the context changes.
  auto tooBig = Table({Rec("x"), Rec("y", 128)});
  auto tooSmall = Table({Rec("x", -128)});
  auto empty = Table({});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, good.data()), kOk);
  const double* base = ctx->dataBase;
  const int32_t capacity = ctx->dataCapacity;
  struct Case {
    const BuiltinRecord* table;
    // A null table and an empty one count as success but add no library, so the count stays at 1
    // for them too.
    Status status;
  } cases[] = {
      {nullptr, kOk},
      {empty.data(), kOk},
      {tooBig.data(), kErrInit},
      {tooSmall.data(), kErrInit},
      {good.data(), kErrInit},  // installed already
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallBuiltinLibrary(ctx, c.table), c.status);
    EXPECT_EQ(ctx->libraryCount, 1);
    EXPECT_EQ(ctx->dataBase, base);
    EXPECT_EQ(ctx->dataCapacity, capacity);
  }
}

TEST_F(BuiltinsTest, InstallingMovesTheDataStackWithItsValues) {
  ASSERT_EQ(PushRealScalar(ctx, 3.25), kOk);
  ASSERT_EQ(PushRealScalar(ctx, -7.5), kOk);
  const double* base = ctx->dataBase;
  const int32_t capacity = ctx->dataCapacity;
  auto a = Table({Rec("a")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, a.data()), kOk);
  // The size of one list entry rounded up to whole 8-byte cells. The records stay in the test's
  // table, so the entry is all that the installation takes from the data area.
  const int32_t listCells = static_cast<int32_t>((sizeof(BuiltinLibrary) + 7) / 8);
  EXPECT_EQ(ctx->dataBase, base + listCells);
  // The base rises and the capacity falls by the same amount, so the end of the area stays where
  // it was and the heap behind it is not touched.
  EXPECT_EQ(ctx->dataCapacity, capacity - listCells);
  // The list takes the place where the stack began; the values above it were moved up.
  EXPECT_EQ(reinterpret_cast<const double*>(ctx->libraries), base);
  // Position 0 is the top of the stack, so the value pushed last is read first.
  EXPECT_EQ(*DataAt(ctx, 0), -7.5);
  EXPECT_EQ(*DataAt(ctx, 1), 3.25);
}

TEST_F(BuiltinsTest, NoRoomGivesCleanFailures) {
  auto a = Table({Rec("a")});
  // Leave fewer free cells than the reserve plus one list entry.
  ctx->dataTop = ctx->dataCapacity - kBottomAreaReserveCells - 1;
  const double* base = ctx->dataBase;
  const int32_t capacity = ctx->dataCapacity;
  // The same shortage is reported differently: an installation gives the data overflow code, a
  // named block the initialization error.
  EXPECT_EQ(InstallBuiltinLibrary(ctx, a.data()), kErrDataOverflow);
  EXPECT_EQ(GetNamedDataBlock(ctx, "block", 8, nullptr), kErrInit);
  EXPECT_EQ(ctx->libraryCount, 0);
  EXPECT_EQ(ctx->namedBlockCells, 0);
  EXPECT_EQ(ctx->dataBase, base);
  EXPECT_EQ(ctx->dataCapacity, capacity);
  // The top was only set by hand and no values lie below it, so it can simply be put back. The
  // installation that then succeeds shows that the refusals left nothing behind.
  ctx->dataTop = 0;
  EXPECT_EQ(InstallBuiltinLibrary(ctx, a.data()), kOk);
}

TEST_F(BuiltinsTest, FindVisitsEveryRecordOfANameInOrder) {
  auto a = Table({Rec("+read", 0), Rec("f"), Rec("+read", 1)});
  auto b = Table({Rec("+read", 2)});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, a.data()), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, b.data()), kOk);
  // b's record, then a's first and a's second, numbered across the list.
  int32_t n = -1;
  // Class 0 sets no filter: the three records found one after another have the kinds 2, 0 and 1.
  const BuiltinRecord* r1 = FindBuiltinRecord(ctx, "+read", nullptr, 0, &n);
  EXPECT_EQ(r1, &b[0]);
  EXPECT_EQ(n, 0);
  // Passing the last match as the "after" record resumes the search just behind it, also across
  // the border between two libraries.
  const BuiltinRecord* r2 = FindBuiltinRecord(ctx, "+read", r1, 0, &n);
  EXPECT_EQ(r2, &a[0]);
  EXPECT_EQ(n, 1);
  const BuiltinRecord* r3 = FindBuiltinRecord(ctx, "+read", r2, 0, &n);
  EXPECT_EQ(r3, &a[2]);
  // One record of b comes first, then index 2 of a: 1 + 2 = 3. The record "f" between the matches
  // is counted although it does not match.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(FindBuiltinRecord(ctx, "+read", r3, 0, &n), nullptr);
  // An "after" record that is not installed passes over everything.
  BuiltinRecord stray = Rec("+read");
  // The "after" record is recognized by its address, not its name: this one has a matching name
  // but is in no table, so the search never starts to accept records.
  EXPECT_EQ(FindBuiltinRecord(ctx, "+read", &stray, 0, &n), nullptr);
  EXPECT_EQ(FindBuiltinRecord(ctx, "+rea", nullptr, 0, &n), nullptr);
  EXPECT_EQ(FindBuiltinRecord(ctx, nullptr, nullptr, 0, &n), nullptr);
}

TEST_F(BuiltinsTest, ClassFilterMatchesTheRecordsClassIdOrItsNegation) {
  auto a = Table({Rec("new", -2), Rec("new", 3)});
  auto b = Table({Rec("g")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, a.data()), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, b.data()), kOk);
  // A class id is 9 + 128 * library index + the kind without its sign. Installing b moved a from
  // index 0 to 1, so ids made from the index hold only until the next installation.
  EXPECT_EQ(BuiltinClassId(1, -2), 9 + 128 + 2);
  // The id 140 passes over a[0], which has the same name but the kind -2 and so the id 139.
  EXPECT_EQ(FindBuiltinRecord(ctx, "new", nullptr, 9 + 128 + 3, nullptr), &a[1]);
  EXPECT_EQ(FindBuiltinRecord(ctx, "new", nullptr, -(9 + 128 + 2), nullptr), &a[0]);
  // The id 11 means kind 2 in library 0, which is b, and b has no record "new".
  EXPECT_EQ(FindBuiltinRecord(ctx, "new", nullptr, 9 + 2, nullptr), nullptr);
}

TEST_F(BuiltinsTest, NamesOfThirtyTwoCharactersFillTheFieldAndAreFound) {
  const char* longName = "abcdefghijklmnopqrstuvwxyz012345";  // 32 characters
  BuiltinRecord r{};
  std::memcpy(r.name, longName, 32);  // no terminator
  auto a = Table({Rec("x"), r});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, a.data()), kOk);
  // The length has to stop at the end of the field, since no zero byte ends this name.
  EXPECT_EQ(BuiltinNameLength(&a[1]), 32);
  EXPECT_EQ(FindBuiltinRecord(ctx, longName, nullptr, 0, nullptr), &a[1]);
  // The first 31 characters alone must not match: the lengths have to agree as well.
  EXPECT_EQ(FindBuiltinRecord(ctx, "abcdefghijklmnopqrstuvwxyz01234", nullptr, 0, nullptr),
            nullptr);
}

TEST_F(BuiltinsTest, GroupRuleFollowsTheLastMarkerBeforeTheRecord) {
  // A name starting with "!" opens an allowed group and one starting with "@" closes it, whatever
  // text follows. So f2 is allowed, f4 is not, and f6 is allowed again after "!X".
  auto marked = Table({Rec("f0"), Rec("!ZPA"), Rec("f2"), Rec("@ZPA"), Rec("f4"), Rec("!X"),
                       Rec("f6")});
  auto unmarked = Table({Rec("g0"), Rec("g1")});
  // The marker "!A" is itself not allowed, because it counts only for the records after it.
  auto leading = Table({Rec("!A"), Rec("h1")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, leading.data()), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, unmarked.data()), kOk);
  // This library is numbered first and ends inside an open group, directly before g0. That g0 is
  // still refused shows that the search for a marker stops at the start of the record's own
  // library.
  ASSERT_EQ(InstallBuiltinLibrary(ctx, marked.data()), kOk);
  struct Case {
    const char* name;
    bool allowed;
  } cases[] = {
      {"f0", false}, {"f2", true}, {"f4", false}, {"f6", true},
      {"g0", false}, {"g1", false}, {"!A", false}, {"h1", true},
  };
  for (const Case& c : cases) {
    int32_t number = -1;
    ASSERT_NE(FindBuiltinRecord(ctx, c.name, nullptr, 0, &number), nullptr) << c.name;
    EXPECT_EQ(IsBuiltinAllowedInRestrictedFrame(ctx, number), c.allowed) << c.name;
  }
  EXPECT_FALSE(IsBuiltinAllowedInRestrictedFrame(ctx, InstalledBuiltinCount(ctx)));
  EXPECT_FALSE(IsBuiltinAllowedInRestrictedFrame(ctx, -1));
}

// Each record is classified from its name when its library installs, and
// calls read the class kept beside the records: a name changed afterwards
// changes neither its class nor the group rule.
TEST_F(BuiltinsTest, RecordsAreClassifiedOnceWhenTheirLibraryInstalls) {
  auto table = Table({Rec("!G"), Rec("f"), Rec("+genericFun"), Rec("+genericFun0"), Rec("+onabort"),
                      Rec("=feature"), Rec("^cls", 3), Rec("@U"), Rec("_g"), Rec("9x")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, table.data()), kOk);
  const RecordClass allowed = kRecordAllowedRestricted;
  // The allowed bit comes from the markers before a record, so "@U" still carries it from "!G"
  // while "_g" and "9x" behind "@U" do not.
  const RecordClass expected[] = {
      kNameTrustedGroup,
      kNameCallable | allowed,
      kNameHook | kRecordGenericHook | allowed,
      kNameHook | kRecordGenericHook | allowed,
      kNameHook | allowed,
      kNameFeature | allowed,
      kNameClass | allowed,
      kNameUntrustedGroup | allowed,
      kNameCallable,
      kNameOther,
  };
  for (int32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(InstalledRecordClass(ctx, 0, k), expected[k]) << NameOf(&table[k]);
  }
  // The library uses this table in place, so the edit changes the installed names. Read again,
  // "@G" would close the group for record 1 and "=f" would make it a feature.
  std::strncpy(table[0].name, "@G", kBuiltinNameBytes);
  std::strncpy(table[1].name, "=f", kBuiltinNameBytes);
  EXPECT_TRUE(IsBuiltinAllowedInRestrictedFrame(ctx, 1));
  EXPECT_EQ(InstalledRecordClass(ctx, 0, 1), kNameCallable | allowed);
}

int HookOne(InterpreterContext*, void*, void*) { return 1; }
int HookTwo(InterpreterContext*, void*, void*) { return 2; }
// Adds the user data to the argument, so the result shows which user data the call passed.
int HookEcho(InterpreterContext*, void* argument, void* userData) {
  return *static_cast<int*>(argument) + static_cast<int>(reinterpret_cast<intptr_t>(userData));
}

TEST_F(BuiltinsTest, CallHookTakesTheFirstRecordOfNameAndKindWithAHandler) {
  auto older = Table({Rec("+h", 0, &HookOne), Rec("+h", 3, &HookTwo)});
  // The first record matches name and kind but has no handler, so the search goes on to HookEcho,
  // which still comes before HookTwo in the older library.
  auto newer = Table({Rec("+h", 3, nullptr), Rec("+h", 3, &HookEcho)});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, older.data()), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, newer.data()), kOk);
  ctx->defaultUserData = reinterpret_cast<void*>(intptr_t{100});
  int argument = 5;
  // The record's own user data is null, so the context's default of 100 is passed: 5 + 100 = 105.
  // The hook's result comes back as the code of the status.
  EXPECT_EQ(CallHookByName(ctx, "+h", 3, &argument).code(), 105);  // the default user data
  // The kind must match exactly: both newer records have kind 3, so the call reaches HookOne in
  // the older library.
  EXPECT_EQ(CallHookByName(ctx, "+h", 0, &argument).code(), 1);
  EXPECT_EQ(CallHookByName(ctx, "+h", 7, &argument), kErrUnknownFun);
  EXPECT_EQ(CallHookByName(ctx, "+missing", 0, &argument), kErrUnknownFun);
}

// Handlers are plain function pointers and cannot capture a local, so the log is reached through
// this global. It is valid only while the test that set it runs.
std::vector<int>* g_abortLog = nullptr;
int RecordAbort(InterpreterContext*, void*, void* userData) {
  g_abortLog->push_back(static_cast<int>(reinterpret_cast<intptr_t>(userData)));
  // A nonzero result must not end the run; the log is complete although every hook returns 99.
  return 99;
}

TEST_F(BuiltinsTest, AbortHooksRunNewestLibraryFirstInTableOrder) {
  std::vector<int> log;
  g_abortLog = &log;
  auto* one = reinterpret_cast<void*>(intptr_t{1});
  auto* two = reinterpret_cast<void*>(intptr_t{2});
  auto* three = reinterpret_cast<void*>(intptr_t{3});
  // The record without a handler is skipped, and the one of kind 5 runs as well, since abort hooks
  // are chosen by name alone.
  auto older = Table({Rec("+onabort", 0, &RecordAbort, one), Rec("+onabort", 0, nullptr),
                      Rec("+onabort", 5, &RecordAbort, two)});
  auto newer = Table({Rec("f"), Rec("+onabort", 0, &RecordAbort, three)});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, older.data()), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, newer.data()), kOk);
  RunAbortHooks(ctx);
  EXPECT_EQ(log, (std::vector<int>{3, 1, 2}));
  // The log is a local of this test, so the pointer must not outlast it.
  g_abortLog = nullptr;
}

TEST_F(BuiltinsTest, MarkHostLibraryTrustedStopsAtTheUntrustedHostMarker) {
  auto plain = Table({Rec("!Kestrix"), Rec("f")});
  auto host = Table({Rec("!Kestrix"), Rec("g"), Rec("@Kestrix"), Rec("h")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, plain.data()), kOk);
  EXPECT_EQ(MarkHostLibraryTrusted(ctx), kOk);  // a normal run succeeds
  EXPECT_EQ(ctx->libraries[0].trusted, 1);
  // Cleared so that the check after the second run can tell whether this library was reached
  // again. By then it has moved from index 0 to 1.
  ctx->libraries[0].trusted = 0;
  ASSERT_EQ(InstallBuiltinLibrary(ctx, host.data()), kOk);
  EXPECT_EQ(MarkHostLibraryTrusted(ctx), kErrSecViolation);
  EXPECT_EQ(ctx->libraries[0].trusted, 1);  // host: marked before the stop
  EXPECT_EQ(ctx->libraries[1].trusted, 0);  // never reached
}

TEST_F(BuiltinsTest, NativeClassNamesComeFromTheFirstRecordOfTheKind) {
  // The "^" is not part of the class name. "xmlread" has the kind -2, but "^DOMNode" comes first
  // for that class and supplies the name.
  auto dom = Table({Rec("!xml"), Rec("^DOMNode", 2), Rec("^DOMAttributes", 3),
                    Rec("xmlread", -2)});
  auto top = Table({Rec("f")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, dom.data()), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, top.data()), kOk);
  // After the second installation dom is library 1, so its ids start from 9 + 128. The null cases
  // are an unused kind, kind 0, ids below 9 and a library index that is not installed.
  struct Case {
    ClassId id;
    const char* name;
  } cases[] = {
      {9 + 128 + 2, "DOMNode"}, {9 + 128 + 3, "DOMAttributes"}, {9 + 128 + 4, nullptr},
      {9 + 128, nullptr},       {5, nullptr},                   {0, nullptr},
      {9 + 128 * 2 + 2, nullptr},
  };
  for (const Case& c : cases) {
    int length = -1;
    const char* name = GetNativeClassName(ctx, c.id, &length);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.id;
    } else {
      ASSERT_NE(name, nullptr) << c.id;
      // The name is returned with its length and has to be read by it, not up to a zero byte.
      EXPECT_EQ(std::string(name, length), c.name);
    }
  }
}

TEST_F(BuiltinsTest, NamedBlocksAreFoundAgainWhateverTheByteCount) {
  void* p = nullptr;
  const int32_t capacity = ctx->dataCapacity;
  ASSERT_EQ(GetNamedDataBlock(ctx, "winInstanceHandle", 4, &p), kOk);
  ASSERT_NE(p, nullptr);
  // Only 4 bytes were asked for, yet a whole 8-byte cell can be read and is zero.
  EXPECT_EQ(*static_cast<uint64_t*>(p), 0u);
  EXPECT_EQ(ctx->dataCapacity, capacity - 6);
  std::memcpy(p, "\x11\x22\x33\x44", 4);
  void* again = nullptr;
  // The byte count matters only when a block is created. A later request for 1000 bytes returns
  // the same small block without enlarging it, so the first request must be large enough for every
  // user of the name.
  ASSERT_EQ(GetNamedDataBlock(ctx, "winInstanceHandle", 1000, &again), kOk);
  EXPECT_EQ(again, p);
  EXPECT_EQ(ctx->dataCapacity, capacity - 6);
  EXPECT_EQ(GetNamedDataBlock(ctx, nullptr, 4, &p), kErrBadArg);
  EXPECT_EQ(GetNamedDataBlock(ctx, "other", -1, &p), kErrBadArg);
}

// Everything at the bottom of the data-stack area, moved into a block twice
// the size: list, copied records, named blocks and the data stack.
// A builtin's heap blocks are known by their cells while in use, and only
// they: a variable's block, a freed block and indices off the heap are not,
// and sizes beyond any block are refused.
TEST_F(BuiltinsTest, BuiltinBlocksAreKnownOnlyWhileInUseAndNeverAVariables) {
  int32_t mine = 0, variable = 0, refused = 0;
  ASSERT_EQ(AllocateBuiltinBlock(ctx, 3, &mine), kOk);
  // The block may be longer than requested, so only a lower bound holds.
  ASSERT_GE(BuiltinBlockCells(ctx, mine), 3);
  BuiltinBlockData(ctx, mine)[2] = 5.0;
  ASSERT_EQ(AllocVarBlock(ctx, 3, true, &variable), kOk);
  // The variable's block lies in the same heap and is in use, so being allocated is not enough to
  // count as a builtin's block.
  for (const int32_t index : {variable, 0, -1, ctx->heapSize + 1}) {
    EXPECT_EQ(BuiltinBlockCells(ctx, index), -1) << index;
  }
  for (const int64_t cells : {int64_t{0}, int64_t{kHeapLengthMask} + 1}) {
    EXPECT_EQ(AllocateBuiltinBlock(ctx, cells, &refused), kErrVarOverflow) << cells;
  }
  // The refused requests in between left the contents of the block alone.
  EXPECT_EQ(BuiltinBlockData(ctx, mine)[2], 5.0);
  FreeBuiltinBlock(ctx, mine);
  EXPECT_EQ(BuiltinBlockCells(ctx, mine), -1);
}

TEST(BuiltinsRelocation, LibrariesCopiesAndNamedBlocksSurviveInstallsAndRelocation) {
  const size_t oldSize = 256 * 1024, newSize = 512 * 1024;
  ContextBlock cb(oldSize);
  ASSERT_EQ(cb.status, kOk);
  InterpreterContext* ctx = cb.ctx;
  auto plain = Table({Rec("p1"), Rec("p2")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, plain.data()), kOk);
  void* first = nullptr;
  ASSERT_EQ(GetNamedDataBlock(ctx, "first", 16, &first), kOk);
  std::memcpy(first, "0123456789abcdef", 16);
  const char* longName = "a-block-name-of-32-characters-xy";
  void* second = nullptr;
  ASSERT_EQ(GetNamedDataBlock(ctx, longName, 3, &second), kOk);
  std::memcpy(second, "xyz", 3);
  ASSERT_EQ(PushRealScalar(ctx, 42.0), kOk);

  // Set only now, so the list mixes both sorts: plain stays in test memory, while the tables
  // installed from here on are copied into the context.
  ctx->copyRecords = 1;
  auto copied = Table({Rec("^Cls", 2), Rec("c1", 2)});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, copied.data()), kOk);
  EXPECT_NE(ctx->libraries[0].records, copied.data());
  std::strcpy(copied[1].name, "changed");  // the installed copy keeps its name
  auto copied2 = Table({Rec("d1")});
  ASSERT_EQ(InstallBuiltinLibrary(ctx, copied2.data()), kOk);
  // The empty end records are copied too: 2 + 1 for the first table and 1 + 1 for the second.
  EXPECT_EQ(ctx->copiedRecordCount, 3 + 2);

  // Takes the context as a parameter so that the same checks run before and after the move. The
  // numbers are d1 = 0, ^Cls = 1, c1 = 2, p1 = 3 and p2 = 4.
  auto checkAll = [&](InterpreterContext* c) {
    EXPECT_EQ(NameOf(BuiltinRecordByNumber(c, 0)), "d1");
    EXPECT_EQ(NameOf(BuiltinRecordByNumber(c, 2)), "c1");
    EXPECT_EQ(NameOf(BuiltinRecordByNumber(c, 3)), "p1");
    int length = 0;
    const char* cls = GetNativeClassName(c, 9 + 128 + 2, &length);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(std::string(cls, length), "Cls");
    void* p = nullptr;
    // Looked up by name each time, since a pointer kept from before the move would point into the
    // old block.
    ASSERT_EQ(GetNamedDataBlock(c, "first", 16, &p), kOk);
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    ASSERT_EQ(GetNamedDataBlock(c, longName, 3, &p), kOk);
    EXPECT_EQ(std::memcmp(p, "xyz", 3), 0);
    EXPECT_EQ(*DataAt(c, 0), 42.0);
  };
  checkAll(ctx);
  const int32_t namedCells = ctx->namedBlockCells;

  // Has to come before the copy, because the new block takes over the context in exactly the state
  // it has when its bytes are copied.
  MakeContextRelocatable(ctx);
  void* bigger = std::aligned_alloc(16, newSize);
  // Fills the new room with a pattern, so that a cell the move should have set does not happen to
  // read as zero.
  std::memset(bigger, 0xAB, newSize);
  std::memcpy(bigger, cb.block, oldSize);
  std::memset(cb.block, 0xCD, oldSize);  // the old block is gone
  auto* moved = static_cast<InterpreterContext*>(bigger);
  // Must run before any other use of the moved context, whose addresses still have to be fitted to
  // the new block. The code passed tells which area ran out and should get the new room.
  ASSERT_EQ(RelocateContext(moved, newSize, kErrDataOverflow), kOk);
  checkAll(moved);
  EXPECT_EQ(moved->namedBlockCells, namedCells);
  // One more install after the move: all found again.
  auto late = Table({Rec("late")});
  // Shifts the bottom area once more in the new block, so the lookups below also cover an
  // installation that follows a move.
  ASSERT_EQ(InstallBuiltinLibrary(moved, late.data()), kOk);
  EXPECT_EQ(NameOf(BuiltinRecordByNumber(moved, 0)), "late");
  void* p = nullptr;
  // A request for zero bytes is enough to find a block that exists.
  ASSERT_EQ(GetNamedDataBlock(moved, "first", 0, &p), kOk);
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  EXPECT_EQ(*DataAt(moved, 0), 42.0);
  std::free(bigger);
}

}  // namespace
}  // namespace kx
